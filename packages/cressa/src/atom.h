#pragma once

#include <string>
#include <string_view>

#include "kestrin_common/ascii.h"
#include "kestrin_common/atom.h"

namespace cressa {

// Identifiers of the engine (names, classes, custom idents) are the project's interned atoms.
using kestrin_common::Atom;

[[nodiscard]] inline bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  return kestrin_common::equals_ignore_ascii_case(a, b);
}
[[nodiscard]] inline std::string ascii_lower(std::string_view text) { return kestrin_common::ascii_lowercase(text); }

}  // namespace cressa
