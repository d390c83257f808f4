#include "kestrin_browser/media/builtin_assets.h"

#include <cstddef>
#include <cstdint>

// Generated at build time from browser/assets.
namespace kestrin_browser::media::embedded {
// Each size is a symbol of its own because an extern array of unknown bound has no sizeof here.
extern const std::uint8_t tuvik_wave_png_data[];
extern const std::size_t tuvik_wave_png_size;
extern const std::uint8_t star_outline_svg_data[];
extern const std::size_t star_outline_svg_size;
extern const std::uint8_t star_filled_svg_data[];
extern const std::size_t star_filled_svg_size;
extern const std::uint8_t arrow_left_svg_data[];
extern const std::size_t arrow_left_svg_size;
extern const std::uint8_t refresh_cw_svg_data[];
extern const std::size_t refresh_cw_svg_size;
}  // namespace kestrin_browser::media::embedded

namespace kestrin_browser::media {
namespace {

// Both lists take the strip from here, so its URL is the same in each. Early decodes are looked up
// by that URL, and a different spelling would find none.
BuiltinAsset mascot_strip() {
  return {"kestrin://assets/tuvik-wave.png", {embedded::tuvik_wave_png_data, embedded::tuvik_wave_png_size}};
}

}  // namespace

std::vector<BuiltinAsset> builtin_assets() {
  using namespace embedded;
  return {
      mascot_strip(),
      {"kestrin://assets/star-outline.svg", {star_outline_svg_data, star_outline_svg_size}},
      {"kestrin://assets/star-filled.svg", {star_filled_svg_data, star_filled_svg_size}},
      {"kestrin://assets/arrow-left.svg", {arrow_left_svg_data, arrow_left_svg_size}},
      {"kestrin://assets/refresh-cw.svg", {refresh_cw_svg_data, refresh_cw_svg_size}},
  };
}

std::vector<BuiltinAsset> first_frame_raster_assets() { return {mascot_strip()}; }

}  // namespace kestrin_browser::media
