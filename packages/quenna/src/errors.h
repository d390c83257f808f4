#pragma once

// The vector renderer's error values.

#include <cstdint>
#include <expected>
#include <string>

namespace quenna::errors {

struct QuennaError {
  enum class Kind : std::uint8_t { Texture, Shader, Font };
  Kind kind = Kind::Texture;
  std::string text;

  [[nodiscard]] static QuennaError texture(std::string text) { return {Kind::Texture, std::move(text)}; }
  [[nodiscard]] static QuennaError shader(std::string text) { return {Kind::Shader, std::move(text)}; }
  [[nodiscard]] static QuennaError font(std::string text) { return {Kind::Font, std::move(text)}; }
  friend bool operator==(const QuennaError&, const QuennaError&) = default;
};

// The debug form: the variant name and the text in parentheses and double quotes, for example
// Font("Glyph too large for atlas").
[[nodiscard]] std::string to_string(const QuennaError& error);

template <class T = void>
using Result = std::expected<T, QuennaError>;

}  // namespace quenna::errors
