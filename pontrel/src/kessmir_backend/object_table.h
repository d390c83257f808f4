#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>


// The values a guest cannot hold itself, kept by the host under integer ids: texts, byte buffers and
// flat objects of named text fields.
namespace pontrel::kessmir_backend {

struct Inner;

struct JsString {
  std::string text;
};
struct JsBuffer {
  std::vector<std::uint8_t> bytes;
};
struct JsObject {
  std::unordered_map<std::string, std::string> fields;
};
using JsValue = std::variant<JsString, JsBuffer, JsObject>;

// Takes the next id (the counter wraps; an id still in use is replaced).
std::int32_t insert_object(Inner& inner, JsValue value);
// Removes and releases the object; nothing for an id not in the table.
void remove_object(Inner& inner, std::int32_t id);
// A String's text, a Buffer's bytes decoded as UTF-8 (invalid sequences become U+FFFD); nothing for
// an Object or an id not in the table.
[[nodiscard]] std::optional<std::string> js_string(const Inner& inner, std::int32_t id);

// The number texts of object fields.
[[nodiscard]] std::optional<std::uint32_t> parse_field_u32(std::string_view text);
[[nodiscard]] std::optional<float> parse_field_f32(std::string_view text);
[[nodiscard]] std::string format_field_f32(float value);

}  // namespace pontrel::kessmir_backend
