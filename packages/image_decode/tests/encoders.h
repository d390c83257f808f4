/*
 * Builds small PNG, JPEG, WebP and GIF files in memory from RGBA pixels, or from a fixed pattern
 * for the GIF. Each encoder returns its result as a Bytes vector; where a C library allocates the
 * output itself, the data is copied into the vector and the library's buffer freed before
 * returning.
 */
#pragma once

// Small images encoded with the same libraries' encoders, for the decoder tests and the fuzz seeds.
// Each gives an empty buffer when the encoder refuses.

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace image_decode::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes encode_png(const std::uint8_t* rgba, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng writes nothing and only reports the size needed, which the second
  // call then fills.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr) == 0) return {};
  Bytes out(size);
  if (png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr) == 0) return {};
  // The second call stores the number of bytes really written in size.
  out.resize(size);
  return out;
}

inline Bytes encode_jpeg(const std::uint8_t* rgba, int width, int height, bool progressive = false) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output and may move it as it grows, so buffer and size are final only
  // after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  // Derives its settings from in_color_space, so it must follow that assignment and precede the
  // quality and progression calls, which it would otherwise overwrite.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < height; ++y) {
    // JSAMPROW is not const, but the compressor only reads the row.
    JSAMPROW row = const_cast<std::uint8_t*>(rgba + y * width * 4);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Destroying the compressor does not free the output, so it is copied and then released with
  // free.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

inline Bytes encode_webp(const std::uint8_t* rgba, int width, int height, bool lossless = true) {
  std::uint8_t* output = nullptr;
  // On failure the size is 0 and output is null, which makes an empty vector below.
  const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba, width, height, width * 4, &output)
                                    : WebPEncodeRGBA(rgba, width, height, width * 4, 75, &output);
  Bytes out(output, output + size);
  WebPFree(output);
  return out;
}

// Output callback for giflib, which takes a return value other than length as a write error.
// UserData is the pointer given to EGifOpen.
inline int write_gif_to_vector(GifFileType* file, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(file->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A 4 x 4 GIF with colour 0 red, 1 green, 2 transparent; rows written interlaced when asked.
inline Bytes encode_gif(bool interlaced) {
  Bytes out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, write_gif_to_vector, &error);
  if (!file) return {};
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(file, 4, 4, 2, 0, map);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 2;
  GifByteType extension[4];
  EGifGCBToExtension(&gcb, extension);
  // The extension applies to the image that follows, so it must be written before the image
  // descriptor.
  EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, extension);
  EGifPutImageDesc(file, 0, 0, 4, 4, interlaced, nullptr);
  // Row y holds colour index y % 3 (red, green, transparent, red).
  const int order_plain[] = {0, 1, 2, 3};
  const int order_interlaced[] = {0, 2, 1, 3};  // passes: row 0; (none from 4); row 2; rows 1, 3
  for (int i = 0; i < 4; ++i) {
    const int y = interlaced ? order_interlaced[i] : order_plain[i];
    GifPixelType line[4];
    // One index fills the whole row; row 3 wraps to index 0.
    std::memset(line, y % 3, sizeof line);
    EGifPutLine(file, line, 4);
  }
  // Closing writes the GIF trailer, so out is complete only after this call. The screen descriptor
  // took its own copy of the map, which leaves this one to be freed here.
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return out;
}

}  // namespace image_decode::testing
