/*
 * Parses a subset of CSS and tests elements against its selectors. parse_stylesheet walks the text
 * block by block, has parse_declarations read the body, and appends one Rule for each selector
 * that parse_selector accepts. A selector becomes a list of compounds, each holding the combinator
 * that ties it to the compound on its left, and matches walks that list from right to left through
 * the element's parents. Nothing is sorted or applied here: a rule carries its specificity and its
 * position for deciding precedence. Input that cannot be used is skipped without an error.
 */
#include "svg_tree/parser/css.h"

#include <algorithm>

#include "kestrin_common/ascii.h"
#include "svg_tree/parser/document.h"
#include "svg_tree/parser/values.h"

namespace svg_tree::parser {

namespace {

bool is_name_char(char c) {
  // The cast matters because isalnum is undefined for negative char values. Bytes from 0x80 up
  // count as name characters, so UTF-8 names stay in one piece.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Removes /* comments */.
std::string strip_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      // Lands on the closing '/', which the loop's ++i then steps over.
      i = end + 1;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Leaves i on the first character that is not part of the name. The result is empty, and i
// unmoved, when there is no name at i.
std::string read_name(std::string_view text, std::size_t& i) {
  const std::size_t start = i;
  while (i < text.size() && is_name_char(text[i])) ++i;
  return std::string(text.substr(start, i - start));
}

// One selector of a list; false when it uses something not supported (the rule is then dropped).
bool parse_selector(std::string_view text, Selector& out) {
  text = trim(text);
  std::size_t i = 0;
  Compound current;
  std::uint32_t ids = 0, classes = 0, types = 0;
  // Closes the current compound and opens the next one with the combinator that precedes it. For
  // "g > rect", Child is stored on the "rect" compound, which is where matches_from looks for it.
  // Fails on an empty compound, such as a selector that starts with '>'.
  auto finish = [&](Compound::Combinator next) {
    if (current.parts.empty()) return false;
    out.compounds.push_back(std::move(current));
    current = Compound{};
    current.combinator = next;
    return true;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (is_space(c) || c == '>') {
      // Whitespace around '>' belongs to the combinator, so the whole run is read before choosing:
      // "a > b" is Child, "a b" is Descendant.
      bool child = false;
      while (i < text.size() && (is_space(text[i]) || text[i] == '>')) {
        if (text[i] == '>') child = true;
        ++i;
      }
      if (i == text.size()) break;
      if (!finish(child ? Compound::Combinator::Child : Compound::Combinator::Descendant)) return false;
      continue;
    }
    SimpleSelector simple;
    if (c == '*') {
      ++i;
      simple.kind = SimpleSelector::Kind::Universal;
    } else if (c == '.' || c == '#') {
      ++i;
      simple.kind = c == '.' ? SimpleSelector::Kind::Class : SimpleSelector::Kind::Id;
      simple.name = read_name(text, i);
      if (simple.name.empty()) return false;
      (c == '.' ? classes : ids)++;
    } else if (c == '[') {
      const std::size_t close = text.find(']', i);
      if (close == std::string_view::npos) return false;
      std::string_view inside = trim(text.substr(i + 1, close - i - 1));
      i = close + 1;
      const std::size_t eq = inside.find('=');
      // Attribute selectors and :first-child weigh the same as a class in the specificity.
      ++classes;
      if (eq == std::string_view::npos) {
        simple.kind = SimpleSelector::Kind::AttributeExists;
        simple.name = std::string(inside);
      } else {
        simple.kind = SimpleSelector::Kind::AttributeEquals;
        simple.name = std::string(trim(inside.substr(0, eq)));
        std::string_view value = trim(inside.substr(eq + 1));
        // The size check keeps a lone quote character from being taken as both the opening and the
        // closing quote.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
          value = value.substr(1, value.size() - 2);
        }
        simple.value = std::string(value);
      }
    } else if (c == ':') {
      ++i;
      const std::string pseudo = read_name(text, i);
      // Refusing other pseudo-classes drops the selector, where ignoring them would make it match
      // too much. "::before" fails here too, since the name after the first ':' is empty.
      if (pseudo != "first-child") return false;
      simple.kind = SimpleSelector::Kind::FirstChild;
      ++classes;
    } else if (is_name_char(c)) {
      simple.kind = SimpleSelector::Kind::Type;
      simple.name = read_name(text, i);
      ++types;
    } else {
      return false;
    }
    current.parts.push_back(std::move(simple));
  }
  if (!finish(Compound::Combinator::None)) return false;
  // One byte per count, so a plain integer comparison ranks ids over classes over types. "g#a .b.c
  // rect" has 1 id, 2 classes and 2 types, giving 0x010202. The cap at 255 stops a large count
  // from carrying into the byte above.
  out.specificity = (std::min(ids, 255u) << 16) | (std::min(classes, 255u) << 8) | std::min(types, 255u);
  return true;
}

bool matches_simple(const SimpleSelector& s, const Element& e) {
  switch (s.kind) {
    case SimpleSelector::Kind::Universal: return true;
    case SimpleSelector::Kind::Type: return e.name == s.name;
    case SimpleSelector::Kind::Id: return e.id == s.name;
    case SimpleSelector::Kind::Class: {
      const std::string* classes = e.attribute("class");
      if (!classes) return false;
      std::string_view list = *classes;
      std::size_t i = 0;
      while (i < list.size()) {
        while (i < list.size() && is_space(list[i])) ++i;
        const std::size_t start = i;
        while (i < list.size() && !is_space(list[i])) ++i;
        // Trailing spaces yield an empty token, which cannot match because parse_selector rejects
        // empty class names.
        if (list.substr(start, i - start) == s.name) return true;
      }
      return false;
    }
    case SimpleSelector::Kind::AttributeExists: return e.attribute(s.name) != nullptr;
    case SimpleSelector::Kind::AttributeEquals: {
      const std::string* v = e.attribute(s.name);
      return v && *v == s.value;
    }
    case SimpleSelector::Kind::FirstChild: {
      if (!e.parent) return false;
      for (const Element* sibling : e.parent->children) {
        // Text nodes are skipped, so whitespace before the first element does not stop it from
        // being the first child.
        if (sibling->tag != Tag::CharacterData) return sibling == &e;
      }
      return false;
    }
  }
  return false;
}

bool matches_compound(const Compound& c, const Element& e) {
  return std::all_of(c.parts.begin(), c.parts.end(), [&](const SimpleSelector& s) { return matches_simple(s, e); });
}

// Matches compounds [0, index] against the element and its ancestors, right to left. Backtracking
// is bounded by `budget` steps, so that a long chain of descendant combinators over a deep document
// cannot take exponential time (it then does not match).
bool matches_from(const Selector& selector, std::size_t index, const Element& e, int& budget) {
  // The counter is shared by the whole recursion, so it limits the total number of calls, not the
  // depth.
  if (--budget < 0) return false;
  if (!matches_compound(selector.compounds[index], e)) return false;
  if (index == 0) return true;
  const auto combinator = selector.compounds[index].combinator;
  for (const Element* p = e.parent; p; p = p->parent) {
    // A failed ancestor does not end the search. For "a > b c" on a > b > b > c, the inner b fails
    // because its parent is not a, then the outer b succeeds.
    if (matches_from(selector, index - 1, *p, budget)) return true;
    if (combinator == Compound::Combinator::Child || budget < 0) return false;
  }
  return false;
}

}  // namespace

std::vector<Declaration> parse_declarations(std::string_view text) {
  std::vector<Declaration> out;
  const std::string clean = strip_comments(text);
  std::string_view rest = clean;
  while (!rest.empty()) {
    // A ';' inside quotes or parentheses does not end the declaration.
    std::size_t end = 0;
    int depth = 0;
    char quote = 0;
    for (; end < rest.size(); ++end) {
      const char c = rest[end];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        // Clamped so that a stray ')' cannot push the depth below zero, after which later ';'
        // would no longer split.
        depth = std::max(0, depth - 1);
      } else if (c == ';' && depth == 0) {
        break;
      }
    }
    const std::string_view declaration = rest.substr(0, end);
    rest = end < rest.size() ? rest.substr(end + 1) : std::string_view{};
    // The first colon splits, so further colons remain part of the value.
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    Declaration d;
    d.name = kestrin_common::ascii_lowercase(trim(declaration.substr(0, colon)));
    std::string_view value = trim(declaration.substr(colon + 1));
    // Trimming after the '!' also accepts "red ! important".
    if (const std::size_t bang = value.rfind('!'); bang != std::string_view::npos &&
                                                   kestrin_common::equals_ignore_ascii_case(trim(value.substr(bang + 1)), "important")) {
      d.important = true;
      value = trim(value.substr(0, bang));
    }
    // Checked after the flag is removed, so "fill: !important" is dropped as having no value.
    if (d.name.empty() || value.empty()) continue;
    d.value = std::string(value);
    out.push_back(std::move(d));
  }
  return out;
}

void parse_stylesheet(std::string_view text, std::vector<Rule>& rules) {
  const std::string clean = strip_comments(text);
  std::string_view rest = clean;
  while (true) {
    std::size_t i = 0;
    while (i < rest.size() && (is_space(rest[i]) || rest.substr(i, 4) == "<!--" || rest.substr(i, 3) == "-->")) {
      // Steps over a whole "<!--" or "-->" marker, or over one whitespace character.
      i += rest[i] == '<' ? 4 : rest[i] == '-' ? 3 : 1;
    }
    rest = rest.substr(i);
    if (rest.empty()) return;
    // Whichever comes first decides: ';' ends a statement, '{' opens a block.
    const std::size_t open = rest.find_first_of("{;");
    if (open == std::string_view::npos) return;
    const std::string_view prelude = trim(rest.substr(0, open));
    if (rest[open] == ';') {  // a statement at-rule such as @import
      rest = rest.substr(open + 1);
      continue;
    }
    // The block, with nested blocks (an at-rule's) skipped whole.
    std::size_t close = open + 1;
    int depth = 1;
    for (; close < rest.size() && depth > 0; ++close) {
      if (rest[close] == '{') ++depth;
      else if (rest[close] == '}') --depth;
    }
    // When the block was closed, close is one past its '}', which must be left out: "a{b:c}" has
    // open 1 and close 6, so the length is 3. Without the '}', close is 5 and the added 1 again
    // gives 3.
    const std::string_view body = rest.substr(open + 1, close - open - 2 + (depth > 0 ? 1 : 0));
    rest = rest.substr(std::min(close, rest.size()));
    // Comes after rest has moved past the block, so parsing resumes behind the at-rule and its
    // nested rules are not read.
    if (prelude.starts_with("@")) continue;
    const std::vector<Declaration> declarations = parse_declarations(body);
    std::string_view list = prelude;
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      Selector selector;
      if (parse_selector(list.substr(0, comma), selector)) {
        // The position counts rules already in the vector, so numbering continues when several
        // stylesheets are parsed into the same one.
        rules.push_back({std::move(selector), declarations, rules.size()});
      }
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
}

bool matches(const Selector& selector, const Element& element) {
  // Also keeps size() - 1 below from wrapping around.
  if (selector.compounds.empty()) return false;
  int budget = 4096;
  return matches_from(selector, selector.compounds.size() - 1, element, budget);
}

}  // namespace svg_tree::parser
