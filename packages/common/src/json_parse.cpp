#include <nlohmann/json.hpp>

#include "kestrin_common/json_value.h"

namespace kestrin_common::json {

namespace {

constexpr std::size_t max_depth = 128;

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is the useful part.
std::string exception_text(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (const auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// A recursive-descent reader over nlohmann's strict lexer (UTF-8, escapes, the number grammar).
// nlohmann's own parser refuses a whole document when a number lies beyond a double's range
// (1e400), yet the record rules skip a value under an unknown key whatever it holds; here such a
// number is kept as a Float of infinite value with its text, and a record field that reads it
// reports it as a value out of range. Unlike nlohmann's DOM it also keeps repeated keys.
class Reader {
 public:
  explicit Reader(std::string_view text) : lexer_(nlohmann::detail::input_adapter(text.begin(), text.end())) {}

  std::expected<Value, std::string> document() {
    next();
    auto value = read_value(0);
    if (!value) return value;
    if (token_ != Token::end_of_input) return std::unexpected(syntax_error("value", Token::end_of_input));
    return value;
  }

 private:
  using Adapter = decltype(nlohmann::detail::input_adapter(std::string_view().begin(), std::string_view().end()));
  using Lexer = nlohmann::detail::lexer<nlohmann::json, Adapter>;
  using Token = Lexer::token_type;

  void next() { token_ = lexer_.scan(); }

  // In nlohmann's wording: where, what was found, and what was expected instead.
  std::string syntax_error(std::string_view context, Token expected) {
    const auto position = lexer_.get_position();
    std::string text = "parse error at line " + std::to_string(position.lines_read + 1) + ", column " +
                       std::to_string(position.chars_read_current_line) + ": syntax error while parsing " +
                       std::string(context) + " - ";
    if (token_ == Token::parse_error) {
      text += std::string(lexer_.get_error_message()) + "; last read: '" + lexer_.get_token_string() + "'";
    } else {
      text += "unexpected " + std::string(Lexer::token_type_name(token_));
    }
    if (expected != Token::uninitialized) text += "; expected " + std::string(Lexer::token_type_name(expected));
    return text;
  }

  std::expected<Value, std::string> read_value(std::size_t depth) {
    Value value;
    switch (token_) {
      case Token::literal_null: break;
      case Token::literal_true: value = Value(Value::Data(true)); break;
      case Token::literal_false: value = Value(Value::Data(false)); break;
      case Token::value_unsigned: value = Value(Value::Data(std::uint64_t{lexer_.get_number_unsigned()})); break;
      case Token::value_integer: value = Value(Value::Data(std::int64_t{lexer_.get_number_integer()})); break;
      // Beyond a double's range the value is infinite; the text says what was written.
      case Token::value_float: value = Value(Value::Data(Float{lexer_.get_number_float(), lexer_.get_string()})); break;
      case Token::value_string: value = Value(Value::Data(std::move(lexer_.get_string()))); break;
      case Token::begin_array: return read_array(depth + 1);
      case Token::begin_object: return read_object(depth + 1);
      default: return std::unexpected(syntax_error("value", Token::literal_or_value));
    }
    next();
    return value;
  }

  std::expected<Value, std::string> read_array(std::size_t depth) {
    if (depth > max_depth) return std::unexpected(nesting_error());
    Array array;
    next();
    if (token_ == Token::end_array) {
      next();
      return Value(Value::Data(std::move(array)));
    }
    for (;;) {
      auto element = read_value(depth);
      if (!element) return element;
      array.push_back(std::move(*element));
      if (token_ == Token::end_array) break;
      if (token_ != Token::value_separator) return std::unexpected(syntax_error("array", Token::end_array));
      next();
    }
    next();
    return Value(Value::Data(std::move(array)));
  }

  std::expected<Value, std::string> read_object(std::size_t depth) {
    if (depth > max_depth) return std::unexpected(nesting_error());
    Object object;
    next();
    if (token_ == Token::end_object) {
      next();
      return Value(Value::Data(std::move(object)));
    }
    for (;;) {
      if (token_ != Token::value_string) return std::unexpected(syntax_error("object key", Token::value_string));
      std::string key = std::move(lexer_.get_string());
      next();
      if (token_ != Token::name_separator) return std::unexpected(syntax_error("object separator", Token::name_separator));
      next();
      auto member = read_value(depth);
      if (!member) return member;
      object.push_back(Member{std::move(key), std::move(*member)});
      if (token_ == Token::end_object) break;
      if (token_ != Token::value_separator) return std::unexpected(syntax_error("object", Token::end_object));
      next();
    }
    next();
    return Value(Value::Data(std::move(object)));
  }

  static std::string nesting_error() { return "nesting deeper than " + std::to_string(max_depth) + " levels"; }

  Lexer lexer_;
  Token token_ = Token::uninitialized;
};

nlohmann::ordered_json to_nlohmann(const Value& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::ordered_json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Float>) {
          return v.value;
        } else if constexpr (std::is_same_v<T, Array>) {
          auto out = nlohmann::ordered_json::array();
          for (const auto& item : v) out.push_back(to_nlohmann(item));
          return out;
        } else if constexpr (std::is_same_v<T, Object>) {
          auto out = nlohmann::ordered_json::object();
          for (const auto& member : v) out[member.key] = to_nlohmann(member.value);
          return out;
        } else {
          return v;
        }
      },
      value.data());
}

}  // namespace

std::expected<Value, std::string> parse(std::string_view text) {
  // nlohmann's lexer takes a NUL byte for the end of the input, so a document followed by a NUL and
  // anything at all would be accepted. JSON has no place for a raw NUL byte: outside strings it is
  // not white space, inside them it is a control character that must be escaped.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected("syntax error: NUL byte at offset " + std::to_string(nul));
  }
  try {
    return Reader(text).document();
  } catch (const std::exception& e) {
    return std::unexpected(exception_text(e));
  }
}

std::expected<std::string, std::string> write_pretty(const Value& value) {
  try {
    return to_nlohmann(value).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return std::unexpected(exception_text(e));
  }
}

}  // namespace kestrin_common::json
