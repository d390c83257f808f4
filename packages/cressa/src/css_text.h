#pragma once

// The CSS text of computed values as the CSS Object Model serialises them: a longhand's value
// with the separators and short forms of its property, and a shorthand's value from its longhands.

#include <string>

#include "cressa/property.h"

namespace cressa {

class ComputedStyle;

// The text of a longhand's computed value.
[[nodiscard]] std::string longhand_css_text(PropertyId id, const Value& value);

// The text of a shorthand over a style's longhands; empty where the shorthand cannot express
// them (border with sides that differ).
[[nodiscard]] std::string shorthand_css_text(PropertyId id, const ComputedStyle& style);

}  // namespace cressa
