#pragma once
// The per-format decoders behind decode() and read_size(). Each checks the limits against the header
// before allocating the pixels.

#include "image_decode/image.h"

namespace image_decode::detail {

using Bytes = std::span<const std::uint8_t>;

[[nodiscard]] std::expected<ImageSize, DecodeError> png_size(Bytes bytes);
[[nodiscard]] std::expected<Image, DecodeError> png_decode(Bytes bytes, const Limits& limits);
[[nodiscard]] std::expected<ImageSize, DecodeError> jpeg_size(Bytes bytes);
[[nodiscard]] std::expected<Image, DecodeError> jpeg_decode(Bytes bytes, const Limits& limits);
[[nodiscard]] std::expected<ImageSize, DecodeError> webp_size(Bytes bytes);
[[nodiscard]] std::expected<Image, DecodeError> webp_decode(Bytes bytes, const Limits& limits);
[[nodiscard]] std::expected<ImageSize, DecodeError> gif_size(Bytes bytes);
[[nodiscard]] std::expected<Image, DecodeError> gif_decode(Bytes bytes, const Limits& limits);

// TooLarge when the size breaks the limits; an empty image is Corrupt.
[[nodiscard]] std::expected<void, DecodeError> check_limits(ImageSize size, const Limits& limits);

// A zeroed RGBA buffer for an image of the given (already checked) size.
[[nodiscard]] Image blank_image(ImageSize size);

}  // namespace image_decode::detail
