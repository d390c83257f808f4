#pragma once

// Strict reading and writing of JSON records, driven by one table of fields per record.
//
// Reading rules shared by every record: keys are matched exactly; keys a record does not define are
// skipped whatever their value; a key given twice is an error; an absent required key is an error
// naming it; a value of the wrong JSON type, or an integer outside an unsigned field's range, is an
// error naming the value. A record may also be written as a JSON array of its field values in table
// order (required fields required there too), and an enumeration as a one-key object whose key is
// the variant and whose value is null.
//
// A record type R is described by specialising JsonRecord<R> with `name` (shown as "struct <name>")
// and `fields`, an array of field<&R::member>("key", Presence) entries. Enumerations specialise
// JsonEnum<E> with `name` and `names`, the JSON strings of the variants 0, 1, ... in order.

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin_common/json_value.h"

namespace kestrin_common::json {

// A reading failure: the message and where in the document it happened ("experiences[3].artifact").
struct ReadError {
  std::string message;
  std::string location;

  // The message, followed by " at <location>" below the top level.
  [[nodiscard]] std::string text() const;
  ReadError& within(std::string_view key);
  ReadError& within(std::size_t index);
};

using ReadResult = std::expected<void, ReadError>;

// A value as messages show it: null, boolean `true`, integer `5`, floating point `1.5`,
// string "x" (long texts shortened), sequence, map.
[[nodiscard]] std::string describe(const Value& value);
[[nodiscard]] ReadError invalid_type(const Value& value, std::string_view expected);

// Codec<T>::read(const Value&, T&) -> ReadResult and Codec<T>::write(const T&) -> Value.
template <class T>
struct Codec;

template <class R>
struct JsonRecord;
template <class E>
struct JsonEnum;

enum class Presence : bool { Optional, Required };

struct FieldInfo {
  std::string_view key;
  Presence presence;
  ReadResult (*read)(const Value& value, void* record);
  Value (*write)(const void* record);
};

struct RecordInfo {
  std::string_view name;
  std::span<const FieldInfo> fields;
};

// Reads an object or positional array into a record whose optional fields already hold their
// defaults.
[[nodiscard]] ReadResult read_record(const Value& value, const RecordInfo& info, void* record);
// An object with every field in table order.
[[nodiscard]] Value write_record(const RecordInfo& info, const void* record);

// Reads a string, or a one-key object with a null value, into the index of one of `names`.
[[nodiscard]] ReadResult read_enum(const Value& value, std::string_view enum_name,
                                   std::span<const std::string_view> names, std::size_t& index);

namespace detail {
template <class>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using Record = R;
  using Type = T;
};
}  // namespace detail

// One row of a record's table: the JSON key, whether it is required, and the member it fills.
template <auto Member>
constexpr FieldInfo field(std::string_view key, Presence presence = Presence::Required) {
  using Record = typename detail::MemberPointer<decltype(Member)>::Record;
  using Type = typename detail::MemberPointer<decltype(Member)>::Type;
  return FieldInfo{
      key,
      presence,
      [](const Value& value, void* record) -> ReadResult {
        return Codec<Type>::read(value, static_cast<Record*>(record)->*Member);
      },
      [](const void* record) -> Value { return Codec<Type>::write(static_cast<const Record*>(record)->*Member); },
  };
}

template <class T>
concept DescribedRecord = requires {
  { JsonRecord<T>::name } -> std::convertible_to<std::string_view>;
  JsonRecord<T>::fields;
};

template <class T>
concept DescribedEnum = requires {
  { JsonEnum<T>::name } -> std::convertible_to<std::string_view>;
  JsonEnum<T>::names;
};

template <DescribedRecord T>
[[nodiscard]] RecordInfo record_info() {
  return RecordInfo{JsonRecord<T>::name, JsonRecord<T>::fields};
}

template <>
struct Codec<bool> {
  static ReadResult read(const Value& value, bool& out);
  static Value write(bool value) { return Value(Value::Data(value)); }
};

template <>
struct Codec<std::uint32_t> {
  static ReadResult read(const Value& value, std::uint32_t& out);
  static Value write(std::uint32_t value) { return Value(Value::Data(std::uint64_t{value})); }
};

template <>
struct Codec<std::uint64_t> {
  static ReadResult read(const Value& value, std::uint64_t& out);
  static Value write(std::uint64_t value) { return Value(Value::Data(value)); }
};

template <>
struct Codec<std::string> {
  static ReadResult read(const Value& value, std::string& out);
  static Value write(const std::string& value) { return Value(Value::Data(value)); }
};

// A sorted set of texts: repeated values of the array collapse; written in sorted order.
template <>
struct Codec<std::set<std::string>> {
  static ReadResult read(const Value& value, std::set<std::string>& out);
  static Value write(const std::set<std::string>& value);
};

template <class T>
struct Codec<std::vector<T>> {
  static ReadResult read(const Value& value, std::vector<T>& out) {
    const auto* array = value.get_if<Array>();
    if (!array) return std::unexpected(invalid_type(value, "a sequence"));
    out.clear();
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (auto result = Codec<T>::read((*array)[i], out.emplace_back()); !result) {
        return std::unexpected(std::move(result.error().within(i)));
      }
    }
    return {};
  }
  static Value write(const std::vector<T>& value) {
    Array array;
    array.reserve(value.size());
    for (const auto& item : value) array.push_back(Codec<T>::write(item));
    return Value(Value::Data(std::move(array)));
  }
};

// null is absent; anything else must be a T.
template <class T>
struct Codec<std::optional<T>> {
  static ReadResult read(const Value& value, std::optional<T>& out) {
    if (value.is_null()) {
      out.reset();
      return {};
    }
    return Codec<T>::read(value, out.emplace());
  }
  static Value write(const std::optional<T>& value) { return value ? Codec<T>::write(*value) : Value(); }
};

template <DescribedRecord T>
struct Codec<T> {
  static ReadResult read(const Value& value, T& out) { return read_record(value, record_info<T>(), &out); }
  static Value write(const T& value) { return write_record(record_info<T>(), &value); }
};

template <DescribedEnum T>
struct Codec<T> {
  static ReadResult read(const Value& value, T& out) {
    std::size_t index = 0;
    auto result = read_enum(value, JsonEnum<T>::name, JsonEnum<T>::names, index);
    if (result) out = static_cast<T>(index);
    return result;
  }
  static Value write(T value) {
    return Value(Value::Data(std::string(JsonEnum<T>::names[static_cast<std::size_t>(value)])));
  }
};

// Parses a whole document and reads it as a T (default-constructed first, so optional fields keep
// their defaults). The error is the parser's or the reader's text.
template <class T>
[[nodiscard]] std::expected<T, std::string> read_document(std::string_view text) {
  auto value = parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  T out{};
  if (auto result = Codec<T>::read(*value, out); !result) return std::unexpected(result.error().text());
  return out;
}

// The pretty-printed document of a T.
template <class T>
[[nodiscard]] std::expected<std::string, std::string> write_document(const T& value) {
  return write_pretty(Codec<T>::write(value));
}

}  // namespace kestrin_common::json
