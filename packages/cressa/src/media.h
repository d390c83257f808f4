#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cressa/font_metrics.h"

namespace cressa {

class TokenStream;

enum class ColorScheme : std::uint8_t { Light, Dark };

// What media queries and viewport units are evaluated against.
struct Device {
  std::string media_type = "screen";
  float viewport_width = 0;   // CSS px
  float viewport_height = 0;  // CSS px
  float device_pixel_ratio = 1;
  ColorScheme color_scheme = ColorScheme::Light;
  std::shared_ptr<const FontMetricsProvider> font_metrics;
  float default_font_size = 16;  // px, the initial font size for em in media queries
};

// One media feature test: `name` with a comparison against a value, or a plain boolean test.
struct MediaFeature {
  enum class Name : std::uint8_t { Width, Height, Orientation, PrefersColorScheme, AspectRatio, Resolution, Unknown };
  enum class Op : std::uint8_t { Boolean, Equal, Less, LessEqual, Greater, GreaterEqual };
  Name name = Name::Unknown;
  Op op = Op::Boolean;
  float value = 0;         // px for width and height (em resolved against the default font size)
  std::string keyword;     // orientation and prefers-color-scheme
};

// A media condition tree (and, or, not over features).
struct MediaCondition {
  enum class Kind : std::uint8_t { Feature, And, Or, Not, False };
  Kind kind = Kind::Feature;
  MediaFeature feature;
  std::vector<MediaCondition> children;
};

struct MediaQuery {
  bool negated = false;
  std::string media_type;  // empty or "all" for any
  std::optional<MediaCondition> condition;
};

// A media query list; an empty list matches every device.
struct MediaList {
  std::vector<MediaQuery> queries;
  [[nodiscard]] bool matches(const Device& device) const;
  [[nodiscard]] bool empty() const { return queries.empty(); }
};

[[nodiscard]] MediaList parse_media_list(TokenStream& s);
[[nodiscard]] MediaList parse_media_list_text(std::string_view css);

}  // namespace cressa
