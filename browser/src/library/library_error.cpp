/*
 * Turns a library error into its message by visiting the variant; an alternative added without its
 * own overload in Display would not compile.
 */
#include "kestrin_browser/library/library_error.h"

namespace kestrin_browser::library {

namespace {

struct Display {
  std::string operator()(const LibraryError::InvalidId& e) const { return "invalid experience id: " + e.id; }
  std::string operator()(const LibraryError::DuplicateId& e) const { return "duplicate experience id: " + e.id; }
};

}  // namespace

std::string display_text(const LibraryError& error) { return std::visit(Display{}, error.value); }

}  // namespace kestrin_browser::library
