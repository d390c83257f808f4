#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cressa/font_metrics.h"
#include "cressa/value.h"

namespace cressa {

class TokenStream;

struct FontFamilyList {
  std::vector<FontFamily> families;
};
struct FontVariationList {
  std::vector<FontVariation> settings;
};

[[nodiscard]] std::optional<FontFamilyList> parse_font_family_list(TokenStream& s);
// font-variation-settings: normal or a comma list of "tag" number.
[[nodiscard]] std::optional<Value> parse_font_variation_settings(TokenStream& s);
// font-weight: normal | bold | bolder | lighter | <number [1,1000]>.
[[nodiscard]] std::optional<Value> parse_font_weight(TokenStream& s);
// font-style: normal | italic | oblique <angle [-90deg,90deg]>?
[[nodiscard]] std::optional<Value> parse_font_style(TokenStream& s);
// font-stretch: normal | <percentage [0,∞]> | the condensed and expanded keywords.
[[nodiscard]] std::optional<Value> parse_font_stretch(TokenStream& s);
[[nodiscard]] std::optional<float> stretch_keyword_percent(Keyword k);
// font-size: the absolute and relative size keywords or a non-negative length-percentage.
[[nodiscard]] std::optional<Value> parse_font_size(TokenStream& s);
// The px size of an absolute-size keyword for a medium of `medium` px (CSS Fonts 4, 2.5).
[[nodiscard]] std::optional<float> absolute_size_px(Keyword k, float medium);
// bolder and lighter relative to an inherited weight (CSS Fonts 4, 2.2.1).
[[nodiscard]] float bolder_weight(float parent);
[[nodiscard]] float lighter_weight(float parent);

// Family names as identifiers where they read back as the same name, else as strings; variation
// settings as "tag" value pairs (normal for none).
void serialize(std::string& out, const FontFamilyList& list);
void serialize(std::string& out, const FontVariationList& list);

}  // namespace cressa
