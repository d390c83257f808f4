/*
 * Picks a decoder for encoded image bytes by their signature, never by a file name, and holds the
 * helpers the decoders share. Both read_size and decode sniff the format first and pass the result
 * or error of the matching detail function through unchanged. The decoders call back into
 * check_limits and then blank_image, in that order, so that a size is vetted before memory is
 * allocated for it.
 */
#include "image_decode/image.h"

#include <cstring>

#include "image_decode/decoders.h"

namespace image_decode {

std::string_view error_text(DecodeError error) {
  switch (error) {
    case DecodeError::UnknownFormat: return "unknown image format";
    case DecodeError::TooLarge: return "image too large";
    case DecodeError::Corrupt: return "corrupt image data";
  }
  return "corrupt image data";
}

namespace {

// The length test comes first, so input shorter than at plus the prefix gives false and memcmp
// never reads past the end.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
  return bytes.size() >= at + prefix.size() && std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (starts_with(bytes, "\xff\xd8\xff")) return ImageFormat::Jpeg;
  // Bytes 4 to 7 hold the RIFF size and are skipped. The match ends at "VP", which the chunk names
  // VP8, VP8L and VP8X share.
  if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBPVP", 8)) return ImageFormat::Webp;
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return ImageFormat::Gif;
  return std::nullopt;
}

std::expected<ImageSize, DecodeError> read_size(std::span<const std::uint8_t> bytes) {
  const auto format = sniff_format(bytes);
  if (!format) return std::unexpected(DecodeError::UnknownFormat);
  switch (*format) {
    case ImageFormat::Png: return detail::png_size(bytes);
    case ImageFormat::Jpeg: return detail::jpeg_size(bytes);
    case ImageFormat::Webp: return detail::webp_size(bytes);
    case ImageFormat::Gif: return detail::gif_size(bytes);
  }
  return std::unexpected(DecodeError::UnknownFormat);
}

std::expected<Image, DecodeError> decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  const auto format = sniff_format(bytes);
  if (!format) return std::unexpected(DecodeError::UnknownFormat);
  switch (*format) {
    case ImageFormat::Png: return detail::png_decode(bytes, limits);
    case ImageFormat::Jpeg: return detail::jpeg_decode(bytes, limits);
    case ImageFormat::Webp: return detail::webp_decode(bytes, limits);
    case ImageFormat::Gif: return detail::gif_decode(bytes, limits);
  }
  return std::unexpected(DecodeError::UnknownFormat);
}

namespace detail {

std::expected<void, DecodeError> check_limits(ImageSize size, const Limits& limits) {
  // An empty side counts as corrupt data, not as a size problem, whatever the limits are.
  if (size.width == 0 || size.height == 0) return std::unexpected(DecodeError::Corrupt);
  if (size.width > limits.max_side || size.height > limits.max_side) return std::unexpected(DecodeError::TooLarge);
  // The product is taken in 64 bits because 100,000 x 100,000 does not fit in 32. With the default
  // limits 8192 x 8192 just passes, while 16384 x 16384 passes the side test and fails here.
  if (std::uint64_t{size.width} * size.height > limits.max_pixels) return std::unexpected(DecodeError::TooLarge);
  return {};
}

Image blank_image(ImageSize size) {
  Image image;
  image.width = size.width;
  image.height = size.height;
  // Zero bytes make every pixel transparent black. Width is widened before multiplying; a 3 x 2
  // image gets 24 bytes.
  image.rgba.assign(std::size_t{size.width} * size.height * 4, 0);
  return image;
}

}  // namespace detail
}  // namespace image_decode
