// Images are encoded by the test with the same libraries' encoders, so every case is small and exact.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstring>

#include "image_decode/image.h"

namespace {

using image_decode::DecodeError;
using Bytes = std::vector<std::uint8_t>;

// A 3 x 2 test picture: red, green, blue / white, black, half-transparent grey.
const std::uint8_t kPixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 128};

Bytes encode_png(const std::uint8_t* rgba, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr), 0);
  Bytes out(size);
  EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba, 0, nullptr), 0);
  out.resize(size);
  return out;
}

Bytes encode_jpeg(const std::uint8_t* rgba, int width, int height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < height; ++y) {
    JSAMPROW row = const_cast<std::uint8_t*>(rgba + y * width * 4);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

Bytes encode_webp(const std::uint8_t* rgba, int width, int height) {
  std::uint8_t* output = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba, width, height, width * 4, &output);
  Bytes out(output, output + size);
  WebPFree(output);
  return out;
}

int write_to_vector(GifFileType* file, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(file->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A 4 x 4 GIF with colour 0 red, 1 green, 2 transparent; rows written interlaced when asked.
Bytes encode_gif(bool interlaced) {
  Bytes out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, write_to_vector, &error);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(file, 4, 4, 2, 0, map);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 2;
  GifByteType extension[4];
  EGifGCBToExtension(&gcb, extension);
  EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, extension);
  EGifPutImageDesc(file, 0, 0, 4, 4, interlaced, nullptr);
  // Row y holds colour index y % 3 (red, green, transparent, red).
  const int order_plain[] = {0, 1, 2, 3};
  const int order_interlaced[] = {0, 2, 1, 3};  // passes: row 0; (none from 4); row 2; rows 1, 3
  for (int i = 0; i < 4; ++i) {
    const int y = interlaced ? order_interlaced[i] : order_plain[i];
    GifPixelType line[4];
    std::memset(line, y % 3, sizeof line);
    EGifPutLine(file, line, 4);
  }
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return out;
}

std::uint32_t crc(const Bytes& bytes, std::size_t from, std::size_t to) {
  return static_cast<std::uint32_t>(::crc32(0, bytes.data() + from, static_cast<uInt>(to - from)));
}

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

TEST(ImageDecode, LosslessFormatsGiveTheExactPixels) {
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
           {"png", encode_png(kPixels, 3, 2)}, {"webp", encode_webp(kPixels, 3, 2)}}) {
    SCOPED_TRACE(name);
    const auto size = image_decode::read_size(bytes);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, (image_decode::ImageSize{3, 2}));
    const auto image = image_decode::decode(bytes);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->rgba, Bytes(std::begin(kPixels), std::end(kPixels)));
  }
}

TEST(ImageDecode, JpegGivesOpaquePixelsCloseToTheSource) {
  std::vector<std::uint8_t> flat(16 * 16 * 4);
  for (std::size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 200;
    flat[i + 1] = 100;
    flat[i + 2] = 50;
    flat[i + 3] = 255;
  }
  const auto image = image_decode::decode(encode_jpeg(flat.data(), 16, 16));
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->rgba.size(), flat.size());
  for (std::size_t i = 0; i < flat.size(); ++i) EXPECT_NEAR(image->rgba[i], flat[i], 3) << i;
}

TEST(ImageDecode, GifFirstFrameWithTransparencyPlainAndInterlaced) {
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    const auto image = image_decode::decode(encode_gif(interlaced));
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 4u);
    const std::uint8_t expected_rows[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 0}, {255, 0, 0, 255}};
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(0, std::memcmp(image->rgba.data() + (y * 4 + x) * 4, expected_rows[y], 4)) << x << "," << y;
      }
    }
  }
}

TEST(ImageDecode, BadInputIsRefusedWithItsReason) {
  const Bytes png = encode_png(kPixels, 3, 2);
  const Bytes truncated_png(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  Bytes bad_webp = encode_webp(kPixels, 3, 2);
  bad_webp.resize(bad_webp.size() - 6);
  Bytes gif = encode_gif(false);
  const Bytes truncated_gif(gif.begin(), gif.begin() + 30);
  const Bytes text = {'h', 'e', 'l', 'l', 'o'};
  const Bytes jpeg_header_only = {0xff, 0xd8, 0xff, 0xe0, 0, 16};
  struct Case {
    const char* name;
    const Bytes& bytes;
    DecodeError error;
  } cases[] = {{"empty", Bytes{}, DecodeError::UnknownFormat},
               {"text", text, DecodeError::UnknownFormat},
               {"truncated png", truncated_png, DecodeError::Corrupt},
               {"truncated webp", bad_webp, DecodeError::Corrupt},
               {"truncated gif", truncated_gif, DecodeError::Corrupt},
               {"jpeg header only", jpeg_header_only, DecodeError::Corrupt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = image_decode::decode(c.bytes);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), c.error);
  }
  EXPECT_EQ(image_decode::error_text(DecodeError::Corrupt), "corrupt image data");
}

TEST(ImageDecode, HugeDimensionsAreRefusedBeforeAllocating) {
  // A one-pixel PNG whose header is rewritten to claim 100,000 x 100,000 pixels (40 GB of RGBA).
  Bytes png = encode_png(kPixels, 1, 1);
  put32(png, 16, 100000);
  put32(png, 20, 100000);
  put32(png, 29, crc(png, 12, 29));
  const auto size = image_decode::read_size(png);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 100000u);
  const auto image = image_decode::decode(png);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error(), DecodeError::TooLarge);

  const Bytes small = encode_png(kPixels, 3, 2);
  EXPECT_EQ(image_decode::decode(small, {.max_side = 2}).error(), DecodeError::TooLarge);
  EXPECT_EQ(image_decode::decode(small, {.max_side = 100, .max_pixels = 5}).error(), DecodeError::TooLarge);
}

}  // namespace
