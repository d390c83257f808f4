// Arbitrary bytes as an image: format sniffing, the header size reader and each decoder (PNG, JPEG,
// WebP, GIF) under small limits, so that refusals by size are reached too. A decoded image has the
// size its header announced and exactly four bytes per pixel.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image_decode/image.h"
#include "kestrin_common/fatal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace image_decode;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)sniff_format(bytes);
  const auto header = read_size(bytes);
  const Limits limits{.max_side = 2048, .max_pixels = 1u << 20};
  const auto image = decode(bytes, limits);
  if (!image) {
    (void)error_text(image.error());
    return 0;
  }
  if (image->width == 0 || image->height == 0 || image->width > limits.max_side || image->height > limits.max_side ||
      std::uint64_t{image->width} * image->height > limits.max_pixels) {
    kestrin_common::fatal("a decoded image breaks the limits");
  }
  if (image->rgba.size() != std::size_t{image->width} * image->height * 4) {
    kestrin_common::fatal("a decoded image's pixels do not fill it");
  }
  if (!header || header->width != image->width || header->height != image->height) {
    kestrin_common::fatal("a decoded image's size differs from its header's");
  }
  return 0;
}
