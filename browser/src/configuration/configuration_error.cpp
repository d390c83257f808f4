/*
 * Words a ConfigurationError for display by visiting its variant.
 */
#include "kestrin_browser/configuration/configuration_error.h"

namespace kestrin_browser::configuration {

namespace {

using E = ConfigurationError;

// Each alternative of the variant needs an overload here: std::visit does not compile if one is
// added without its text.
struct Display {
  std::string operator()(const E::ConflictingCatalogSources&) const {
    return "set only one of KESTRIN_BROWSER_CATALOG_URL or KESTRIN_BROWSER_CATALOG_PATH";
  }
  std::string operator()(const E::MissingCatalogKeys&) const {
    return "remote catalogs require build-time KESTRIN_BROWSER_TRUSTED_KEYS_JSON";
  }
  std::string operator()(const E::InvalidTrust& e) const { return "compiled browser trust is invalid: " + e.message; }
};

}  // namespace

std::string display_text(const ConfigurationError& error) { return std::visit(Display{}, error.value); }

}  // namespace kestrin_browser::configuration
