#pragma once

// The small part of CSS an SVG `<style>` element needs: rules with type, class, id, universal and
// attribute selectors, compound and descendant/child combinators and :first-child, and
// declaration lists (also of `style` attributes). At-rules are skipped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace svg_tree::parser {

struct Element;

struct Declaration {
  std::string name;
  std::string value;
  bool important = false;
};

struct SimpleSelector {
  enum class Kind : std::uint8_t { Type, Universal, Class, Id, AttributeExists, AttributeEquals, FirstChild };
  Kind kind = Kind::Universal;
  std::string name;
  std::string value;
};

struct Compound {
  std::vector<SimpleSelector> parts;
  enum class Combinator : std::uint8_t { None, Descendant, Child } combinator = Combinator::None;  // to the left
};

struct Selector {
  std::vector<Compound> compounds;  // left to right
  std::uint32_t specificity = 0;
};

struct Rule {
  Selector selector;
  std::vector<Declaration> declarations;
  std::size_t order = 0;
};

[[nodiscard]] std::vector<Declaration> parse_declarations(std::string_view text);
// Appends the sheet's rules (one per selector of a list) to `rules`.
void parse_stylesheet(std::string_view text, std::vector<Rule>& rules);

[[nodiscard]] bool matches(const Selector& selector, const Element& element);

}  // namespace svg_tree::parser
