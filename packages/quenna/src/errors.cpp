#include "quenna/errors.h"

namespace quenna::errors {

namespace {

std::string_view kind_name(QuennaError::Kind kind) {
  switch (kind) {
    case QuennaError::Kind::Texture: return "Texture";
    case QuennaError::Kind::Shader: return "Shader";
    case QuennaError::Kind::Font: return "Font";
  }
  return "Texture";
}

// The text quoted the way a debug form shows a string: quotes, backslashes and line breaks escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string to_string(const QuennaError& error) {
  return std::string(kind_name(error.kind)) + "(" + quoted(error.text) + ")";
}

}  // namespace quenna::errors
