#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cressa {

// Tokens of CSS Syntax Level 3, section 4.
enum class TokenType : std::uint8_t {
  Ident, Function, AtKeyword, Hash, String, BadString, Url, BadUrl, Delim, Number, Percentage,
  Dimension, Whitespace, Cdo, Cdc, Colon, Semicolon, Comma, LeftSquare, RightSquare, LeftParen,
  RightParen, LeftBrace, RightBrace, Eof,
};

struct Token {
  TokenType type = TokenType::Eof;
  std::string value;        // ident, function name, at-keyword, hash, string, url, unit of a dimension
  double number = 0;        // number, percentage, dimension
  char32_t delim = 0;       // delim
  bool is_integer = false;  // number and dimension type flag
  bool hash_is_id = false;  // hash type flag "id"
  std::uint32_t line = 1;   // 1-based position of the token's first code point
  std::uint32_t column = 1;
  // Index of the matching closing token for Function, LeftParen, LeftSquare and LeftBrace (the
  // index of the final Eof when the block is not closed); filled by tokenize().
  std::uint32_t block_end = 0;

  [[nodiscard]] bool is(TokenType t) const { return type == t; }
  [[nodiscard]] bool is_delim(char32_t c) const { return type == TokenType::Delim && delim == c; }
  [[nodiscard]] bool is_ident(std::string_view lower_name) const;    // ASCII case-insensitive
  [[nodiscard]] bool is_function(std::string_view lower_name) const;  // ASCII case-insensitive
};

// Tokenizes UTF-8 text (invalid bytes become U+FFFD). The list always ends with one Eof token.
// Opening tokens know the index of their closing token, so parsers can skip whole blocks.
[[nodiscard]] std::vector<Token> tokenize(std::string_view css);

// Serialises tokens back to CSS text that tokenizes to the same tokens (used for custom
// properties and for values that hold var()).
[[nodiscard]] std::string serialize_tokens(const Token* begin, const Token* end);
void serialize_identifier(std::string& out, std::string_view ident);
void serialize_string(std::string& out, std::string_view text);

}  // namespace cressa
