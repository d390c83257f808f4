// JPEG through libjpeg-turbo. Its errors long-jump back to the decoder; everything with a destructor
// is created before the jump target so no destructor is skipped.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "image_decode/decoders.h"

namespace image_decode::detail {
namespace {

struct ErrorManager {
  jpeg_error_mgr base{};
  std::jmp_buf jump{};
};

[[noreturn]] void on_error(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(errors->jump, 1);
}

// Corrupt-data warnings are not printed; libjpeg goes on and fills what is missing.
void on_message(j_common_ptr) {}

struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  Decompressor() {
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    errors.base.output_message = on_message;
  }
  ~Decompressor() { jpeg_destroy_decompress(&info); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

void cmyk_to_rgba(const std::uint8_t* cmyk, std::uint8_t* rgba, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x) {
    unsigned c = cmyk[x * 4], m = cmyk[x * 4 + 1], y = cmyk[x * 4 + 2], k = cmyk[x * 4 + 3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    rgba[x * 4] = static_cast<std::uint8_t>(c * k / 255);
    rgba[x * 4 + 1] = static_cast<std::uint8_t>(m * k / 255);
    rgba[x * 4 + 2] = static_cast<std::uint8_t>(y * k / 255);
    rgba[x * 4 + 3] = 255;
  }
}

}  // namespace

std::expected<ImageSize, DecodeError> jpeg_size(Bytes bytes) {
  Decompressor d;
  if (setjmp(d.errors.jump) != 0) return std::unexpected(DecodeError::Corrupt);
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return std::unexpected(DecodeError::Corrupt);
  return ImageSize{d.info.image_width, d.info.image_height};
}

std::expected<Image, DecodeError> jpeg_decode(Bytes bytes, const Limits& limits) {
  Decompressor d;
  Image out;
  std::vector<std::uint8_t> cmyk_row;
  if (setjmp(d.errors.jump) != 0) return std::unexpected(DecodeError::Corrupt);
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return std::unexpected(DecodeError::Corrupt);
  const ImageSize size{d.info.image_width, d.info.image_height};
  if (auto ok = check_limits(size, limits); !ok) return std::unexpected(ok.error());

  const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&d.info);
  out = blank_image(size);
  if (cmyk) cmyk_row.resize(std::size_t{size.width} * 4);
  const std::size_t stride = std::size_t{size.width} * 4;
  while (d.info.output_scanline < d.info.output_height) {
    std::uint8_t* row = out.rgba.data() + stride * d.info.output_scanline;
    JSAMPROW target = cmyk ? cmyk_row.data() : row;
    if (jpeg_read_scanlines(&d.info, &target, 1) != 1) break;
    if (cmyk) cmyk_to_rgba(cmyk_row.data(), row, size.width, d.info.saw_Adobe_marker != 0);
  }
  jpeg_finish_decompress(&d.info);
  return out;
}

}  // namespace image_decode::detail
