/*
 * Reads WebP through libwebp's one-call functions, which leave no decoder state to release.
 * Decoding takes its dimensions from webp_size, so both entry points judge a header alike.
 */
#include <webp/decode.h>

#include "image_decode/decoders.h"

namespace image_decode::detail {

std::expected<ImageSize, DecodeError> webp_size(Bytes bytes) {
  int width = 0;
  int height = 0;
  // The sign test must precede the casts below, which would turn a negative side into a huge
  // unsigned one.
  if (WebPGetInfo(bytes.data(), bytes.size(), &width, &height) == 0 || width <= 0 || height <= 0) {
    return std::unexpected(DecodeError::Corrupt);
  }
  return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

std::expected<Image, DecodeError> webp_decode(Bytes bytes, const Limits& limits) {
  const auto size = webp_size(bytes);
  if (!size) return std::unexpected(size.error());
  if (auto ok = check_limits(*size, limits); !ok) return std::unexpected(ok.error());
  Image out = blank_image(*size);
  const int stride = static_cast<int>(size->width * 4);
  // The buffer's size goes along so that libwebp can refuse to write beyond it; on failure the
  // partly filled image is dropped.
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.rgba.data(), out.rgba.size(), stride) == nullptr) {
    return std::unexpected(DecodeError::Corrupt);
  }
  return out;
}

}  // namespace image_decode::detail
