/*
 * Turns an attribute value into text according to the kind it holds; the optional result keeps "no
 * text" apart from an empty string.
 */
#include "zembra/attribute.h"

#include <charconv>

namespace zembra {

std::optional<std::string> AttributeValue::to_text() const {
  switch (kind()) {
    case Kind::Text:
      return text();
    case Kind::Float: {
      // Fixed notation can get long: 5e-324 takes 326 characters. 512 are enough for every double,
      // so the conversion cannot run out of room.
      char buffer[512];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, as_float(), std::chars_format::fixed);
      return std::string(buffer, result.ptr);
    }
    case Kind::Int:
      return std::to_string(as_int());
    case Kind::Bool:
      return as_bool() ? "true" : "false";
    case Kind::Listener:
    case Kind::Any:
    case Kind::None:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace zembra
