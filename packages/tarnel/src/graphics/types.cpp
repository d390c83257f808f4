/*
 * Reads sizes out of buffer sources and turns shader errors into text, including the check for NUL
 * characters in text.
 */
#include "tarnel/graphics/types.h"


namespace tarnel::graphics {

std::size_t BufferSource::size() const {
  // Both alternatives name their fields alike, so one generic lambda serves data and empty
  // sources.
  return std::visit([](const auto& source) { return source.size; }, data);
}

std::size_t BufferSource::element_size() const {
  return std::visit([](const auto& source) { return source.element_size; }, data);
}

std::string_view to_string(ShaderType type) {
  return type == ShaderType::Vertex ? "Vertex" : "Fragment";
}

std::string to_string(const ShaderError& error) {
  switch (error.kind) {
    case ShaderError::Kind::CompilationError:
      return std::string(to_string(error.shader_type)) + " shader error:\n" + error.message;
    case ShaderError::Kind::LinkError:
      return "Link shader error:\n" + error.message;
    case ShaderError::Kind::FFINulError:
      return "nul byte found in provided data at position: " + std::to_string(error.nul_position);
  }
  // Reached only if the kind holds a value outside the enumeration.
  return {};
}

// Reports the first NUL, counted from 0: in "ab", NUL, "c" the position is 2.
std::optional<ShaderError> find_nul(std::string_view text) {
  const std::size_t position = text.find('\0');
  if (position == std::string_view::npos) return std::nullopt;
  return ShaderError::nul(position, std::string(text));
}

}  // namespace tarnel::graphics
