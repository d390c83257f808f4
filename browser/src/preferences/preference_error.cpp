/*
 * Turns a preference error into one line of English by visiting its variant with an overload for
 * each alternative.
 */
#include "kestrin_browser/preferences/preference_error.h"

namespace kestrin_browser::preferences {

namespace {

using E = PreferenceError;

// std::visit needs a matching overload for each alternative, so a new kind of error must get one
// here before the code compiles.
struct Display {
  std::string operator()(const E::InvalidJson& e) const { return "invalid browser preferences: " + e.message; }
  std::string operator()(const E::UnsupportedSchema& e) const {
    return "unsupported preference schema: " + std::to_string(e.version);
  }
  std::string operator()(const E::NoPlatformDirectory&) const {
    return "platform configuration directory is unavailable";
  }
  std::string operator()(const E::Io& e) const {
    return "preference I/O failed for " + e.path.string() + ": " + e.message;
  }
};

}  // namespace

std::string display_text(const PreferenceError& error) { return std::visit(Display{}, error.value); }

}  // namespace kestrin_browser::preferences
