/*
 * Turns a delivery failure into text by visiting its variant: Display has one overload for each
 * alternative, so an alternative added to the variant without an overload here does not compile.
 */
#include "kestrin_browser/delivery/delivery_error.h"

namespace kestrin_browser::delivery {

namespace {
struct Display {
  std::string operator()(const DeliveryError::Catalog& e) const { return catalog::display_text(e.error); }
  std::string operator()(const DeliveryError::Cache& e) const { return cache::display_text(e.error); }
  std::string operator()(const DeliveryError::Library& e) const { return library::display_text(e.error); }
  std::string operator()(const DeliveryError::NotInstalled& e) const { return e.title + " is not installed"; }
};
}  // namespace

std::string display_text(const DeliveryError& error) { return std::visit(Display{}, error.value); }

}  // namespace kestrin_browser::delivery
