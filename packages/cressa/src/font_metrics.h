#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cressa/keyword.h"

namespace cressa {

// The generic font families a font query knows; None for a generic keyword the text side has
// no family for (math, ui-rounded).
enum class GenericFamily : std::uint8_t { None, Serif, SansSerif, Monospace, Cursive, Fantasy, SystemUi };

// The generic family of a generic-family keyword (ui-serif and the like map to their plain kind).
[[nodiscard]] GenericFamily generic_family_of(Keyword k);
[[nodiscard]] std::string_view generic_family_name(GenericFamily g);

// One entry of a font-family list: a generic family or a family name.
struct FontFamily {
  bool generic = false;
  GenericFamily generic_family = GenericFamily::SansSerif;  // when generic
  std::string name;                                         // when named

  friend bool operator==(const FontFamily&, const FontFamily&) = default;
};

struct FontVariation {
  std::uint32_t tag = 0;  // four-byte OpenType tag, first character in the high byte
  float value = 0;
  friend bool operator==(const FontVariation&, const FontVariation&) = default;
};

// The computed font of an element as a metrics query sees it. Weight and stretch are in 1/64
// units (weight 400 is 25600, stretch 100% is 6400); style is 0 for normal, 0x6400 for italic,
// otherwise an oblique angle in 1/256 degrees.
struct FontQuery {
  std::vector<FontFamily> families;
  std::int32_t weight_x64 = 400 * 64;
  std::int32_t stretch_x64 = 100 * 64;
  std::int32_t style_x256 = 0;
  std::vector<FontVariation> variations;
};

// Metrics of the first available font at a size, in CSS px (absent where the font has none).
struct FontMetrics {
  std::optional<float> x_height;
  std::optional<float> zero_advance_measure;  // advance of "0", for ch
  std::optional<float> cap_height;
  std::optional<float> ic_width;  // advance of U+6C34, for ic
  float ascent = 0;
  std::optional<float> script_percent_scale_down;
  std::optional<float> script_script_percent_scale_down;
};

// Answers font questions for font-relative units; the document implements it over its fonts.
// Calls may come from several threads at once.
class FontMetricsProvider {
 public:
  virtual ~FontMetricsProvider() = default;
  [[nodiscard]] virtual FontMetrics query_font_metrics(const FontQuery& font, float size_px) const = 0;
  // Default font size for a generic family (CSS Fonts: 13px for monospace, 16px otherwise).
  [[nodiscard]] virtual float base_size_for_generic(GenericFamily generic) const = 0;
};

}  // namespace cressa
