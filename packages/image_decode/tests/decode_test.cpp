// Images are encoded by the test with the same libraries' encoders, so every case is small and exact.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "encoders.h"
#include "image_decode/image.h"

namespace {

using image_decode::DecodeError;
using namespace image_decode::testing;

// A 3 x 2 test picture: red, green, blue / white, black, half-transparent grey.
const std::uint8_t kPixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 128};

// Checksums the half-open range from..to, so the byte at to is left out.
std::uint32_t crc(const Bytes& bytes, std::size_t from, std::size_t to) {
  return static_cast<std::uint32_t>(::crc32(0, bytes.data() + from, static_cast<uInt>(to - from)));
}

// Writes the most significant byte first, as PNG stores its integers: 100000 becomes 00 01 86 A0.
// The four bytes must already exist.
void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Exact comparison works because both encoders are run losslessly and no source pixel has alpha 0,
// where lossless WebP may change the hidden colour.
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

// One flat colour leaves no edges for the lossy compression to blur, so a tolerance of 3 per
// channel is enough.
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
  // Stops the test on a size mismatch, since the loop below indexes both buffers by the same i.
  ASSERT_EQ(image->rgba.size(), flat.size());
  for (std::size_t i = 0; i < flat.size(); ++i) EXPECT_NEAR(image->rgba[i], flat[i], 3) << i;
}

// The interlaced file stores its rows in the order 0, 2, 1, 3. A decoder that ignored this would
// swap the green row 1 with the transparent row 2 and fail here.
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
  // Half the file still contains the whole signature, so the PNG decoder is chosen and the error
  // is Corrupt, not UnknownFormat.
  const Bytes truncated_png(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  Bytes bad_webp = encode_webp(kPixels, 3, 2);
  // Only the tail is cut; the RIFF header still announces the full length.
  bad_webp.resize(bad_webp.size() - 6);
  Bytes gif = encode_gif(false);
  // 30 bytes cover the 6-byte header, the 7-byte screen descriptor, the 12-byte colour map and 5
  // of the 8 bytes of the graphics control extension.
  const Bytes truncated_gif(gif.begin(), gif.begin() + 30);
  const Bytes text = {'h', 'e', 'l', 'l', 'o'};
  // The last two bytes announce a segment of length 16, but the data ends right there.
  const Bytes jpeg_header_only = {0xff, 0xd8, 0xff, 0xe0, 0, 16};
  // Found by fuzz_image_decode: libjpeg fails after the pixels were allocated (the decoder lost the
  // buffer on that path, which LeakSanitizer reports).
  std::ifstream seed(IMAGE_DECODE_FUZZ_SEEDS "/regression_jpeg_error_after_start.jpg", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const Bytes jpeg_failing_rows((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
  // An unreadable seed file would give an empty buffer, which decodes to UnknownFormat and would
  // hide the real cause.
  ASSERT_FALSE(jpeg_failing_rows.empty());
  struct Case {
    const char* name;
    const Bytes& bytes;
    DecodeError error;
  } cases[] = {{"empty", Bytes{}, DecodeError::UnknownFormat},
               {"text", text, DecodeError::UnknownFormat},
               {"truncated png", truncated_png, DecodeError::Corrupt},
               {"truncated webp", bad_webp, DecodeError::Corrupt},
               {"truncated gif", truncated_gif, DecodeError::Corrupt},
               {"jpeg header only", jpeg_header_only, DecodeError::Corrupt},
               {"jpeg failing while its rows are read", jpeg_failing_rows, DecodeError::Corrupt}};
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
  // After the 8-byte signature and 4-byte chunk length, the IHDR type starts at 12, the width at
  // 16 and the height at 20.
  put32(png, 16, 100000);
  put32(png, 20, 100000);
  // The chunk's checksum sits at 29 and covers type and data, bytes 12 to 28. Without a new one
  // libpng would reject the header as corrupt before any limit is tested.
  put32(png, 29, crc(png, 12, 29));
  const auto size = image_decode::read_size(png);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 100000u);
  const auto image = image_decode::decode(png);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error(), DecodeError::TooLarge);

  const Bytes small = encode_png(kPixels, 3, 2);
  // The width 3 exceeds the side limit 2.
  EXPECT_EQ(image_decode::decode(small, {.max_side = 2}).error(), DecodeError::TooLarge);
  // Both sides are well under 100, so only the pixel count, 3 x 2 = 6 against 5, can cause the
  // refusal.
  EXPECT_EQ(image_decode::decode(small, {.max_side = 100, .max_pixels = 5}).error(), DecodeError::TooLarge);
}

}  // namespace
