#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cressa/tokenizer.h"

namespace cressa {

// A cursor over a range of tokens of one tokenized text. Blocks and functions are stepped over
// as one component value; `enter` gives a cursor over a block's or function's contents.
class TokenStream {
 public:
  TokenStream(const std::vector<Token>& tokens, std::uint32_t begin, std::uint32_t end)
      : tokens_(&tokens), pos_(begin), end_(end) {}
  explicit TokenStream(const std::vector<Token>& tokens)
      : TokenStream(tokens, 0, static_cast<std::uint32_t>(tokens.size() - 1)) {}

  [[nodiscard]] bool at_end() const { return pos_ >= end_; }
  // The current token (an Eof token at the end).
  [[nodiscard]] const Token& peek() const;
  // The next component value's first token, skipping whitespace first.
  const Token& peek_skip_ws();
  void skip_ws();
  // Steps over one component value (a whole block or function) and returns its first token.
  const Token& next();
  // Skips whitespace, then steps over one component value.
  const Token& next_skip_ws();
  // Contents of the block or function whose opening token is `open` (which must be in this stream).
  [[nodiscard]] TokenStream enter(const Token& open) const;
  // True when only whitespace is left.
  [[nodiscard]] bool only_ws_left();

  [[nodiscard]] std::uint32_t position() const { return pos_; }
  void set_position(std::uint32_t p) { pos_ = p; }
  [[nodiscard]] std::uint32_t end() const { return end_; }
  [[nodiscard]] const std::vector<Token>& tokens() const { return *tokens_; }
  [[nodiscard]] std::uint32_t index_of(const Token& t) const {
    return static_cast<std::uint32_t>(&t - tokens_->data());
  }
  // The text of the tokens from `from` to the current position.
  [[nodiscard]] std::string text_since(std::uint32_t from) const;
  // A stream over the tokens from `from` to the current position.
  [[nodiscard]] TokenStream slice_since(std::uint32_t from) const {
    return TokenStream(*tokens_, from, pos_);
  }

 private:
  const std::vector<Token>* tokens_;
  std::uint32_t pos_;
  std::uint32_t end_;
};

// One rule of a list of rules (CSS Syntax 5.4.1 and 5.4.2), as token ranges.
struct RawRule {
  bool is_at_rule = false;
  std::string at_name;        // at-rule name, lower-case
  std::uint32_t prelude_begin = 0, prelude_end = 0;
  bool has_block = false;
  std::uint32_t block_begin = 0, block_end = 0;  // contents of the {} block
  std::uint32_t line = 1, column = 1;
};

// One declaration of a declaration list (CSS Syntax 5.4.5), with "!important" taken off.
struct RawDeclaration {
  std::string name;  // as written (custom property names keep their case)
  std::uint32_t value_begin = 0, value_end = 0;
  bool important = false;
  std::uint32_t line = 1, column = 1;
};

// Consumes a list of rules from the stream; `top_level` drops CDO and CDC tokens.
[[nodiscard]] std::vector<RawRule> parse_rule_list(TokenStream stream, bool top_level);
// Consumes a declaration list, skipping at-rules and invalid declarations.
[[nodiscard]] std::vector<RawDeclaration> parse_declaration_list(TokenStream stream);

}  // namespace cressa
