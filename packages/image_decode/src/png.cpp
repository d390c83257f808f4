// PNG through libpng's simplified reader, which expands every colour type and bit depth to RGBA8.
#include <png.h>

#include "image_decode/decoders.h"

namespace image_decode::detail {
namespace {

// Owns what libpng allocates behind image, so every early return in the functions below frees it.
// A copy would free the same state twice, hence the deleted copy operations.
struct PngReader {
  png_image image{};
  PngReader() { image.version = PNG_IMAGE_VERSION; }
  ~PngReader() { png_image_free(&image); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // libpng keeps a pointer to the bytes and does not copy them, so they must outlive the reader.
  bool begin(Bytes bytes) { return png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0; }
};

}  // namespace

std::expected<ImageSize, DecodeError> png_size(Bytes bytes) {
  PngReader reader;
  if (!reader.begin(bytes)) return std::unexpected(DecodeError::Corrupt);
  return ImageSize{reader.image.width, reader.image.height};
}

std::expected<Image, DecodeError> png_decode(Bytes bytes, const Limits& limits) {
  PngReader reader;
  if (!reader.begin(bytes)) return std::unexpected(DecodeError::Corrupt);
  const ImageSize size{reader.image.width, reader.image.height};
  if (auto ok = check_limits(size, limits); !ok) return std::unexpected(ok.error());
  // Must come after begin, which stores the file's own format here, and before the finishing read,
  // which converts to it.
  reader.image.format = PNG_FORMAT_RGBA;
  Image out = blank_image(size);
  // A row stride of 0 means tightly packed rows, matching the buffer from blank_image.
  if (png_image_finish_read(&reader.image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
    return std::unexpected(DecodeError::Corrupt);
  }
  return out;
}

}  // namespace image_decode::detail
