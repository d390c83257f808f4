#include "tarnel/x11/text_locale.h"

#include <X11/Xlib.h>
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel::native::x11 {
namespace {

// The locale the environment asks for, by the precedence of the C library: LC_ALL, then
// LC_CTYPE, then LANG; empty ones do not count.
std::string_view requested_locale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* const value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// The same language and territory with the UTF-8 codeset: "de_DE.ISO-8859-1" and "de_DE" give
// "de_DE.UTF-8", "sr_RS@latin" gives "sr_RS.UTF-8@latin". Nothing for no name.
std::string utf8_variant(std::string_view name) {
  if (name.empty()) return {};
  const std::size_t modifier = name.find('@');
  const std::string_view before_modifier = name.substr(0, modifier);
  std::string variant(before_modifier.substr(0, before_modifier.find('.')));
  variant += ".UTF-8";
  if (modifier != std::string_view::npos) variant += name.substr(modifier);
  return variant;
}

// Sets LC_CTYPE to the locale; true when it is installed, has the UTF-8 codeset and is one Xlib
// has input methods for.
bool use_if_fit(const char* name) {
  if (std::setlocale(LC_CTYPE, name) == nullptr) return false;
  return std::string_view(nl_langinfo(CODESET)) == "UTF-8" && XSupportsLocale() == True;
}

}  // namespace

std::string use_text_locale() {
  const std::string_view current = std::setlocale(LC_CTYPE, nullptr);
  if (current != "C" && current != "POSIX") return std::string(current);
  // "" is the environment's own choice.
  std::vector<std::string> candidates{""};
  if (std::string variant = utf8_variant(requested_locale()); !variant.empty()) candidates.push_back(std::move(variant));
  candidates.insert(candidates.end(), {"C.UTF-8", "en_US.UTF-8"});
  for (const std::string& candidate : candidates) {
    if (use_if_fit(candidate.c_str())) return std::setlocale(LC_CTYPE, nullptr);
  }
  std::setlocale(LC_CTYPE, "C");
  std::fprintf(stderr, "[tarnel] no UTF-8 locale is installed: compose sequences give Latin-1 characters only\n");
  return "C";
}

}  // namespace tarnel::native::x11
