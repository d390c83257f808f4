/*
 * Maps parsed JSON values to C++ records and back, driven by a RecordInfo table that gives each
 * field's key, presence, and read and write functions. read_record matches an object by key or an
 * array by position and hands each value to its field's read function; the Codec functions read
 * basic types and sets of strings. The first failure ends the read and travels outwards as a
 * ReadError, each enclosing level putting its part in front of the location. Fields read before a
 * failure stay written, so a record is complete only after success.
 */
#include "kestrin_common/json_record.h"

#include <cstdio>
#include <limits>
#include <unordered_set>

#include "kestrin_common/utf8.h"

namespace kestrin_common::json {

namespace {

constexpr std::size_t shown_text_bytes = 64;

std::string quoted_text(std::string_view text) {
  const bool shortened = text.size() > shown_text_bytes;
  if (shortened) text = text.substr(0, utf8_prefix_bytes(text, shown_text_bytes));
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += shortened ? "...\"" : "\"";
  return out;
}

ReadError error(std::string message) { return ReadError{std::move(message), {}}; }

// A number written as an integer that did not fit 64 bits arrives as a floating-point value.
bool has_integer_syntax(std::string_view text) {
  return text.find_first_of(".eE") == std::string_view::npos;
}

// Tells a number out of range from a value of the wrong kind: for a u32, -1 and 5000000000 fail as
// integers out of range, while 1.0 fails as an invalid type. out is set only on success.
ReadResult read_unsigned(const Value& value, std::uint64_t max, std::string_view type, std::uint64_t& out) {
  const auto out_of_range = [&](std::string_view number) {
    return std::unexpected(error("invalid value: integer `" + std::string(number) + "`, expected " + std::string(type)));
  };
  if (const auto* number = value.get_if<std::uint64_t>()) {
    if (*number > max) return out_of_range(std::to_string(*number));
    out = *number;
    return {};
  }
  if (const auto* negative = value.get_if<std::int64_t>()) return out_of_range(std::to_string(*negative));
  // 18446744073709551616, one above the largest u64, is reported here as an integer; 1e3 has an
  // exponent and falls through to the type error.
  if (const auto* floating = value.get_if<Float>(); floating && has_integer_syntax(floating->text)) {
    return out_of_range(floating->text);
  }
  return std::unexpected(invalid_type(value, type));
}

// The first key of an object that appears twice, if any.
const std::string* repeated_key(const Object& object) {
  // For up to 16 members the pairwise search needs at most 120 comparisons and no allocation;
  // beyond that a hash set keeps the cost from growing with the square of the size.
  if (object.size() <= 16) {
    for (std::size_t i = 1; i < object.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (object[i].key == object[j].key) return &object[i].key;
      }
    }
    return nullptr;
  }
  // The views point into the object's own keys, which outlive the set.
  std::unordered_set<std::string_view> seen;
  seen.reserve(object.size());
  for (const auto& member : object) {
    if (!seen.insert(member.key).second) return &member.key;
  }
  return nullptr;
}

// Besides the field, index gives its position in the table, which the caller uses to mark the
// field as seen.
const FieldInfo* find_field(const RecordInfo& info, std::string_view key, std::size_t& index) {
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    if (info.fields[i].key == key) {
      index = i;
      return &info.fields[i];
    }
  }
  return nullptr;
}

ReadResult read_object_record(const Object& object, const RecordInfo& info, void* record) {
  // Done before any field is read, so a repeated key fails even when no field has that name, and
  // the record is still untouched.
  if (const auto* key = repeated_key(object)) return std::unexpected(error("duplicate field `" + *key + "`"));
  std::vector<bool> seen(info.fields.size(), false);
  for (const auto& member : object) {
    std::size_t index = 0;
    const auto* field = find_field(info, member.key, index);
    // An unknown key is not an error, and its value is not looked at.
    if (!field) continue;
    seen[index] = true;
    if (auto result = field->read(member.value, record); !result) {
      return std::unexpected(std::move(result.error().within(field->key)));
    }
  }
  // An absent field that is not required keeps whatever the record held before the call.
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    if (!seen[i] && info.fields[i].presence == Presence::Required) {
      return std::unexpected(error("missing field `" + std::string(info.fields[i].key) + "`"));
    }
  }
  return {};
}

// Elements go to fields in table order, and only fields that are not required may be missing at
// the end. With three fields of which the last is optional, two elements pass, while one or four
// fail with the length message.
ReadResult read_positional_record(const Array& array, const RecordInfo& info, void* record) {
  const auto wrong_length = [&] {
    return std::unexpected(error("invalid length " + std::to_string(array.size()) + ", expected struct " +
                                 std::string(info.name) + " with " + std::to_string(info.fields.size()) +
                                 " elements"));
  };
  if (array.size() > info.fields.size()) return wrong_length();
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    const auto& field = info.fields[i];
    if (i >= array.size()) {
      if (field.presence == Presence::Required) return wrong_length();
      continue;
    }
    if (auto result = field.read(array[i], record); !result) {
      return std::unexpected(std::move(result.error().within(field.key)));
    }
  }
  return {};
}

}  // namespace

std::string ReadError::text() const { return location.empty() ? message : message + " at " + location; }

// Called from the innermost level outwards. A dot is added only before a key: "name" within
// "items" becomes "items.name", but "[2]" within "items" becomes "items[2]".
ReadError& ReadError::within(std::string_view key) {
  if (location.empty() || location.front() == '[') {
    location.insert(0, key);
  } else {
    location.insert(0, std::string(key) + ".");
  }
  return *this;
}

// The same rule for an array element: "name" within index 2 becomes "[2].name", and "[0]" becomes
// "[2][0]".
ReadError& ReadError::within(std::size_t index) {
  location.insert(0, "[" + std::to_string(index) + "]" + (location.empty() || location.front() == '[' ? "" : "."));
  return *this;
}

std::string describe(const Value& value) {
  struct Describe {
    std::string operator()(std::nullptr_t) const { return "null"; }
    std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
    std::string operator()(std::int64_t n) const { return "integer `" + std::to_string(n) + "`"; }
    std::string operator()(std::uint64_t n) const { return "integer `" + std::to_string(n) + "`"; }
    // Uses the text as written, since the value may have lost digits or be infinite, as for 1e400.
    std::string operator()(const Float& f) const { return "floating point `" + f.text + "`"; }
    std::string operator()(const std::string& s) const { return "string " + quoted_text(s); }
    std::string operator()(const Array&) const { return "sequence"; }
    std::string operator()(const Object&) const { return "map"; }
  };
  return std::visit(Describe{}, value.data());
}

ReadError invalid_type(const Value& value, std::string_view expected) {
  return error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

// record must point to an object of the type that info describes; the void pointer leaves the
// compiler no way to check this.
ReadResult read_record(const Value& value, const RecordInfo& info, void* record) {
  if (const auto* object = value.get_if<Object>()) return read_object_record(*object, info, record);
  if (const auto* array = value.get_if<Array>()) return read_positional_record(*array, info, record);
  return std::unexpected(invalid_type(value, "struct " + std::string(info.name)));
}

// Writes each field in table order, whatever its presence, and always as an object, even if the
// record was read from an array.
Value write_record(const RecordInfo& info, const void* record) {
  Object object;
  object.reserve(info.fields.size());
  for (const auto& field : info.fields) object.push_back(Member{std::string(field.key), field.write(record)});
  return Value(Value::Data(std::move(object)));
}

// A variant may be a plain string or the single key of an object whose value is null, so "a" and
// {"a": null} select the same entry. index is the position in names and is set only on success.
ReadResult read_enum(const Value& value, std::string_view enum_name, std::span<const std::string_view> names,
                     std::size_t& index) {
  const auto lookup = [&](const std::string& variant) -> ReadResult {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == variant) {
        index = i;
        return {};
      }
    }
    std::string expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
      expected += (i == 0 ? "`" : ", `") + std::string(names[i]) + "`";
    }
    return std::unexpected(error("unknown variant " + quoted_text(variant) + ", expected one of " + expected));
  };
  if (const auto* text = value.get_if<std::string>()) return lookup(*text);
  if (const auto* object = value.get_if<Object>()) {
    if (object->size() != 1) return std::unexpected(error("invalid value: map, expected map with a single key"));
    const auto& member = object->front();
    if (!member.value.is_null()) {
      // The key goes into the location, so the message says under which variant the unexpected
      // value stood.
      return std::unexpected(std::move(invalid_type(member.value, "unit variant").within(member.key)));
    }
    return lookup(member.key);
  }
  return std::unexpected(invalid_type(value, "enum " + std::string(enum_name)));
}

ReadResult Codec<bool>::read(const Value& value, bool& out) {
  const auto* b = value.get_if<bool>();
  if (!b) return std::unexpected(invalid_type(value, "a boolean"));
  out = *b;
  return {};
}

ReadResult Codec<std::uint32_t>::read(const Value& value, std::uint32_t& out) {
  // Reading into 64 bits first lets the range check refuse 4294967296, which a direct cast would
  // turn into 0.
  std::uint64_t wide = 0;
  auto result = read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32", wide);
  if (result) out = static_cast<std::uint32_t>(wide);
  return result;
}

ReadResult Codec<std::uint64_t>::read(const Value& value, std::uint64_t& out) {
  return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64", out);
}

ReadResult Codec<std::string>::read(const Value& value, std::string& out) {
  const auto* text = value.get_if<std::string>();
  if (!text) return std::unexpected(invalid_type(value, "a string"));
  out = *text;
  return {};
}

// Repeated strings collapse without an error: ["a", "b", "a"] gives a set of two.
ReadResult Codec<std::set<std::string>>::read(const Value& value, std::set<std::string>& out) {
  const auto* array = value.get_if<Array>();
  if (!array) return std::unexpected(invalid_type(value, "a sequence"));
  // Replaces earlier contents instead of adding to them; if a later element fails, out keeps the
  // strings before it.
  out.clear();
  for (std::size_t i = 0; i < array->size(); ++i) {
    const auto* text = (*array)[i].get_if<std::string>();
    if (!text) return std::unexpected(std::move(invalid_type((*array)[i], "a string").within(i)));
    out.insert(*text);
  }
  return {};
}

Value Codec<std::set<std::string>>::write(const std::set<std::string>& value) {
  Array array;
  array.reserve(value.size());
  // A std::set iterates in sorted order, so equal sets give the same array whatever order they
  // were filled in.
  for (const auto& text : value) array.emplace_back(Value::Data(text));
  return Value(Value::Data(std::move(array)));
}

}  // namespace kestrin_common::json
