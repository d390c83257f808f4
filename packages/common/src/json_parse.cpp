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

// Builds a Value tree from nlohmann's SAX events. Unlike nlohmann's own DOM it keeps repeated keys.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value root;
  std::string error;

  bool null() override { return place(Value()); }
  bool boolean(bool value) override { return place(Value(value)); }
  bool number_integer(number_integer_t value) override { return place(Value(Value::Data(std::int64_t{value}))); }
  bool number_unsigned(number_unsigned_t value) override { return place(Value(Value::Data(std::uint64_t{value}))); }
  bool number_float(number_float_t value, const string_t& text) override {
    return place(Value(Value::Data(Float{value, text})));
  }
  bool string(string_t& value) override { return place(Value(Value::Data(std::move(value)))); }
  bool binary(binary_t&) override {
    error = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) override { return open(Value(Value::Data(Object{}))); }
  bool key(string_t& key) override {
    pending_key_ = std::move(key);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value(Value::Data(Array{}))); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = exception_text(e);
    return false;
  }

 private:
  // Containers still open, outermost first. Only the innermost one grows, so pointers to its
  // ancestors stay valid.
  std::vector<Value*> open_;
  std::string pending_key_;

  Value* insert(Value value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    Value& parent = *open_.back();
    if (auto* array = parent.get_if<Array>()) return &array->emplace_back(std::move(value));
    auto& object = *parent.get_if<Object>();
    return &object.emplace_back(Member{std::move(pending_key_), std::move(value)}).value;
  }
  bool place(Value value) {
    insert(std::move(value));
    return true;
  }
  bool open(Value container) {
    if (open_.size() >= max_depth) {
      error = "nesting deeper than " + std::to_string(max_depth) + " levels";
      return false;
    }
    open_.push_back(insert(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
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
  TreeBuilder builder;
  try {
    if (nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                  /*strict=*/true)) {
      return std::move(builder.root);
    }
  } catch (const std::exception& e) {
    builder.error = exception_text(e);
  }
  return std::unexpected(builder.error.empty() ? std::string("invalid JSON") : builder.error);
}

std::expected<std::string, std::string> write_pretty(const Value& value) {
  try {
    return to_nlohmann(value).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return std::unexpected(exception_text(e));
  }
}

}  // namespace kestrin_common::json
