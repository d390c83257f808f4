#include "kestrin_browser/media/builtin_assets.h"

#include <cstddef>
#include <cstdint>

#include "image_decode/image.h"

// Generated at build time from browser/assets.
namespace kestrin_browser::media::embedded {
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

// One buffer for the whole process, so that the decode started ahead and the start page's request
// name the same bytes.
const SharedBytes& mascot_bytes() {
  static const SharedBytes bytes = std::make_shared<const kestrin_common::Bytes>(
      embedded::tuvik_wave_png_data, embedded::tuvik_wave_png_data + embedded::tuvik_wave_png_size);
  return bytes;
}

}  // namespace

void start_builtin_image_decodes() { image_decode::decode_ahead(mascot_bytes()); }

std::vector<BuiltinAsset> builtin_assets() {
  using namespace embedded;
  return {
      {"kestrin://assets/tuvik-wave.png", {tuvik_wave_png_data, tuvik_wave_png_size}, mascot_bytes()},
      {"kestrin://assets/star-outline.svg", {star_outline_svg_data, star_outline_svg_size}, nullptr},
      {"kestrin://assets/star-filled.svg", {star_filled_svg_data, star_filled_svg_size}, nullptr},
      {"kestrin://assets/arrow-left.svg", {arrow_left_svg_data, arrow_left_svg_size}, nullptr},
      {"kestrin://assets/refresh-cw.svg", {refresh_cw_svg_data, refresh_cw_svg_size}, nullptr},
  };
}

}  // namespace kestrin_browser::media
