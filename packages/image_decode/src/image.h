#pragma once
// Decoding of the raster formats a document or an SVG can name (PNG, JPEG, WebP, GIF) into RGBA8.
//
// Every decoder reads the image's dimensions first and refuses an image whose pixels would exceed the
// limits before anything the size of the image is allocated, so a hostile header (a 100,000 x 100,000
// PNG) costs nothing. Decoding is thread-safe: no decoder keeps state between calls.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace image_decode {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Webp, Gif };

enum class DecodeError : std::uint8_t {
  // The bytes start like none of the supported formats.
  UnknownFormat,
  // The image is larger than the limits allow.
  TooLarge,
  // The bytes are truncated or not valid for their format.
  Corrupt,
};

// "unknown image format", "image too large", "corrupt image data".
[[nodiscard]] std::string_view error_text(DecodeError error);

struct Limits {
  // Neither side may be longer than this many pixels.
  std::uint32_t max_side = 16384;
  // width x height may not exceed this (64 Mi pixels, 256 MiB of RGBA).
  std::uint64_t max_pixels = 64ull * 1024 * 1024;
};

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// A decoded image: rows top to bottom, 4 bytes per pixel in the order red, green, blue, alpha, with
// straight (not premultiplied) alpha in sRGB. An animated GIF gives its first frame.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The format the bytes announce by their signature, if any.
[[nodiscard]] std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> bytes);

// The dimensions in the image's header, without decoding its pixels.
[[nodiscard]] std::expected<ImageSize, DecodeError> read_size(std::span<const std::uint8_t> bytes);

// Decodes the whole image.
[[nodiscard]] std::expected<Image, DecodeError> decode(std::span<const std::uint8_t> bytes,
                                                       const Limits& limits = {});

}  // namespace image_decode
