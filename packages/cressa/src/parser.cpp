/*
 * Walks a token vector through bounded streams and splits stylesheets into rules and declaration
 * blocks into declarations. Streams treat a bracketed block or function as one step, so separators
 * nested inside are not seen by the loops here. The results record token positions instead of
 * parsed contents, so the vector must be kept for as long as those ranges are used. Bad input is
 * dropped piece by piece and parsing goes on behind it.
 */
#include "cressa/parser.h"

#include "cressa/atom.h"

namespace cressa {

// Past the end this returns the last token of the whole vector, even for a stream over a part of
// it, so the vector must not be empty.
const Token& TokenStream::peek() const {
  return pos_ < end_ ? (*tokens_)[pos_] : tokens_->back();
}

void TokenStream::skip_ws() {
  while (pos_ < end_ && (*tokens_)[pos_].type == TokenType::Whitespace) ++pos_;
}

const Token& TokenStream::peek_skip_ws() {
  skip_ws();
  return peek();
}

// Returns the opening token of a block but moves behind its closing one. The clamp keeps a
// sub-stream within its range when the block ends beyond it.
const Token& TokenStream::next() {
  if (pos_ >= end_) return tokens_->back();
  const Token& t = (*tokens_)[pos_];
  switch (t.type) {
    case TokenType::Function:
    case TokenType::LeftParen:
    case TokenType::LeftSquare:
    case TokenType::LeftBrace:
      pos_ = t.block_end + 1;
      if (pos_ > end_) pos_ = end_;
      break;
    default:
      ++pos_;
  }
  return t;
}

const Token& TokenStream::next_skip_ws() {
  skip_ws();
  return next();
}

// Covers the tokens between the brackets and leaves this stream where it is. The opening token
// must come from this same vector, because its index is worked out from it.
TokenStream TokenStream::enter(const Token& open) const {
  std::uint32_t begin = index_of(open) + 1;
  std::uint32_t end = open.block_end;
  if (end > end_) end = end_;
  if (begin > end) begin = end;
  return TokenStream(*tokens_, begin, end);
}

bool TokenStream::only_ws_left() {
  std::uint32_t save = pos_;
  skip_ws();
  bool done = at_end();
  pos_ = save;
  return done;
}

std::string TokenStream::text_since(std::uint32_t from) const {
  return serialize_tokens(tokens_->data() + from, tokens_->data() + pos_);
}

namespace {

// Records the {} block at the stream's position as the rule's block and steps over it.
void take_block(TokenStream& s, const Token& open, RawRule& rule) {
  // The position is taken before stepping, so the prelude stops just short of the brace.
  rule.prelude_end = s.position();
  rule.has_block = true;
  TokenStream inner = s.enter(open);
  rule.block_begin = inner.position();
  rule.block_end = inner.end();
  s.next();
}

}  // namespace

// Blocks are recorded but not parsed, so nested rules need another call on their range. An at-rule
// ends at a semicolon, a block or the end of input.
std::vector<RawRule> parse_rule_list(TokenStream s, bool top_level) {
  std::vector<RawRule> rules;
  while (!s.at_end()) {
    const Token& t = s.peek();
    if (t.type == TokenType::Whitespace) {
      s.next();
      continue;
    }
    if (t.type == TokenType::Cdo || t.type == TokenType::Cdc) {
      // Below the top level these tokens are not skipped and become part of the next rule's
      // prelude.
      if (top_level) {
        s.next();
        continue;
      }
    }
    RawRule rule;
    rule.line = t.line;
    rule.column = t.column;
    if (t.type == TokenType::AtKeyword) {
      rule.is_at_rule = true;
      rule.at_name = ascii_lower(t.value);
      s.next();
      rule.prelude_begin = s.position();
      for (;;) {
        if (s.at_end()) {
          rule.prelude_end = s.position();
          break;
        }
        const Token& p = s.peek();
        if (p.type == TokenType::Semicolon) {
          rule.prelude_end = s.position();
          s.next();
          break;
        }
        if (p.type == TokenType::LeftBrace) {
          take_block(s, p, rule);
          break;
        }
        s.next();
      }
      rules.push_back(std::move(rule));
      continue;
    }
    // Qualified rule: a prelude up to a {} block; without a block it is dropped.
    rule.prelude_begin = s.position();
    bool done = false;
    while (!s.at_end()) {
      const Token& p = s.peek();
      if (p.type == TokenType::LeftBrace) {
        take_block(s, p, rule);
        done = true;
        break;
      }
      s.next();
    }
    if (done) rules.push_back(std::move(rule));
  }
  return rules;
}

std::vector<RawDeclaration> parse_declaration_list(TokenStream s) {
  std::vector<RawDeclaration> out;
  while (!s.at_end()) {
    const Token& t = s.peek();
    if (t.type == TokenType::Whitespace || t.type == TokenType::Semicolon) {
      s.next();
      continue;
    }
    if (t.type == TokenType::AtKeyword) {
      // An at-rule inside a declaration list is skipped up to its ; or {} block.
      s.next();
      while (!s.at_end()) {
        // A returned brace stands for its whole block, so the loop resumes behind it.
        const Token& p = s.next();
        if (p.type == TokenType::Semicolon || p.type == TokenType::LeftBrace) break;
      }
      continue;
    }
    // The declaration runs to the next top-level semicolon.
    std::uint32_t start = s.position();
    while (!s.at_end() && s.peek().type != TokenType::Semicolon) s.next();
    std::uint32_t stop = s.position();
    // A separate stream reads the declaration while the outer one already stands at the semicolon.
    // In "color red; width: 1px" the first part is dropped for lack of a colon and the second is
    // still read.
    TokenStream d(s.tokens(), start, stop);
    const Token& name = d.next();
    if (name.type != TokenType::Ident) continue;
    if (d.peek_skip_ws().type != TokenType::Colon) continue;
    d.next();
    d.skip_ws();
    RawDeclaration decl;
    decl.name = name.value;
    decl.line = name.line;
    decl.column = name.column;
    decl.value_begin = d.position();
    // Trailing whitespace and "!important" are taken off the value.
    std::uint32_t end = stop;
    const auto& toks = s.tokens();
    while (end > decl.value_begin && toks[end - 1].type == TokenType::Whitespace) --end;
    // Works backwards from the end, so "red ! important" sheds the word, the gap, the mark and the
    // space before it, leaving "red".
    if (end > decl.value_begin && toks[end - 1].is_ident("important")) {
      std::uint32_t k = end - 1;
      while (k > decl.value_begin && toks[k - 1].type == TokenType::Whitespace) --k;
      if (k > decl.value_begin && toks[k - 1].is_delim('!')) {
        decl.important = true;
        end = k - 1;
        while (end > decl.value_begin && toks[end - 1].type == TokenType::Whitespace) --end;
      }
    }
    // Equal begin and end mean an empty value, as in "a:;", which is still reported.
    decl.value_end = end;
    out.push_back(std::move(decl));
  }
  return out;
}

}  // namespace cressa
