#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cressa/element.h"

namespace cressa {

class TokenStream;
struct ComplexSelector;

enum class Combinator : std::uint8_t { Descendant, Child, NextSibling, LaterSibling };

struct SimpleSelector {
  enum class Kind : std::uint8_t {
    Type, Universal, Id, Class, Attribute, PseudoClass, Root, Empty, Nth, Not, Is, Where,
  };
  Kind kind = Kind::Universal;
  Atom name;  // type, id, class or attribute name (lower-case for types and attributes)
  AttrOp op = AttrOp::Exists;
  std::string value;
  CaseSensitivity case_sensitivity = CaseSensitivity::CaseSensitive;
  PseudoClass pseudo_class = PseudoClass::Hover;
  // :nth-child(an+b) and friends
  std::int32_t a = 0, b = 0;
  bool of_type = false, from_end = false;
  std::vector<ComplexSelector> list;  // :not(), :is(), :where(), :nth-child(... of S)
};

struct Compound {
  std::vector<SimpleSelector> simples;
};

// A complex selector stored right to left: compounds[0] is the subject and combinators[i]
// relates compounds[i] to compounds[i + 1].
struct ComplexSelector {
  std::vector<Compound> compounds;
  std::vector<Combinator> combinators;
  PseudoElement pseudo = PseudoElement::None;
  std::uint32_t specificity = 0;  // ids << 20 | classes << 10 | types
};

// Parses a <complex-selector-list>; fails as a whole when any selector is invalid.
[[nodiscard]] std::optional<std::vector<ComplexSelector>> parse_selector_list(TokenStream& s);
[[nodiscard]] std::optional<std::vector<ComplexSelector>> parse_selector_list_text(std::string_view css);

// Whether an attribute's value matches an attribute selector's operator and value (Selectors 4,
// 6.1 and 6.2): with the `i` flag ASCII letters compare without case; `~=` with an empty or
// spaced value and `^=`, `$=`, `*=` with an empty value never match.
[[nodiscard]] bool attr_value_matches(std::string_view actual, AttrOp op, std::string_view wanted, CaseSensitivity cs);

// Whether the element matches the selector (its pseudo-element aside).
[[nodiscard]] bool matches(const ComplexSelector& sel, const ElementTree& tree, NodeId element);

}  // namespace cressa
