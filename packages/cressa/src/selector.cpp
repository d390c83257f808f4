/*
 * Parses selector text into ComplexSelector lists and tests them against an ElementTree. list()
 * cuts the tokens at commas, complex() joins compounds with combinators, and compound() collects
 * simple selectors while adding to a shared Specificity; functional pseudo-classes call list()
 * again one level deeper. The finished selector is stored from right to left, and matching depends
 * on that, since match_from begins at the subject element and walks to parents and earlier
 * siblings. A few helpers at the top handle per-element style data and dirty flags.
 */
#include "cressa/selector.h"

#include <algorithm>

#include "cressa/parser.h"

namespace cressa {

// All three focus forms map to one bit, so the bit alone does not tell them apart. Zero means that
// no state bit stands for the pseudo-class.
std::uint64_t state_bit_of(PseudoClass pc) {
  switch (pc) {
    case PseudoClass::Active: return kStateActive;
    case PseudoClass::Focus:
    case PseudoClass::FocusVisible:
    case PseudoClass::FocusWithin: return kStateFocus;
    case PseudoClass::Hover: return kStateHover;
    case PseudoClass::Enabled: return kStateEnabled;
    case PseudoClass::Disabled: return kStateDisabled;
    default: return 0;
  }
}

const StylePtr& ElementStyleData::pseudo(PseudoElement p) const {
  // The result is a reference, so the fallback has to outlive the call. A caller cannot tell a
  // pseudo-element without a slot from a slot that holds no style.
  static const StylePtr none;
  switch (p) {
    case PseudoElement::Before: return pseudos[0];
    case PseudoElement::After: return pseudos[1];
    case PseudoElement::Placeholder: return pseudos[2];
    default: return none;
  }
}

void ElementStyleData::clear() {
  primary.reset();
  for (auto& p : pseudos) p.reset();
  matched.reset();
}

// Flags the ancestors of n but not n itself. The early return relies on an invariant: if a node
// carries the flag, so do its ancestors. Clearing the flag on a node while one below it stays set
// would break this, and later marks would stop short of the root.
void mark_ancestors_dirty(ElementTree& tree, NodeId n) {
  for (auto p = tree.parent_node(n); p; p = tree.parent_node(*p)) {
    if (tree.dirty_descendants(*p)) return;
    tree.set_dirty_descendants(*p, true);
  }
}

namespace {

// Caps the recursion between list() and pseudo_class(). Top-level selectors run at depth 0, so 16
// functional pseudo-classes can be nested and the 17th is rejected.
constexpr int kMaxNesting = 16;

struct NamedPseudoClass {
  std::string_view name;
  PseudoClass pc;
};

constexpr NamedPseudoClass kPseudoClasses[] = {
    {"active", PseudoClass::Active}, {"focus", PseudoClass::Focus}, {"hover", PseudoClass::Hover},
    {"enabled", PseudoClass::Enabled}, {"disabled", PseudoClass::Disabled},
    {"checked", PseudoClass::Checked}, {"link", PseudoClass::Link}, {"any-link", PseudoClass::AnyLink},
    {"visited", PseudoClass::Visited}, {"focus-within", PseudoClass::FocusWithin},
    {"focus-visible", PseudoClass::FocusVisible}, {"target", PseudoClass::Target},
    {"invalid", PseudoClass::Invalid}, {"valid", PseudoClass::Valid},
    {"required", PseudoClass::Required}, {"optional", PseudoClass::Optional},
    {"read-only", PseudoClass::ReadOnly}, {"read-write", PseudoClass::ReadWrite},
    {"placeholder-shown", PseudoClass::PlaceholderShown}, {"open", PseudoClass::Open},
    {"default", PseudoClass::Default}, {"indeterminate", PseudoClass::Indeterminate},
    {"defined", PseudoClass::Defined}, {"autofill", PseudoClass::Autofill},
    {"modal", PseudoClass::Modal}, {"fullscreen", PseudoClass::Fullscreen},
};

struct Specificity {
  std::uint32_t a = 0, b = 0, c = 0;
  [[nodiscard]] std::uint32_t packed() const {
    // Ten bits per field with ids highest, so comparing two packed values as integers compares a,
    // then b, then c. "#x .y p" gives 1<<20 | 1<<10 | 1 = 1049601. Each count stops at 1023;
    // otherwise 1024 classes would carry into the id field.
    return std::min(a, 1023u) << 20 | std::min(b, 1023u) << 10 | std::min(c, 1023u);
  }
  // Adds a packed specificity (the most specific argument of :is(), :not() and "of S").
  void add(std::uint32_t p) {
    a += p >> 20;
    b += (p >> 10) & 1023;
    c += p & 1023;
  }
};

std::uint32_t max_specificity(const std::vector<ComplexSelector>& list) {
  // An empty list gives 0, which happens when a forgiving :is() has dropped all its arguments.
  std::uint32_t m = 0;
  for (const auto& s : list) m = std::max(m, s.specificity);
  return m;
}

// An+B of CSS Syntax 3, section 6, from the tokens of :nth-child()'s argument up to "of".
bool parse_an_plus_b(TokenStream& s, std::int32_t& a, std::int32_t& b) {
  // Clamping to a billion either way keeps the cast within the range of int32.
  auto clamp32 = [](double v) { return static_cast<std::int32_t>(std::clamp(v, -1e9, 1e9)); };
  // The tokenizer splits the formula in different ways, so each shape has its own branch: "2n+1"
  // is a dimension followed by a signed number, "2n-1" is a single dimension with the unit "n-1",
  // and "-n+3" begins with the identifier "-n".
  const Token& t = s.next_skip_ws();
  auto parse_b_after = [&](bool allow_sign) {
    // Optional " + B" / " - B" / signed number.
    std::uint32_t save = s.position();
    const Token& n = s.peek_skip_ws();
    if (allow_sign && (n.is_delim('+') || n.is_delim('-'))) {
      bool neg = n.is_delim('-');
      s.next();
      const Token& num = s.next_skip_ws();
      if (num.type != TokenType::Number || !num.is_integer || num.number < 0 ||
          num.value.size() > 0) {
        return false;
      }
      b = clamp32(neg ? -num.number : num.number);
      return true;
    }
    if (n.type == TokenType::Number && n.is_integer) {
      s.next();
      b = clamp32(n.number);
      return true;
    }
    s.set_position(save);
    b = 0;
    return true;
  };
  if (t.is_ident("even")) {
    a = 2;
    b = 0;
    return true;
  }
  if (t.is_ident("odd")) {
    a = 2;
    b = 1;
    return true;
  }
  if (t.type == TokenType::Number && t.is_integer) {
    // Without an n there is no step: ":nth-child(3)" is a = 0, b = 3, which nth_matches treats as
    // an exact index.
    a = 0;
    b = clamp32(t.number);
    return true;
  }
  std::string unit;
  double coefficient = 1;
  if (t.type == TokenType::Dimension && t.is_integer) {
    coefficient = t.number;
    unit = ascii_lower(t.value);
  } else if (t.type == TokenType::Ident) {
    unit = ascii_lower(t.value);
    if (!unit.empty() && unit[0] == '-') {
      coefficient = -1;
      unit = unit.substr(1);
    }
  } else if (t.is_delim('+')) {
    const Token& n = s.next();
    if (n.type != TokenType::Ident) return false;
    unit = ascii_lower(n.value);
  } else {
    return false;
  }
  // a is written before the B part has been checked, so the outputs mean something only when the
  // function returns true.
  a = clamp32(coefficient);
  if (unit == "n") return parse_b_after(true);
  if (unit == "n-") {
    const Token& num = s.next_skip_ws();
    if (num.type != TokenType::Number || !num.is_integer || num.number < 0) return false;
    b = clamp32(-num.number);
    return true;
  }
  // "n-3" arrives as one identifier.
  if (unit.size() > 2 && unit[0] == 'n' && unit[1] == '-') {
    std::string digits = unit.substr(2);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit) || digits.size() > 9) return false;
    // At most nine digits reach this point, and 999999999 fits in an int, so stoi stays in range.
    // "2n-3" arrives with the unit "n-3" and gives b = -3.
    b = -std::stoi(digits);
    return true;
  }
  return false;
}

class SelectorParser {
 public:
  // With forgiving set, a selector that fails to parse is dropped and the rest stay, so the result
  // may be an empty list, which matches nothing. Without it, one bad selector rejects the whole
  // list, and the empty piece after a trailing comma counts as bad.
  std::optional<std::vector<ComplexSelector>> list(TokenStream& s, int depth, bool forgiving) {
    std::vector<ComplexSelector> out;
    for (;;) {
      std::uint32_t start = s.position();
      while (!s.at_end() && s.peek().type != TokenType::Comma) s.next();
      // Each selector gets its own bounded stream, so complex() can treat the end of the stream as
      // the end of the selector.
      TokenStream part(s.tokens(), start, s.position());
      auto sel = complex(part, depth);
      if (sel) {
        out.push_back(std::move(*sel));
      } else if (!forgiving) {
        return std::nullopt;
      }
      if (s.at_end()) break;
      s.next();  // comma
    }
    if (out.empty() && !forgiving) return std::nullopt;
    return out;
  }

 private:
  std::optional<ComplexSelector> complex(TokenStream& s, int depth) {
    ComplexSelector sel;
    std::vector<Compound> left_to_right;
    std::vector<Combinator> combs;
    Specificity spec;
    s.skip_ws();
    if (s.at_end()) return std::nullopt;
    for (;;) {
      Compound c;
      PseudoElement pe = PseudoElement::None;
      if (!compound(s, c, spec, pe, depth)) return std::nullopt;
      left_to_right.push_back(std::move(c));
      if (pe != PseudoElement::None) {
        sel.pseudo = pe;
        if (!s.only_ws_left()) return std::nullopt;  // a pseudo-element ends the selector
        break;
      }
      // This must be read before peek_skip_ws(), which moves past the whitespace. In "a > b" the
      // space is only padding, in "a b" it is the combinator, and at the end of the selector it
      // means nothing.
      bool ws = s.peek().type == TokenType::Whitespace;
      const Token& t = s.peek_skip_ws();
      if (s.at_end()) break;
      if (t.is_delim('>')) combs.push_back(Combinator::Child), s.next();
      else if (t.is_delim('+')) combs.push_back(Combinator::NextSibling), s.next();
      else if (t.is_delim('~')) combs.push_back(Combinator::LaterSibling), s.next();
      else if (ws) combs.push_back(Combinator::Descendant);
      else return std::nullopt;
      s.skip_ws();
      if (s.at_end()) return std::nullopt;
    }
    // The subject is stored first, and combinators[i] sits between compounds[i] and compounds[i +
    // 1]. "a > b c" becomes compounds c, b, a with combinators Descendant, Child.
    sel.compounds.assign(left_to_right.rbegin(), left_to_right.rend());
    sel.combinators.assign(combs.rbegin(), combs.rend());
    sel.specificity = spec.packed();
    return sel;
  }

  // Reads the simple selectors that stand together without whitespace, and sets pe when a
  // pseudo-element closes the compound. It returns false both for bad input and when there was
  // nothing to read, so a leading or doubled combinator is rejected too.
  bool compound(TokenStream& s, Compound& c, Specificity& spec, PseudoElement& pe, int depth) {
    bool any = false;
    // Optional type or universal selector first.
    const Token& first = s.peek();
    if (first.type == TokenType::Ident) {
      s.next();
      SimpleSelector t;
      t.kind = SimpleSelector::Kind::Type;
      t.name = Atom(ascii_lower(first.value));
      c.simples.push_back(std::move(t));
      spec.c++;
      any = true;
    } else if (first.is_delim('*')) {
      s.next();
      c.simples.push_back(SimpleSelector{});
      any = true;
    }
    if (s.peek().is_delim('|')) return false;  // namespace prefixes are not supported
    for (;;) {
      const Token& t = s.peek();
      if (t.type == TokenType::Hash) {
        if (!t.hash_is_id) return false;
        s.next();
        SimpleSelector x;
        x.kind = SimpleSelector::Kind::Id;
        x.name = Atom(t.value);
        c.simples.push_back(std::move(x));
        spec.a++;
      } else if (t.is_delim('.')) {
        s.next();
        const Token& n = s.next();
        if (n.type != TokenType::Ident) return false;
        SimpleSelector x;
        x.kind = SimpleSelector::Kind::Class;
        x.name = Atom(n.value);
        c.simples.push_back(std::move(x));
        spec.b++;
      } else if (t.type == TokenType::LeftSquare) {
        TokenStream inner = s.enter(t);
        s.next();
        SimpleSelector x;
        if (!attribute(inner, x)) return false;
        c.simples.push_back(std::move(x));
        spec.b++;
      } else if (t.type == TokenType::Colon) {
        s.next();
        if (s.peek().type == TokenType::Colon) {
          s.next();
          const Token& n = s.next();
          if (n.type != TokenType::Ident) return false;
          if (n.is_ident("before")) pe = PseudoElement::Before;
          else if (n.is_ident("after")) pe = PseudoElement::After;
          else if (n.is_ident("placeholder")) pe = PseudoElement::Placeholder;
          else return false;
          spec.c++;
          // Returning here bypasses the final check on any, so a bare "::before" is valid. Its
          // compound is empty, and compound_matches accepts an empty compound for every element.
          return pseudo_element_tail(s, c, spec, depth);
        }
        const Token& n = s.next();
        if (n.type == TokenType::Ident && (n.is_ident("before") || n.is_ident("after"))) {
          pe = n.is_ident("before") ? PseudoElement::Before : PseudoElement::After;  // CSS 2 syntax
          spec.c++;
          return pseudo_element_tail(s, c, spec, depth);
        }
        if (!pseudo_class(s, n, c, spec, depth)) return false;
      } else {
        break;
      }
      any = true;
    }
    return any;
  }

  // After a pseudo-element only user-action pseudo-classes may follow (Selectors 4, 3.6.3).
  bool pseudo_element_tail(TokenStream& s, Compound& c, Specificity& spec, int depth) {
    while (s.peek().type == TokenType::Colon) {
      s.next();
      const Token& n = s.next();
      if (!(n.is_ident("hover") || n.is_ident("active") || n.is_ident("focus"))) return false;
      if (!pseudo_class(s, n, c, spec, depth)) return false;
    }
    return true;
  }

  bool attribute(TokenStream& s, SimpleSelector& x) {
    x.kind = SimpleSelector::Kind::Attribute;
    const Token& name = s.next_skip_ws();
    if (name.type != TokenType::Ident) return false;
    x.name = Atom(ascii_lower(name.value));
    const Token& op = s.next_skip_ws();
    if (op.type == TokenType::Eof || (s.at_end() && op.type == TokenType::Eof)) {
      x.op = AttrOp::Exists;
      return true;
    }
    if (op.is_delim('=')) {
      x.op = AttrOp::Equal;
    } else {
      // Operators such as "~=" arrive as two delimiter tokens. The second is read with peek(),
      // which does not skip whitespace, so "~ =" fails.
      char32_t d = op.type == TokenType::Delim ? op.delim : 0;
      if (!s.peek().is_delim('=')) return false;
      s.next();
      switch (d) {
        case '~': x.op = AttrOp::Includes; break;
        case '|': x.op = AttrOp::DashMatch; break;
        case '^': x.op = AttrOp::Prefix; break;
        case '*': x.op = AttrOp::Substring; break;
        case '$': x.op = AttrOp::Suffix; break;
        default: return false;
      }
    }
    const Token& v = s.next_skip_ws();
    if (v.type != TokenType::Ident && v.type != TokenType::String) return false;
    x.value = v.value;
    const Token& flag = s.next_skip_ws();
    if (flag.is_ident("i")) x.case_sensitivity = CaseSensitivity::AsciiCaseInsensitive;
    else if (flag.is_ident("s") || flag.type == TokenType::Eof) x.case_sensitivity = CaseSensitivity::CaseSensitive;
    else return false;
    return s.only_ws_left();
  }

  bool pseudo_class(TokenStream& s, const Token& n, Compound& c, Specificity& spec, int depth) {
    SimpleSelector x;
    if (n.type == TokenType::Ident) {
      std::string name = ascii_lower(n.value);
      using K = SimpleSelector::Kind;
      struct Structural {
        std::string_view name;
        std::int32_t a, b;
        bool of_type, from_end;
      };
      // These are An+B with a = 0 and b = 1, the first position. from_end counts from the last
      // sibling instead, and of_type counts only siblings with the same name.
      static constexpr Structural kStructural[] = {
          {"first-child", 0, 1, false, false}, {"last-child", 0, 1, false, true},
          {"first-of-type", 0, 1, true, false}, {"last-of-type", 0, 1, true, true},
      };
      if (name == "root") x.kind = K::Root;
      else if (name == "empty") x.kind = K::Empty;
      else if (name == "only-child" || name == "only-of-type") {
        // Both first and last.
        bool of_type = name == "only-of-type";
        SimpleSelector first;
        first.kind = K::Nth;
        first.b = 1;
        first.of_type = of_type;
        SimpleSelector last = first;
        last.from_end = true;
        c.simples.push_back(first);
        c.simples.push_back(last);
        spec.b++;
        return true;
      } else {
        bool found = false;
        for (const auto& st : kStructural) {
          if (st.name == name) {
            x.kind = K::Nth;
            x.a = st.a;
            x.b = st.b;
            x.of_type = st.of_type;
            x.from_end = st.from_end;
            found = true;
          }
        }
        if (!found) {
          for (const auto& p : kPseudoClasses) {
            if (p.name == name) {
              x.kind = K::PseudoClass;
              x.pseudo_class = p.pc;
              found = true;
            }
          }
        }
        if (!found) return false;
      }
      c.simples.push_back(std::move(x));
      spec.b++;
      return true;
    }
    if (n.type != TokenType::Function || depth >= kMaxNesting) return false;
    std::string name = ascii_lower(n.value);
    TokenStream args = s.enter(n);
    // `n` was already stepped over by next(); move past its block.
    s.set_position(n.block_end + 1 > s.end() ? s.end() : n.block_end + 1);
    using K = SimpleSelector::Kind;
    if (name == "not" || name == "is" || name == "where" || name == "matches") {
      // Only :not is strict here: one bad argument fails it, whereas the other names drop the bad
      // one and keep the rest.
      auto inner = list(args, depth + 1, name != "not");
      if (!inner) return false;
      for (const auto& sel : *inner) {
        if (sel.pseudo != PseudoElement::None) return false;
      }
      x.kind = name == "not" ? K::Not : name == "where" ? K::Where : K::Is;
      // :where adds nothing. The others count their most specific argument whichever one matches,
      // so ":is(#x, .y)" adds (1, 0, 0) even for an element that matches just .y.
      if (x.kind != K::Where) {
        spec.add(max_specificity(*inner));
      }
      x.list = std::move(*inner);
      c.simples.push_back(std::move(x));
      return true;
    }
    bool child = name == "nth-child", last_child = name == "nth-last-child";
    bool type = name == "nth-of-type", last_type = name == "nth-last-of-type";
    if (!(child || last_child || type || last_type)) return false;
    x.kind = K::Nth;
    x.of_type = type || last_type;
    x.from_end = last_child || last_type;
    // The "of S" part belongs to :nth-child and :nth-last-child only.
    std::uint32_t start = args.position();
    while (!args.at_end() && !args.peek().is_ident("of")) args.next();
    // Everything before "of" is split off, so parse_an_plus_b needs no knowledge of that word. In
    // "2n+1 of .x" this stream holds "2n+1" and a space.
    TokenStream anb(args.tokens(), start, args.position());
    if (!parse_an_plus_b(anb, x.a, x.b) || !anb.only_ws_left()) return false;
    spec.b++;
    if (!args.at_end()) {
      if (x.of_type) return false;
      args.next();
      // The list must be valid and non-empty, which lets nth_matches read an empty x.list as no
      // filter given.
      auto inner = list(args, depth + 1, false);
      if (!inner) return false;
      spec.add(max_specificity(*inner));
      x.list = std::move(*inner);
    }
    c.simples.push_back(std::move(x));
    return true;
  }
};

bool matches_list(const std::vector<ComplexSelector>& list, const ElementTree& tree, NodeId e) {
  for (const auto& s : list) {
    if (matches(s, tree, e)) return true;
  }
  return false;
}

bool nth_matches(const SimpleSelector& x, const ElementTree& tree, NodeId e) {
  // Position of the element among its siblings (1-based), counting only those that qualify.
  Atom name = x.of_type ? tree.local_name(e) : Atom();
  auto qualifies = [&](NodeId s) {
    if (x.of_type) return tree.local_name(s) == name;
    if (!x.list.empty()) return matches_list(x.list, tree, s);
    return true;
  };
  // An element outside the list fails at once. The count below starts at 1 and takes for granted
  // that e itself qualifies.
  if (!x.list.empty() && !matches_list(x.list, tree, e)) return false;
  std::int64_t index = 1;
  if (x.from_end) {
    for (auto s = tree.next_sibling_element(e); s; s = tree.next_sibling_element(*s)) index += qualifies(*s);
  } else {
    for (auto s = tree.prev_sibling_element(e); s; s = tree.prev_sibling_element(*s)) index += qualifies(*s);
  }
  // index = a*n + b for some n >= 0.
  std::int64_t diff = index - x.b;
  // A zero step is handled first because the next line takes a remainder by x.a. With "-n+3" (a =
  // -1, b = 3), index 2 gives diff -1 and n = 1, a match, while index 5 gives diff 2 and n = -2,
  // no match.
  if (x.a == 0) return diff == 0;
  if (diff % x.a != 0) return false;
  return diff / x.a >= 0;
}

bool is_css_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool same_text(std::string_view a, std::string_view b, CaseSensitivity cs) {
  return cs == CaseSensitivity::AsciiCaseInsensitive ? eq_ignore_ascii_case(a, b) : a == b;
}

bool simple_matches(const SimpleSelector& x, const ElementTree& tree, NodeId e) {
  using K = SimpleSelector::Kind;
  switch (x.kind) {
    case K::Universal: return true;
    // The parser lower-cased x.name, so a type selector matches only if the tree reports its local
    // names in lower case.
    case K::Type: return tree.local_name(e) == x.name;
    case K::Id: {
      auto id = tree.id(e);
      return id && *id == x.name;
    }
    case K::Class: return tree.has_class(e, x.name, CaseSensitivity::CaseSensitive);
    case K::Attribute: return tree.attr_matches(e, x.name, x.op, x.value, x.case_sensitivity);
    case K::PseudoClass: return tree.match_non_ts_pseudo_class(e, x.pseudo_class);
    case K::Root: return tree.is_root(e);
    case K::Empty: return tree.is_empty(e);
    case K::Nth: return nth_matches(x, tree, e);
    case K::Not: return !matches_list(x.list, tree, e);
    case K::Is:
    case K::Where: return matches_list(x.list, tree, e);
  }
  return false;
}

bool compound_matches(const Compound& c, const ElementTree& tree, NodeId e) {
  for (const auto& s : c.simples) {
    if (!simple_matches(s, tree, e)) return false;
  }
  return true;
}

// The outcome of matching compounds[i..] at one element. A failure says how far back the
// caller may retry: trying further elements for a combinator nearer the subject cannot succeed
// once the failure is global, so matching stays linear in the tree's depth instead of trying
// every combination of ancestors (Selectors 4, 16.2, the usual "restart" rules).
enum class MatchResult : std::uint8_t {
  Matched,
  // The compound itself did not fit this element, so another candidate, an earlier sibling or a
  // higher ancestor, may still fit.
  RestartFromClosestLaterSibling,
  // Other siblings would fail in the same way, so only moving on to a higher ancestor can help.
  RestartFromClosestDescendant,
  // The ancestors ran out, and starting from a higher element would leave even fewer of them.
  NotMatchedGlobally,
};

// Matches compounds[i..] with compounds[i] at `e`, backtracking over descendant and later-sibling
// combinators.
MatchResult match_from(const ComplexSelector& sel, std::size_t i, const ElementTree& tree, NodeId e) {
  if (!compound_matches(sel.compounds[i], tree, e)) return MatchResult::RestartFromClosestLaterSibling;
  if (i + 1 == sel.compounds.size()) return MatchResult::Matched;
  const Combinator c = sel.combinators[i];
  const bool sibling = c == Combinator::NextSibling || c == Combinator::LaterSibling;
  const auto step = sibling ? &ElementTree::prev_sibling_element : &ElementTree::parent_element;
  for (auto n = (tree.*step)(e); n; n = (tree.*step)(*n)) {
    const MatchResult r = match_from(sel, i + 1, tree, *n);
    // NextSibling returns after a single step, because only the directly preceding element
    // qualifies.
    if (r == MatchResult::Matched || r == MatchResult::NotMatchedGlobally || c == Combinator::NextSibling) return r;
    // Child also looks at one element only. Siblings share that parent, so the result asks for a
    // higher ancestor and not for another sibling.
    if (c == Combinator::Child) return MatchResult::RestartFromClosestDescendant;
    // For "x > y ~ z", if the parent of one y is not x, the other y siblings have that same
    // parent, so the search stops instead of testing them all.
    if (c == Combinator::LaterSibling && r == MatchResult::RestartFromClosestDescendant) return r;
  }
  // The walk ran out of elements. With no earlier sibling left, a retry under another ancestor is
  // still possible; with no ancestor left, it is not.
  return sibling ? MatchResult::RestartFromClosestDescendant : MatchResult::NotMatchedGlobally;
}

}  // namespace

bool attr_value_matches(std::string_view v, AttrOp op, std::string_view w, CaseSensitivity cs) {
  switch (op) {
    case AttrOp::Exists: return true;
    case AttrOp::Equal: return same_text(v, w, cs);
    case AttrOp::Includes: {
      if (w.empty() || std::any_of(w.begin(), w.end(), is_css_whitespace)) return false;
      std::size_t i = 0;
      while (i < v.size()) {
        while (i < v.size() && is_css_whitespace(v[i])) ++i;
        std::size_t j = i;
        while (j < v.size() && !is_css_whitespace(v[j])) ++j;
        if (j > i && same_text(v.substr(i, j - i), w, cs)) return true;
        i = j;
      }
      return false;
    }
    case AttrOp::DashMatch:
      // "en" matches "en" and "en-US" but not "english", where v[2] is 'g'. The size test comes
      // first so that v[w.size()] is in range.
      return same_text(v, w, cs) || (v.size() > w.size() && v[w.size()] == '-' && same_text(v.substr(0, w.size()), w, cs));
    case AttrOp::Prefix: return !w.empty() && v.size() >= w.size() && same_text(v.substr(0, w.size()), w, cs);
    // The size test has to precede the subtraction, which is unsigned and would wrap when w is
    // longer than v. An empty w matches nothing, although every string ends with it.
    case AttrOp::Suffix: return !w.empty() && v.size() >= w.size() && same_text(v.substr(v.size() - w.size()), w, cs);
    case AttrOp::Substring: {
      if (w.empty()) return false;
      for (std::size_t i = 0; i + w.size() <= v.size(); ++i) {
        if (same_text(v.substr(i, w.size()), w, cs)) return true;
      }
      return false;
    }
  }
  return false;
}

std::optional<std::vector<ComplexSelector>> parse_selector_list(TokenStream& s) {
  SelectorParser p;
  return p.list(s, 0, false);
}

std::optional<std::vector<ComplexSelector>> parse_selector_list_text(std::string_view css) {
  auto tokens = tokenize(css);
  TokenStream s(tokens);
  return parse_selector_list(s);
}

// Checks the element part only and does not look at sel.pseudo: "p::before" is true for a p
// element, and the caller has to apply the result to the pseudo-element.
bool matches(const ComplexSelector& sel, const ElementTree& tree, NodeId element) {
  if (sel.compounds.empty()) return false;
  return match_from(sel, 0, tree, element) == MatchResult::Matched;
}

}  // namespace cressa
