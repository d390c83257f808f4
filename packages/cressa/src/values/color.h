#pragma once

#include <optional>
#include <string>

namespace cressa {

class TokenStream;

// An sRGB colour with straight alpha, components 0..1, or the keyword currentcolor, which keeps
// its keyword form in computed values of properties other than `color` (CSS Color 4, 4.4).
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  bool current_color = false;

  [[nodiscard]] static Color rgba(float r, float g, float b, float a = 1) { return {r, g, b, a, false}; }
  [[nodiscard]] static Color rgba8(int r, int g, int b, float a = 1) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a, false};
  }
  [[nodiscard]] static Color current() { return {0, 0, 0, 0, true}; }
  [[nodiscard]] static Color transparent() { return {}; }
  // The colour with currentcolor replaced by `current`.
  [[nodiscard]] Color resolve(const Color& current) const { return current_color ? current : *this; }
  [[nodiscard]] bool is_transparent_black() const {
    return !current_color && r == 0 && g == 0 && b == 0 && a == 0;
  }

  friend bool operator==(const Color&, const Color&) = default;
};

// <color>: named colours, transparent, currentcolor, hex (3, 4, 6, 8 digits), rgb()/rgba(),
// hsl()/hsla() in the legacy and the space-separated forms.
[[nodiscard]] std::optional<Color> parse_color(TokenStream& s);
// A hex colour written without "#" (the digits of a hash token).
[[nodiscard]] std::optional<Color> parse_hex_digits(std::string_view digits);
[[nodiscard]] Color interpolate(const Color& a, const Color& b, float p);
void serialize(std::string& out, const Color& c);

}  // namespace cressa
