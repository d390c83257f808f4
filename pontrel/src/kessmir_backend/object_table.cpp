#include "pontrel/kessmir_backend/object_table.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "kestrin_common/ascii.h"
#include "kestrin_common/utf8.h"
#include "pontrel/kessmir_backend/guest_memory.h"
#include "pontrel/kessmir_backend/import_tables.h"
#include "pontrel/kessmir_backend/shared.h"

namespace pontrel::kessmir_backend {

namespace {

// -2: not an Object, or no such field.
constexpr std::int32_t no_field = -2;

JsValue* find(Inner& inner, std::int32_t id) {
  const auto found = inner.objects.find(id);
  return found == inner.objects.end() ? nullptr : &found->second;
}
const JsValue* find(const Inner& inner, std::int32_t id) {
  const auto found = inner.objects.find(id);
  return found == inner.objects.end() ? nullptr : &found->second;
}

// A String's text or a Buffer's bytes, unchanged.
std::optional<std::span<const std::uint8_t>> raw_bytes(const Inner& inner, std::int32_t id) {
  const JsValue* value = find(inner, id);
  if (!value) return std::nullopt;
  if (const auto* s = std::get_if<JsString>(value)) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s->text.data()), s->text.size());
  }
  if (const auto* b = std::get_if<JsBuffer>(value)) return std::span<const std::uint8_t>(b->bytes);
  return std::nullopt;
}

// The field value of an Object, looked up after the name span has been read.
const std::string* find_field(Shared& shared, std::int32_t id, std::uint32_t name_ptr, std::uint32_t name_len) {
  const auto name = read_string(shared, name_ptr, name_len);
  if (!name) return nullptr;
  const JsValue* value = find(shared.inner, id);
  const auto* object = value ? std::get_if<JsObject>(value) : nullptr;
  if (!object) return nullptr;
  const auto field = object->fields.find(*name);
  return field == object->fields.end() ? nullptr : &field->second;
}

void set_field(Shared& shared, std::int32_t id, std::uint32_t name_ptr, std::uint32_t name_len,
               std::optional<std::string> text) {
  const auto name = read_string(shared, name_ptr, name_len);
  if (!name || !text) return;
  JsValue* value = find(shared.inner, id);
  if (auto* object = value ? std::get_if<JsObject>(value) : nullptr) object->fields[*name] = std::move(*text);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal floating-point number: digits with an optional point (a digit on at least one side) and
// an optional exponent, without sign (the caller removed it).
bool is_decimal_number(std::string_view text) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exponent_start) return false;
  }
  return i == text.size();
}

// --- the imports ---

std::int32_t js_create_string(Shared& shared, std::uint32_t ptr, std::uint32_t len) {
  // A span outside the memory gives an empty String, so the guest still receives a valid id.
  return insert_object(shared.inner, JsString{read_string(shared, ptr, len).value_or("")});
}

std::int32_t js_create_buffer(Shared& shared, std::uint32_t ptr, std::uint32_t len) {
  return insert_object(shared.inner, JsBuffer{read_bytes_checked(shared, ptr, len).value_or(std::vector<std::uint8_t>{})});
}

std::int32_t js_create_object(Shared& shared) { return insert_object(shared.inner, JsObject{}); }

std::int32_t js_string_length(Shared& shared, std::int32_t id) {
  const auto text = js_string(shared.inner, id);
  return text ? static_cast<std::int32_t>(text->size()) : 0;
}

std::int32_t js_buf_length(Shared& shared, std::int32_t id) {
  const auto bytes = raw_bytes(shared.inner, id);
  return bytes ? static_cast<std::int32_t>(bytes->size()) : 0;
}

void js_unwrap_to_str(Shared& shared, std::int32_t id, std::uint32_t ptr, std::uint32_t cap) {
  const auto text = js_string(shared.inner, id);
  if (!text) return;
  write_bytes_to_guest(shared, ptr, cap, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

void js_unwrap_to_buf(Shared& shared, std::int32_t id, std::uint32_t ptr, std::uint32_t cap) {
  const auto bytes = raw_bytes(shared.inner, id);
  if (!bytes) return;
  write_bytes_to_guest(shared, ptr, cap, *bytes);
}

std::int32_t js_have_field(Shared& shared, std::int32_t id, std::uint32_t name_ptr, std::uint32_t name_len) {
  return find_field(shared, id, name_ptr, name_len) ? 1 : 0;
}

std::int32_t js_field(Shared& shared, std::int32_t id, std::uint32_t name_ptr, std::uint32_t name_len) {
  const std::string* field = find_field(shared, id, name_ptr, name_len);
  if (!field) return no_field;
  return insert_object(shared.inner, JsString{*field});
}

float js_field_f32(Shared& shared, std::int32_t id, std::uint32_t name_ptr, std::uint32_t name_len) {
  const std::string* field = find_field(shared, id, name_ptr, name_len);
  return field ? parse_field_f32(*field).value_or(0.0f) : 0.0f;
}

std::uint32_t js_field_u32(Shared& shared, std::int32_t id, std::uint32_t name_ptr, std::uint32_t name_len) {
  const std::string* field = find_field(shared, id, name_ptr, name_len);
  return field ? parse_field_u32(*field).value_or(0) : 0;
}

void js_set_field_string(Shared& shared, std::int32_t id, std::uint32_t name_ptr, std::uint32_t name_len,
                         std::uint32_t value_ptr, std::uint32_t value_len) {
  set_field(shared, id, name_ptr, name_len, read_string(shared, value_ptr, value_len));
}

void js_set_field_f32(Shared& shared, std::int32_t id, std::uint32_t name_ptr, std::uint32_t name_len, float value) {
  set_field(shared, id, name_ptr, name_len, format_field_f32(value));
}

void js_set_field_u32(Shared& shared, std::int32_t id, std::uint32_t name_ptr, std::uint32_t name_len,
                      std::uint32_t value) {
  set_field(shared, id, name_ptr, name_len, std::to_string(value));
}

void js_free_object(Shared& shared, std::int32_t id) { remove_object(shared.inner, id); }

constexpr HostImport object_import_table[] = {
    host_import<&js_create_string>("js_create_string"),
    host_import<&js_create_buffer>("js_create_buffer"),
    host_import<&js_create_object>("js_create_object"),
    host_import<&js_string_length>("js_string_length"),
    host_import<&js_buf_length>("js_buf_length"),
    host_import<&js_unwrap_to_str>("js_unwrap_to_str"),
    host_import<&js_unwrap_to_buf>("js_unwrap_to_buf"),
    host_import<&js_have_field>("js_have_field"),
    host_import<&js_field>("js_field"),
    host_import<&js_field_f32>("js_field_f32"),
    host_import<&js_field_u32>("js_field_u32"),
    host_import<&js_set_field_string>("js_set_field_string"),
    host_import<&js_set_field_f32>("js_set_field_f32"),
    host_import<&js_set_field_u32>("js_set_field_u32"),
    host_import<&js_free_object>("js_free_object"),
};

}  // namespace

std::int32_t insert_object(Inner& inner, JsValue value) {
  const auto id = static_cast<std::int32_t>(inner.next_object_id++);
  inner.objects.insert_or_assign(id, std::move(value));
  return id;
}

void remove_object(Inner& inner, std::int32_t id) { inner.objects.erase(id); }

std::optional<std::string> js_string(const Inner& inner, std::int32_t id) {
  const JsValue* value = find(inner, id);
  if (!value) return std::nullopt;
  if (const auto* s = std::get_if<JsString>(value)) return s->text;
  if (const auto* b = std::get_if<JsBuffer>(value)) {
    return kestrin_common::utf8_lossy(std::string_view(reinterpret_cast<const char*>(b->bytes.data()), b->bytes.size()));
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_field_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xffffffffu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<float> parse_field_f32(std::string_view text) {
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const float sign = negative ? -1.0f : 1.0f;
  if (kestrin_common::equals_ignore_ascii_case(text, "inf") || kestrin_common::equals_ignore_ascii_case(text, "infinity")) {
    return sign * INFINITY;
  }
  if (kestrin_common::equals_ignore_ascii_case(text, "nan")) return std::copysign(NAN, sign);
  if (!is_decimal_number(text)) return std::nullopt;
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Beyond the float range: infinite; below it: zero.
    const double wide = std::strtod(std::string(text).c_str(), nullptr);
    value = std::abs(wide) >= 1.0 ? INFINITY : 0.0f;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return sign * value;
}

std::string format_field_f32(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The fewest significant digits that read back to the same float, written out in plain decimal
  // notation: 1e20 becomes 1 followed by 20 zeros.
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
  if (error != std::errc()) return "0";
  const std::string_view scientific(text, end);
  const auto e = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), scientific.data() + scientific.size(), exponent);
  const int point = exponent + 1;  // digits before the decimal point
  std::string plain = std::signbit(value) ? "-" : "";
  if (point <= 0) {
    plain += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    plain += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    plain += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return plain;
}

std::span<const HostImport> object_table_imports() { return object_import_table; }

}  // namespace pontrel::kessmir_backend
