/*
 * Turns stylesheet text into the tree of rules that the cascade later walks. Stylesheet::parse
 * tokenizes the text once and hands the tokens to SheetParser, which recurses through nested
 * blocks as index ranges into that one vector and appends finished rules to the sheet. @supports
 * conditions are settled during the parse, while media lists are stored unevaluated because the
 * device can change later. An @import leaves a shared ImportRule whose sheet can be filled in
 * afterwards through set_sheet, and that slot is what the mutex guards.
 */
#include "cressa/stylesheet.h"

#include "cressa/parser.h"
#include "cressa/values/numeric.h"

namespace cressa {

// Returns a copy of the pointer made under the lock, so the caller's sheet stays alive even if
// set_sheet replaces it a moment later. The result is null until a sheet has been set.
std::shared_ptr<const Stylesheet> ImportRule::sheet() const {
  std::lock_guard lock(mutex_);
  return sheet_;
}

void ImportRule::set_sheet(std::shared_ptr<const Stylesheet> sheet) {
  std::lock_guard lock(mutex_);
  sheet_ = std::move(sheet);
}

namespace {

// Bounds recursion for both nested @supports parentheses and nested at-rule blocks, so deeply
// nested input cannot exhaust the stack.
constexpr int kMaxNesting = 16;

bool supports_in_parens(TokenStream& s, int depth);
bool supports_condition_or_declaration(TokenStream inner, int depth);

// Evaluates left to right while consuming the stream. "not" takes a single operand and returns at
// once, so the callers check for leftover tokens themselves. Past the nesting limit the result is
// false.
bool supports_condition_at(TokenStream& s, int depth) {
  if (depth > kMaxNesting) return false;
  if (s.peek_skip_ws().is_ident("not")) {
    s.next();
    return !supports_in_parens(s, depth);
  }
  bool result = supports_in_parens(s, depth);
  std::optional<bool> is_and;
  while (!s.only_ws_left()) {
    const Token& t = s.next_skip_ws();
    bool a = t.is_ident("and");
    if (!a && !t.is_ident("or")) return false;
    // "and" and "or" may not be mixed at one level: in "(a) and (b) or (c)" the first operator
    // sets is_and to true, the "or" then disagrees and the whole condition is false. Extra
    // parentheses around one pair make it valid.
    if (is_and && *is_and != a) return false;
    is_and = a;
    // The operand is parsed before it is combined, because a short-circuit would leave its tokens
    // unread and the next pass would take them for an operator.
    bool next = supports_in_parens(s, depth);
    result = a ? (result && next) : (result || next);
  }
  return result;
}

// Reads one operand: selector(...) holds when its selector list parses, and a parenthesised group
// recurses one level deeper. Any other token makes the operand false.
bool supports_in_parens(TokenStream& s, int depth) {
  const Token& t = s.next_skip_ws();
  if (t.is_function("selector")) {
    TokenStream args = s.enter(t);
    return parse_selector_list(args).has_value();
  }
  if (t.type != TokenType::LeftParen) return false;
  return supports_condition_or_declaration(s.enter(t), depth + 1);
}

// The inside of ( ... ) or of an @import's supports( ... ): a condition or a single declaration.
bool supports_condition_or_declaration(TokenStream inner, int depth) {
  // The start is saved before peeking past whitespace, so that the declaration branch can rebuild
  // a stream over the full range.
  const std::uint32_t save = inner.position();
  const Token& first = inner.peek_skip_ws();
  if (first.type == TokenType::LeftParen || first.is_ident("not") || first.is_function("selector")) {
    return supports_condition_at(inner, depth) && inner.only_ws_left();
  }
  auto raws = parse_declaration_list(TokenStream(inner.tokens(), save, inner.end()));
  // Exactly one declaration is accepted, so "(color: red; top: 0)" is false. The parsed values in
  // out are thrown away; only whether parsing succeeded matters.
  if (raws.size() != 1) return false;
  std::vector<PropertyDeclaration> out;
  return parse_declaration(inner.tokens(), raws[0], out);
}

}  // namespace

bool supports_condition(TokenStream& s) { return supports_condition_at(s, 0); }

// Holds references to the token vector and the sheet, so both must outlive it. Raw rules carry
// positions in tokens_, which is why each TokenStream here is built over that same vector. The
// loader may be null, in which case imports are recorded but not requested.
class SheetParser {
 public:
  SheetParser(const std::vector<Token>& tokens, Stylesheet& sheet, StylesheetLoader* loader)
      : tokens_(tokens), sheet_(sheet), loader_(loader) {}

  // Appends to out in source order and calls itself for the blocks of @media and @supports. Only
  // the outermost call passes top_level, so an @import inside a block is dropped.
  void rules(TokenStream s, std::vector<Rule>& out, bool top_level, int depth) {
    bool imports_allowed = top_level;
    for (const RawRule& raw : parse_rule_list(s, top_level)) {
      if (!raw.is_at_rule) {
        // The flag falls even when style_rule then rejects the selectors: an @import after any
        // style rule is ignored.
        imports_allowed = false;
        style_rule(raw, out);
        continue;
      }
      if (raw.at_name == "import") {
        if (imports_allowed) import_rule(raw, out);
        continue;
      }
      // These are skipped without clearing imports_allowed, so an @import may still follow them.
      if (raw.at_name == "charset" || raw.at_name == "layer" || raw.at_name == "namespace") continue;
      imports_allowed = false;
      if (!raw.has_block || depth > kMaxNesting) continue;
      TokenStream prelude(tokens_, raw.prelude_begin, raw.prelude_end);
      TokenStream block(tokens_, raw.block_begin, raw.block_end);
      if (raw.at_name == "media") {
        MediaRule m;
        // The block is parsed and kept whether or not the media list matches now, since
        // CascadeData tests it again for each rebuild.
        m.media = parse_media_list(prelude);
        rules(block, m.rules, false, depth + 1);
        // Set for the sheet as a whole, however deep the block is. StyleSet::set_device skips
        // sheets without this flag.
        sheet_.has_media_rules_ = true;
        out.push_back(Rule{std::move(m)});
      } else if (raw.at_name == "supports") {
        SupportsRule r;
        // Leftover tokens after a condition make it false. The nested rules are still stored, and
        // CascadeData::add_rules reads the flag to decide whether to enter them.
        r.condition = supports_condition(prelude) && prelude.only_ws_left();
        rules(block, r.rules, false, depth + 1);
        out.push_back(Rule{std::move(r)});
      } else if (raw.at_name == "font-face") {
        font_face(block, out);
      } else if (raw.at_name == "keyframes" || raw.at_name == "-webkit-keyframes") {
        keyframes(prelude, block, out);
      }
    }
  }

 private:
  void style_rule(const RawRule& raw, std::vector<Rule>& out) {
    TokenStream prelude(tokens_, raw.prelude_begin, raw.prelude_end);
    auto selectors = parse_selector_list(prelude);
    // A selector list that fails to parse drops the whole rule, declarations included.
    if (!selectors) return;
    StyleRule r;
    r.selectors = std::move(*selectors);
    r.block = DeclarationBlock::parse(TokenStream(tokens_, raw.block_begin, raw.block_end));
    r.line = raw.line;
    r.column = raw.column;
    out.push_back(Rule{std::move(r)});
  }

  void import_rule(const RawRule& raw, std::vector<Rule>& out) {
    TokenStream p(tokens_, raw.prelude_begin, raw.prelude_end);
    const Token& t = p.next_skip_ws();
    std::string url;
    // An unquoted url(...) arrives as one Url token, while url("...") is a function whose string
    // argument has to be entered.
    if (t.type == TokenType::String || t.type == TokenType::Url) {
      url = t.value;
    } else if (t.is_function("url")) {
      TokenStream args = p.enter(t);
      const Token& str = args.next_skip_ws();
      if (str.type != TokenType::String) return;
      url = str.value;
    } else {
      return;
    }
    // @import url supports(<condition> | <declaration>) media
    std::optional<bool> supports;
    // supports(...) must be read before the media list, which takes the rest of the prelude.
    // Without it the optional stays empty, and supports_holds treats that as true.
    if (p.peek_skip_ws().is_function("supports")) {
      const Token& condition = p.next_skip_ws();
      supports = supports_condition_or_declaration(p.enter(condition), 0);
    }
    auto rule = std::make_shared<ImportRule>(std::move(url), parse_media_list(p), supports);
    if (!rule->media().empty()) sheet_.has_media_rules_ = true;
    // The loader gets the same shared object that goes into the rule tree, so a sheet set on it
    // later shows up in this stylesheet without changing rules_.
    if (loader_) loader_->request_import(rule);
    out.push_back(Rule{std::move(rule)});
  }

  void font_face(TokenStream block, std::vector<Rule>& out) {
    FontFaceRule f;
    for (const auto& d : parse_declaration_list(block)) {
      TokenStream v(tokens_, d.value_begin, d.value_end);
      std::string name = ascii_lower(d.name);
      if (name == "font-family") {
        const Token& t = v.peek_skip_ws();
        if (t.type == TokenType::String) {
          f.family = t.value;
        } else {
          std::string joined;
          // An unquoted family name is a run of identifiers joined by single spaces, so Open
          // Sans becomes "Open Sans".
          while (v.peek_skip_ws().type == TokenType::Ident) {
            if (!joined.empty()) joined += ' ';
            joined += v.next().value;
          }
          f.family = joined;
        }
      } else if (name == "src") {
        while (!v.only_ws_left()) {
          FontFaceSource src;
          const Token& t = v.next_skip_ws();
          if (t.type == TokenType::Url) {
            src.url_or_name = t.value;
          } else if (t.is_function("url") || t.is_function("local")) {
            TokenStream args = v.enter(t);
            const Token& a = args.next_skip_ws();
            src.is_local = t.is_function("local");
            src.url_or_name = a.value;
          } else {
            // An unrecognised source ends the list, but the sources already collected are kept.
            break;
          }
          if (v.peek_skip_ws().is_function("format")) {
            const Token& fmt = v.next();
            TokenStream args = v.enter(fmt);
            src.format = ascii_lower(args.next_skip_ws().value);
          }
          while (!v.at_end() && v.peek().type != TokenType::Comma) v.next();
          // Whatever stands between the source and the next comma has been skipped; this consumes
          // the comma so the next pass starts on a new source.
          if (!v.at_end()) v.next();
          f.sources.push_back(std::move(src));
        }
      } else if (name == "font-weight" || name == "font-style" || name == "font-display") {
        std::string text = serialize_tokens(tokens_.data() + d.value_begin, tokens_.data() + d.value_end);
        (name == "font-weight" ? f.weight : name == "font-style" ? f.style : f.display) = text;
      }
    }
    // A face without a family or without at least one source is discarded.
    if (!f.family.empty() && !f.sources.empty()) out.push_back(Rule{std::move(f)});
  }

  void keyframes(TokenStream prelude, TokenStream block, std::vector<Rule>& out) {
    KeyframesRule k;
    const Token& name = prelude.next_skip_ws();
    if (name.type == TokenType::String) {
      // A quoted name is taken as it is, while an unquoted one must not be "none" or a CSS-wide
      // keyword.
      k.name = Atom(name.value);
    } else if (name.type == TokenType::Ident && !is_css_wide_keyword(name.value) && !name.is_ident("none")) {
      k.name = Atom(name.value);
    } else {
      return;
    }
    if (!prelude.only_ws_left()) return;
    for (const RawRule& raw : parse_rule_list(block, false)) {
      if (raw.is_at_rule) continue;
      TokenStream sel(tokens_, raw.prelude_begin, raw.prelude_end);
      Keyframe frame;
      bool ok = true;
      // Reads a comma-separated list of offsets scaled to 0..1: "from, 50%" gives 0 and 0.5. One
      // bad entry, such as 120%, drops this keyframe but leaves the others.
      for (;;) {
        const Token& t = sel.next_skip_ws();
        if (t.is_ident("from")) frame.offsets.push_back(0);
        else if (t.is_ident("to")) frame.offsets.push_back(1);
        else if (t.type == TokenType::Percentage && t.number >= 0 && t.number <= 100)
          frame.offsets.push_back(static_cast<float>(t.number / 100));
        else {
          ok = false;
          break;
        }
        if (sel.only_ws_left()) break;
        if (sel.next_skip_ws().type != TokenType::Comma) {
          ok = false;
          break;
        }
      }
      if (!ok) continue;
      // !important declarations are ignored in keyframes (CSS Animations 1, 4).
      DeclarationBlock all = DeclarationBlock::parse(TokenStream(tokens_, raw.block_begin, raw.block_end));
      for (const auto& d : all.declarations()) {
        if (!d.important) frame.block.push(d);
      }
      // Keyframes stay in source order; they are neither sorted by offset nor merged when offsets
      // repeat.
      k.keyframes.push_back(std::move(frame));
    }
    out.push_back(Rule{std::move(k)});
  }

  const std::vector<Token>& tokens_;
  Stylesheet& sheet_;
  StylesheetLoader* loader_;
};

std::shared_ptr<const Stylesheet> Stylesheet::parse(std::string_view css, Origin origin, std::string base_url,
                                                    StylesheetLoader* loader, SharedRwLock lock) {
  auto sheet = std::make_shared<Stylesheet>();
  sheet->origin_ = origin;
  sheet->base_url_ = std::move(base_url);
  sheet->lock_ = std::move(lock);
  auto tokens = tokenize(css);
  SheetParser parser(tokens, *sheet, loader);
  // The sheet's origin, base URL and lock are set before this call, and import requests go out
  // during it, before the caller has the sheet. The tokens die when parse returns, so stored rules
  // must not point into them.
  parser.rules(TokenStream(tokens), sheet->rules_, true, 0);
  return sheet;
}

// Walks nested blocks with an explicit stack and tests neither media nor supports conditions. The
// pointers lead into rules_ and are valid only while this sheet lives.
std::vector<const FontFaceRule*> Stylesheet::font_faces() const {
  std::vector<const FontFaceRule*> out;
  std::vector<const std::vector<Rule>*> stack{&rules_};
  while (!stack.empty()) {
    const auto* list = stack.back();
    stack.pop_back();
    for (const Rule& r : *list) {
      if (const auto* f = std::get_if<FontFaceRule>(&r.value)) out.push_back(f);
      if (const auto* m = std::get_if<MediaRule>(&r.value)) stack.push_back(&m->rules);
      if (const auto* s = std::get_if<SupportsRule>(&r.value)) stack.push_back(&s->rules);
    }
  }
  return out;
}

}  // namespace cressa
