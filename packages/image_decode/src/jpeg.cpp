// JPEG through libjpeg-turbo, whose errors long-jump back to the step that ran (see read_header).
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

// libjpeg reports an error by a long jump back to the last setjmp. Each step sets its own jump target
// in a frame that holds no C++ object, and works only on the decompressor and on memory its caller
// owns: a jump then skips no destructor and leaves no object half-assigned (the pixel buffer, assigned
// between the jump target and the jump in the same frame, was lost to the error path).
bool read_header(Decompressor& d, Bytes bytes) {
  if (setjmp(d.errors.jump) != 0) return false;
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  return jpeg_read_header(&d.info, TRUE) == JPEG_HEADER_OK;
}

bool start_decompress(Decompressor& d, J_COLOR_SPACE out_color_space) {
  if (setjmp(d.errors.jump) != 0) return false;
  d.info.out_color_space = out_color_space;
  jpeg_start_decompress(&d.info);
  return true;
}

// Reads every row into `pixels` (RGBA), through `cmyk_row` when the image is CMYK.
bool read_rows(Decompressor& d, std::uint8_t* pixels, std::uint8_t* cmyk_row) {
  if (setjmp(d.errors.jump) != 0) return false;
  const std::uint32_t width = d.info.output_width;
  const std::size_t stride = std::size_t{width} * 4;
  while (d.info.output_scanline < d.info.output_height) {
    std::uint8_t* row = pixels + stride * d.info.output_scanline;
    JSAMPROW target = cmyk_row ? cmyk_row : row;
    if (jpeg_read_scanlines(&d.info, &target, 1) != 1) break;
    if (cmyk_row) cmyk_to_rgba(cmyk_row, row, width, d.info.saw_Adobe_marker != 0);
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

}  // namespace

std::expected<ImageSize, DecodeError> jpeg_size(Bytes bytes) {
  Decompressor d;
  if (!read_header(d, bytes)) return std::unexpected(DecodeError::Corrupt);
  return ImageSize{d.info.image_width, d.info.image_height};
}

std::expected<Image, DecodeError> jpeg_decode(Bytes bytes, const Limits& limits) {
  Decompressor d;
  if (!read_header(d, bytes)) return std::unexpected(DecodeError::Corrupt);
  const ImageSize size{d.info.image_width, d.info.image_height};
  if (auto ok = check_limits(size, limits); !ok) return std::unexpected(ok.error());

  const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  if (!start_decompress(d, cmyk ? JCS_CMYK : JCS_EXT_RGBA)) return std::unexpected(DecodeError::Corrupt);
  if (d.info.output_width != size.width || d.info.output_height != size.height) {
    return std::unexpected(DecodeError::Corrupt);
  }
  Image out = blank_image(size);
  std::vector<std::uint8_t> cmyk_row(cmyk ? std::size_t{size.width} * 4 : 0);
  if (!read_rows(d, out.rgba.data(), cmyk ? cmyk_row.data() : nullptr)) return std::unexpected(DecodeError::Corrupt);
  return out;
}

}  // namespace image_decode::detail
