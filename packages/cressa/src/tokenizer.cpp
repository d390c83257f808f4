/*
 * Turns CSS text into a flat list of tokens and writes tokens back out as CSS text. The input is
 * first normalised into an array of code points, and a cursor then moves over that array, looking
 * ahead to choose the kind of token before reading it. The cursor carries a line and column as
 * well, so text has to be read through consume() and its undo helpers for positions to stay right.
 * A second pass over the finished list links opening tokens to their closers. The serialisers go
 * the other way, adding escapes and empty comments to keep neighbouring text from reading back
 * differently.
 */
#include "cressa/tokenizer.h"

#include <charconv>
#include <cmath>

#include "cressa/atom.h"
#include "kestrin_common/utf8.h"

namespace cressa {

// The stored name has its escapes decoded already, so an identifier written with escapes matches
// its plain spelling. A name directly followed by '(' is a Function token and fails here.
bool Token::is_ident(std::string_view lower_name) const {
  return type == TokenType::Ident && eq_ignore_ascii_case(value, lower_name);
}

bool Token::is_function(std::string_view lower_name) const {
  return type == TokenType::Function && eq_ignore_ascii_case(value, lower_name);
}

namespace {

// Lies above the largest Unicode scalar, 0x10FFFF, so it cannot collide with input. It would pass
// a bare c >= 0x80 test, which is why is_name_start excludes it explicitly.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_start(char32_t c) { return is_letter(c) || (c >= 0x80 && c != kEof) || c == '_'; }
bool is_name(char32_t c) { return is_name_start(c) || is_digit(c) || c == '-'; }
bool is_ws(char32_t c) { return c == '\n' || c == '\t' || c == ' '; }
bool is_non_printable(char32_t c) { return c <= 8 || c == 0xB || (c >= 0xE && c <= 0x1F) || c == 0x7F; }

// Input preprocessing (CSS Syntax 3.3): CR, FF and CR LF become LF, NUL and surrogates U+FFFD.
std::u32string preprocess(std::string_view css) {
  std::u32string out;
  // A decode adds one code point for one or more bytes, so the byte count is enough room.
  out.reserve(css.size());
  std::size_t i = 0;
  while (i < css.size()) {
    auto d = kestrin_common::decode_utf8_scalar(css.substr(i));
    i += d.length;
    char32_t c = d.scalar;
    if (c == '\r') {
      // i already points past the CR, so a following LF is dropped here and the pair leaves a
      // single line feed. The tokenizer then has only '\n' to test for.
      if (i < css.size() && css[i] == '\n') ++i;
      c = '\n';
    } else if (c == '\f') {
      c = '\n';
    } else if (c == 0) {
      c = kestrin_common::replacement_character;
    }
    out.push_back(c);
  }
  return out;
}

// One instance serves one text: run() drives the cursor to the end and nothing resets it.
class Tokenizer {
 public:
  explicit Tokenizer(std::u32string text) : s_(std::move(text)) {}

  // The Eof token is pushed before the loop stops, so the list is never empty. match_blocks relies
  // on that when it takes size() - 1.
  std::vector<Token> run() {
    std::vector<Token> tokens;
    for (;;) {
      Token t = next();
      bool eof = t.type == TokenType::Eof;
      tokens.push_back(std::move(t));
      if (eof) break;
    }
    match_blocks(tokens);
    return tokens;
  }

 private:
  // Looks k code points ahead without moving. Past the end it yields kEof, so callers can test two
  // or three places ahead without a bounds check.
  char32_t at(std::size_t k) const { return pos_ + k < s_.size() ? s_[pos_ + k] : kEof; }
  char32_t peek() const { return at(0); }
  char32_t consume() {
    char32_t c = at(0);
    // The cursor stays put at the end of input, so there is nothing to undo after a kEof:
    // reconsume() would step back over a real character.
    if (c == kEof) return c;
    ++pos_;
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    return c;
  }
  // A line feed has reset column_ to 1 and raised line_, which this simple decrement cannot undo;
  // reconsume_newline() handles that case.
  void reconsume() {
    // Only ever used right after a consume of a character other than a line feed.
    --pos_;
    --column_;
  }

  // A backslash at the very end of the input counts as valid, because kEof is not a line feed.
  // consume_escape() then returns U+FFFD for it.
  static bool valid_escape(char32_t a, char32_t b) { return a == '\\' && b != '\n'; }
  // Needs up to three code points: "-x", "--" and "-\" plus an escaped character start an
  // identifier, while "-5" does not.
  bool starts_ident(std::size_t k) const {
    char32_t a = at(k), b = at(k + 1), c = at(k + 2);
    if (a == '-') return is_name_start(b) || b == '-' || valid_escape(b, c);
    if (is_name_start(a)) return true;
    return valid_escape(a, b);
  }
  // A sign or dot counts only when a digit follows: "+.5" starts a number, "+." does not.
  bool starts_number(std::size_t k) const {
    char32_t a = at(k), b = at(k + 1), c = at(k + 2);
    if (a == '+' || a == '-') return is_digit(b) || (b == '.' && is_digit(c));
    if (a == '.') return is_digit(b);
    return is_digit(a);
  }

  void append(std::string& out, char32_t c) { kestrin_common::append_utf8(out, c); }

  // Expects the backslash to be consumed already. Reads one to six hex digits, or takes any other
  // character literally. For "\41 b" the value goes 4, then 4 * 16 + 1 = 65, the space is
  // swallowed and 'A' is returned.
  char32_t consume_escape() {
    char32_t c = consume();
    if (c == kEof) return kestrin_common::replacement_character;
    if (is_hex(c)) {
      char32_t value = 0;
      int n = 0;
      do {
        // Setting bit 0x20 lowers an ASCII letter, so 'F' and 'f' both give 15. Six digits reach
        // at most 0xFFFFFF, so the value cannot overflow before the range check.
        value = value * 16 + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        ++n;
        if (n == 6 || !is_hex(peek())) break;
        c = consume();
      } while (true);
      // One whitespace character ends the escape and belongs to it; a second one is left in the
      // input.
      if (is_ws(peek())) consume();
      if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return kestrin_common::replacement_character;
      }
      return value;
    }
    return c;
  }

  // Returns the name with escapes decoded, and an empty string if no name character is next.
  // Callers therefore check for a name first.
  std::string consume_name() {
    std::string out;
    for (;;) {
      char32_t c = peek();
      if (is_name(c)) {
        append(out, consume());
      } else if (valid_escape(c, at(1))) {
        consume();
        append(out, consume_escape());
      } else {
        return out;
      }
    }
  }

  void consume_number(Token& t) {
    std::string repr;
    t.is_integer = true;
    if (peek() == '+' || peek() == '-') repr.push_back(static_cast<char>(consume()));
    while (is_digit(peek())) repr.push_back(static_cast<char>(consume()));
    // The dot is taken only with a digit behind it, so "1." leaves the dot to become a Delim.
    if (peek() == '.' && is_digit(at(1))) {
      t.is_integer = false;
      repr.push_back(static_cast<char>(consume()));
      while (is_digit(peek())) repr.push_back(static_cast<char>(consume()));
    }
    // Looks past the 'e' before taking it: "1e3" is the number 1000, whereas in "1em" the 'e'
    // stays behind to start the unit.
    if ((peek() == 'e' || peek() == 'E') &&
        (is_digit(at(1)) || ((at(1) == '+' || at(1) == '-') && is_digit(at(2))))) {
      t.is_integer = false;
      repr.push_back(static_cast<char>(consume()));
      // The test above guarantees a digit or a sign here, so a character that is not a digit must
      // be the sign.
      if (!is_digit(peek())) repr.push_back(static_cast<char>(consume()));
      while (is_digit(peek())) repr.push_back(static_cast<char>(consume()));
    }
    // from_chars accepts a leading minus but not a leading plus, so the plus is stepped over.
    const char* first = repr.data();
    if (*first == '+') ++first;
    double value = 0;
    auto result = std::from_chars(first, repr.data() + repr.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      value = (repr[0] == '-') ? -HUGE_VAL : HUGE_VAL;
    }
    t.number = value;
  }

  void consume_numeric(Token& t) {
    consume_number(t);
    // Whatever identifier touches the number becomes its unit: "10px" gives number 10 and value
    // "px". In "1-5" the "-5" starts no identifier, so it is left as a number of its own.
    if (starts_ident(0)) {
      t.type = TokenType::Dimension;
      t.value = consume_name();
    } else if (peek() == '%') {
      consume();
      t.type = TokenType::Percentage;
    } else {
      t.type = TokenType::Number;
    }
  }

  void consume_bad_url_remnants() {
    for (;;) {
      char32_t c = consume();
      if (c == ')' || c == kEof) return;
      // Reading the escape as a whole keeps an escaped ')' from ending the skip early.
      if (valid_escape(c, peek())) consume_escape();
    }
  }

  // Starts after "url(" has been consumed. The end of input closes the token like ')', so an
  // unfinished url is still a Url.
  void consume_url(Token& t) {
    t.type = TokenType::Url;
    while (is_ws(peek())) consume();
    for (;;) {
      char32_t c = consume();
      if (c == ')' || c == kEof) return;
      // Whitespace may only trail the address: "url(a )" is a Url, but "url(a b)" turns into a
      // BadUrl and is skipped up to its ')'.
      if (is_ws(c)) {
        while (is_ws(peek())) consume();
        if (peek() == ')' || peek() == kEof) {
          consume();
          return;
        }
        consume_bad_url_remnants();
        t.type = TokenType::BadUrl;
        return;
      }
      if (c == '"' || c == '\'' || c == '(' || is_non_printable(c)) {
        consume_bad_url_remnants();
        t.type = TokenType::BadUrl;
        return;
      }
      if (c == '\\') {
        if (valid_escape(c, peek())) {
          append(t.value, consume_escape());
        } else {
          consume_bad_url_remnants();
          t.type = TokenType::BadUrl;
          return;
        }
        continue;
      }
      append(t.value, c);
    }
  }

  void consume_ident_like(Token& t) {
    std::string name = consume_name();
    if (eq_ignore_ascii_case(name, "url") && peek() == '(') {
      // Stops with one whitespace character left, so that a quoted argument still gets its
      // Whitespace token after the Function token.
      consume();
      while (is_ws(peek()) && is_ws(at(1))) consume();
      char32_t a = peek(), b = at(1);
      // A quoted argument makes this an ordinary function whose string is a separate token. Only
      // the unquoted form goes to consume_url(), which reads everything up to ')' into one token.
      if (a == '"' || a == '\'' || (is_ws(a) && (b == '"' || b == '\''))) {
        t.type = TokenType::Function;
        t.value = std::move(name);
        return;
      }
      consume_url(t);
      return;
    }
    if (peek() == '(') {
      consume();
      t.type = TokenType::Function;
    } else {
      t.type = TokenType::Ident;
    }
    t.value = std::move(name);
  }

  // Expects the opening quote to be consumed and passed in. The other kind of quote is plain text
  // inside, and a string cut off by the end of input remains a String.
  void consume_string(Token& t, char32_t quote) {
    t.type = TokenType::String;
    for (;;) {
      char32_t c = consume();
      if (c == quote || c == kEof) return;
      if (c == '\n') {
        // The line feed is put back so that it becomes a Whitespace token after the BadString.
        reconsume_newline();
        t.type = TokenType::BadString;
        return;
      }
      if (c == '\\') {
        // A backslash as the last character adds nothing; the next round reads kEof and ends the
        // string.
        if (peek() == kEof) continue;
        // An escaped line feed is a line continuation and leaves no trace in the value.
        if (peek() == '\n') {
          consume();
          continue;
        }
        append(t.value, consume_escape());
        continue;
      }
      append(t.value, c);
    }
  }
  void reconsume_newline() {
    --pos_;
    --line_;
    // Must run after pos_ has moved back, since the column is measured from pos_. consume() has
    // overwritten the old column, so it is counted again: a line feed after four characters gets
    // column 5.
    column_ = saved_column_for_newline();
  }
  std::uint32_t saved_column_for_newline() const {
    // Column of the line feed at pos_: count back to the previous line feed.
    std::uint32_t col = 1;
    std::size_t k = pos_;
    while (k > 0 && s_[k - 1] != '\n') {
      --k;
      ++col;
    }
    return col;
  }

  Token next() {
    Token t;
    // Comments (CSS Syntax 4.3.2).
    while (peek() == '/' && at(1) == '*') {
      consume();
      consume();
      while (peek() != kEof && !(peek() == '*' && at(1) == '/')) consume();
      if (peek() != kEof) {
        consume();
        consume();
      }
    }
    // Taken after the comments are skipped, so the position is that of the token itself.
    t.line = line_;
    t.column = column_;
    char32_t c = consume();
    if (c == kEof) {
      t.type = TokenType::Eof;
      return t;
    }
    if (is_ws(c)) {
      while (is_ws(peek())) consume();
      t.type = TokenType::Whitespace;
      return t;
    }
    switch (c) {
      case '"':
      case '\'':
        consume_string(t, c);
        return t;
      case '#':
        if (is_name(peek()) || valid_escape(peek(), at(1))) {
          t.type = TokenType::Hash;
          // Must be asked before the name is consumed. "#1a" is a Hash without the id flag,
          // because an identifier cannot start with a digit.
          t.hash_is_id = starts_ident(0);
          t.value = consume_name();
          return t;
        }
        break;
      case '(': t.type = TokenType::LeftParen; return t;
      case ')': t.type = TokenType::RightParen; return t;
      case '[': t.type = TokenType::LeftSquare; return t;
      case ']': t.type = TokenType::RightSquare; return t;
      case '{': t.type = TokenType::LeftBrace; return t;
      case '}': t.type = TokenType::RightBrace; return t;
      case ',': t.type = TokenType::Comma; return t;
      case ':': t.type = TokenType::Colon; return t;
      case ';': t.type = TokenType::Semicolon; return t;
      case '+':
      case '.':
        // The character goes back because consume_number() reads the sign or dot itself. If no
        // number follows, it is consumed again and c becomes a Delim.
        reconsume();
        if (starts_number(0)) {
          consume_numeric(t);
          return t;
        }
        consume();
        break;
      case '-':
        reconsume();
        if (starts_number(0)) {
          consume_numeric(t);
          return t;
        }
        // Has to come before the identifier test: "--" starts an identifier, so "-->" would
        // otherwise be read as the name "--" and a '>'.
        if (at(1) == '-' && at(2) == '>') {
          consume();
          consume();
          consume();
          t.type = TokenType::Cdc;
          return t;
        }
        if (starts_ident(0)) {
          consume_ident_like(t);
          return t;
        }
        consume();
        break;
      case '<':
        if (at(0) == '!' && at(1) == '-' && at(2) == '-') {
          consume();
          consume();
          consume();
          t.type = TokenType::Cdo;
          return t;
        }
        break;
      case '@':
        if (starts_ident(0)) {
          t.type = TokenType::AtKeyword;
          t.value = consume_name();
          return t;
        }
        break;
      case '\\':
        // Fails only when a line feed follows, which leaves the backslash as a Delim.
        if (valid_escape(c, peek())) {
          reconsume();
          consume_ident_like(t);
          return t;
        }
        break;
      default:
        if (is_digit(c)) {
          reconsume();
          consume_numeric(t);
          return t;
        }
        if (is_name_start(c)) {
          reconsume();
          consume_ident_like(t);
          return t;
        }
        break;
    }
    t.type = TokenType::Delim;
    t.delim = c;
    return t;
  }

  // Records, for every opening token, the index of its closing token. A closing token of another
  // kind inside a block is an ordinary token there (CSS Syntax 5.4.8: only the mirror closes it).
  static void match_blocks(std::vector<Token>& tokens) {
    // Indices of the blocks still open, innermost last. Only the innermost can be closed: in
    // "a(b[c)" the ')' does not match '[', so both blocks stay open and end at Eof.
    std::vector<std::uint32_t> open;
    auto closer = [](TokenType t) {
      switch (t) {
        case TokenType::Function:
        case TokenType::LeftParen: return TokenType::RightParen;
        case TokenType::LeftSquare: return TokenType::RightSquare;
        default: return TokenType::RightBrace;
      }
    };
    for (std::uint32_t i = 0; i < tokens.size(); ++i) {
      TokenType t = tokens[i].type;
      if (t == TokenType::Function || t == TokenType::LeftParen || t == TokenType::LeftSquare ||
          t == TokenType::LeftBrace) {
        open.push_back(i);
      } else if (!open.empty() && t == closer(tokens[open.back()].type)) {
        tokens[open.back()].block_end = i;
        open.pop_back();
      }
    }
    auto eof = static_cast<std::uint32_t>(tokens.size() - 1);
    for (std::uint32_t i : open) tokens[i].block_end = eof;
  }

  std::u32string s_;
  // Index of the next code point to consume; line_ and column_ give its 1-based position, with
  // columns counted in code points.
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t column_ = 1;
};

void append_number(std::string& out, double v) {
  // to_chars would write "inf", which reads back as an identifier, so a large finite number is
  // written instead.
  if (std::isinf(v)) {
    out += v > 0 ? "1e308" : "-1e308";
    return;
  }
  // Without a precision, to_chars writes the shortest form that reads back as the same double, at
  // most 24 characters, so the buffer suffices.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

std::vector<Token> tokenize(std::string_view css) { return Tokenizer(preprocess(css)).run(); }

void serialize_identifier(std::string& out, std::string_view ident) {
  std::size_t i = 0;
  bool first = true;
  while (i < ident.size()) {
    auto d = kestrin_common::decode_utf8_scalar(ident.substr(i));
    char32_t c = d.scalar;
    // A leading digit would read back as a number, and a lone "-" as a Delim, so both need an
    // escape.
    bool ok = is_name(c) && !(first && is_digit(c)) &&
              !(first && c == '-' && ident.size() == 1);
    // "-1" at the start would read back as a number too, so the digit after a leading hyphen is
    // escaped.
    if (i == 1 && ident[0] == '-' && is_digit(c)) ok = false;
    if (ok) {
      // A backslash directly before a digit would start a hex escape, and one before a line feed
      // is no escape at all, so both take the hex form below.
      out.append(ident.substr(i, d.length));
    } else if (c < 0x80 && !is_non_printable(c) && !is_digit(c) && c != '\n') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else {
      char buf[16];
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(c), 16);
      out.push_back('\\');
      out.append(buf, r.ptr);
      // The space ends the hex digits: "1a" becomes "\31 a", while "\31a" would be read as the
      // single code point 0x31A.
      out.push_back(' ');
    }
    i += d.length;
    first = false;
  }
}

void serialize_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // Going byte by byte is fine for UTF-8, because these ASCII values do not occur inside a
  // multi-byte sequence.
  for (char ch : text) {
    if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (ch == '\n') {
      out += "\\a ";
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

std::string serialize_tokens(const Token* begin, const Token* end) {
  std::string out;
  const Token* prev = nullptr;
  for (const Token* t = begin; t != end; ++t) {
    // A comment between two tokens that would otherwise merge keeps them apart.
    if (prev && prev->type != TokenType::Whitespace && t->type != TokenType::Whitespace &&
        (prev->type == TokenType::Ident || prev->type == TokenType::Number ||
         prev->type == TokenType::Dimension || prev->type == TokenType::AtKeyword ||
         prev->type == TokenType::Hash || prev->type == TokenType::Delim) &&
        (t->type == TokenType::Ident || t->type == TokenType::Number ||
         t->type == TokenType::Dimension || t->type == TokenType::Function ||
         t->type == TokenType::Percentage || t->type == TokenType::Url ||
         t->type == TokenType::Delim || t->type == TokenType::LeftParen)) {
      // Without it the identifiers a and b would read back as ab, and an identifier before '(' as
      // a function. The tokenizer drops comments, so no extra token appears.
      out += "/**/";
    }
    switch (t->type) {
      case TokenType::Ident: serialize_identifier(out, t->value); break;
      case TokenType::Function: serialize_identifier(out, t->value); out.push_back('('); break;
      case TokenType::AtKeyword: out.push_back('@'); serialize_identifier(out, t->value); break;
      case TokenType::Hash: out.push_back('#'); serialize_identifier(out, t->value); break;
      case TokenType::String: serialize_string(out, t->value); break;
      // The bare line feed is what makes the string read back as bad. The partial text in value is
      // not written.
      case TokenType::BadString: out += "\"\n"; break;
      case TokenType::Url: out += "url("; serialize_string(out, t->value); out.push_back(')'); break;
      case TokenType::BadUrl: out += "url(())"; break;
      case TokenType::Delim:
        // A backslash is a Delim only in front of a line feed, so one is written with it.
        if (t->delim == '\\') out += "\\\n";
        else kestrin_common::append_utf8(out, t->delim);
        break;
      case TokenType::Number: append_number(out, t->number); break;
      case TokenType::Percentage: append_number(out, t->number); out.push_back('%'); break;
      case TokenType::Dimension: {
        append_number(out, t->number);
        // A unit that starts like an exponent would re-tokenize as part of the number.
        if (!t->value.empty() && (t->value[0] == 'e' || t->value[0] == 'E')) {
          // The escape stands for 'e': 1em is written as "1\65 m", where the backslash stops the
          // number before the unit begins.
          out += "\\65 ";
          serialize_identifier(out, t->value.substr(1));
        } else {
          serialize_identifier(out, t->value);
        }
        break;
      }
      case TokenType::Whitespace: out.push_back(' '); break;
      case TokenType::Cdo: out += "<!--"; break;
      case TokenType::Cdc: out += "-->"; break;
      case TokenType::Colon: out.push_back(':'); break;
      case TokenType::Semicolon: out.push_back(';'); break;
      case TokenType::Comma: out.push_back(','); break;
      case TokenType::LeftSquare: out.push_back('['); break;
      case TokenType::RightSquare: out.push_back(']'); break;
      case TokenType::LeftParen: out.push_back('('); break;
      case TokenType::RightParen: out.push_back(')'); break;
      case TokenType::LeftBrace: out.push_back('{'); break;
      case TokenType::RightBrace: out.push_back('}'); break;
      case TokenType::Eof: break;
    }
    prev = t;
  }
  return out;
}

}  // namespace cressa
