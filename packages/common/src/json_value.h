#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrin_common::json {

struct Member;
class Value;
using Array = std::vector<Value>;
// Members in document order. A parsed object keeps a key given twice, so that record readers can
// refuse it instead of silently keeping one of the two values.
using Object = std::vector<Member>;

// A number that is not a 64-bit JSON integer: its value and its text as written.
struct Float {
  double value = 0;
  std::string text;
};

// One JSON value. Integers are held exactly: non-negative ones as unsigned, negative ones as signed.
class Value {
 public:
  using Data = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, Float, std::string, Array, Object>;

  Value() = default;  // null: the variant's first alternative
  explicit Value(Data data);

  [[nodiscard]] const Data& data() const { return data_; }
  [[nodiscard]] Data& data() { return data_; }

  template <class T>
  [[nodiscard]] const T* get_if() const {
    return std::get_if<T>(&data_);
  }
  template <class T>
  [[nodiscard]] T* get_if() {
    return std::get_if<T>(&data_);
  }
  [[nodiscard]] bool is_null() const { return std::holds_alternative<std::nullptr_t>(data_); }

 private:
  Data data_;
};

struct Member {
  std::string key;
  Value value;
};

// Defined once Member is complete: building the variant needs every alternative's destructor.
inline Value::Value(Data data) : data_(std::move(data)) {}

// Parses one JSON document (RFC 8259) strictly: UTF-8 text, nothing but white space after the value,
// at most 128 levels of nesting. The error text says what is wrong and where.
[[nodiscard]] std::expected<Value, std::string> parse(std::string_view text);

// Pretty-printed JSON: one member or element per line, indented by two spaces per level, "key": value,
// no trailing newline. Fails when a text is not valid UTF-8.
[[nodiscard]] std::expected<std::string, std::string> write_pretty(const Value& value);

}  // namespace kestrin_common::json
