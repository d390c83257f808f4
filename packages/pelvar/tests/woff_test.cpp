/*
 * Packs one installed TrueType font as WOFF 1.0 by hand and as WOFF2 through libwoff2, then checks
 * that the decoders give back a font that registers and has glyphs. Damaged copies of the same
 * WOFF 1.0 bytes check which error each kind of damage produces. The last test hands still-packed
 * containers straight to the font collection, which has to refuse them.
 */
#include <gtest/gtest.h>
#include <woff2/encode.h>
#include <zlib.h>

#include <string>

#include "pelvar/font_context.h"
#include "pelvar/woff.h"
#include "test_fonts.h"

namespace {

using namespace pelvar;

// Reads a big-endian number, the byte order of sfnt and WOFF files. The caller must make sure that
// at + 3 is inside the data.
std::uint32_t get32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) | (std::uint32_t(d[at + 2]) << 8) | d[at + 3];
}

void put32(std::vector<std::uint8_t>& d, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) d.push_back(std::uint8_t(v >> s));
}

// A WOFF 1.0 file made from an sfnt, each table compressed with zlib.
std::vector<std::uint8_t> encode_woff(const std::vector<std::uint8_t>& sfnt) {
  const std::uint16_t count = std::uint16_t((sfnt[4] << 8) | sfnt[5]);
  std::vector<std::vector<std::uint8_t>> bodies;
  std::vector<std::uint8_t> head;
  put32(head, 0x774F4646);
  put32(head, get32(sfnt, 0));
  put32(head, 0);  // length, patched below
  head.push_back(std::uint8_t(count >> 8));
  head.push_back(std::uint8_t(count));
  head.push_back(0);
  head.push_back(0);
  put32(head, std::uint32_t(sfnt.size()));
  // Six zero words stand for the version, the metadata fields and the private data fields, none of
  // which are used here. They bring the header to 44 bytes.
  for (int i = 0; i < 6; ++i) put32(head, 0);
  // Table data starts after the header and one 20-byte directory entry per table, so 10 tables
  // would put the first body at 44 + 200 = 244.
  std::size_t offset = 44 + std::size_t(count) * 20;
  std::vector<std::uint8_t> directory;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 12 + i * 16;
    const std::uint32_t at = get32(sfnt, record + 8), length = get32(sfnt, record + 12);
    uLongf packed_size = compressBound(length);
    std::vector<std::uint8_t> packed(packed_size);
    compress(packed.data(), &packed_size, sfnt.data() + at, length);
    packed.resize(packed_size);
    // WOFF marks an uncompressed table by equal packed and original lengths, so a table that zlib
    // does not shrink has to be stored raw.
    if (packed.size() >= length) packed.assign(sfnt.begin() + at, sfnt.begin() + at + length);
    // The field order changes here: an sfnt record holds tag, checksum, offset, length, while a
    // WOFF entry holds tag, offset, packed length, original length, checksum.
    put32(directory, get32(sfnt, record));
    put32(directory, std::uint32_t(offset));
    put32(directory, std::uint32_t(packed.size()));
    put32(directory, length);
    put32(directory, get32(sfnt, record + 4));
    // Bodies start on 4-byte boundaries, so a 13-byte body moves the offset by 16. The directory
    // has already recorded the unpadded 13.
    offset += (packed.size() + 3) & ~std::size_t(3);
    packed.resize((packed.size() + 3) & ~std::size_t(3), 0);
    bodies.push_back(std::move(packed));
  }
  std::vector<std::uint8_t> out = head;
  out.insert(out.end(), directory.begin(), directory.end());
  for (const auto& b : bodies) out.insert(out.end(), b.begin(), b.end());
  out[8] = std::uint8_t(out.size() >> 24);
  out[9] = std::uint8_t(out.size() >> 16);
  out[10] = std::uint8_t(out.size() >> 8);
  out[11] = std::uint8_t(out.size());
  return out;
}

// Registering alone would not prove that the tables are usable, so this also looks up a glyph for
// the letter A in the same blob.
bool registers_as_dejavu(const std::vector<std::uint8_t>& font) {
  FontContext fonts(FontCollection(FontCollection::Options{false}));
  const Blob blob(font);
  const auto registered = fonts.collection.register_fonts(blob);
  if (!registered || fonts.collection.family(registered->front().family)->name != "DejaVu Sans") return false;
  return fonts.glyph_for(FontData{blob, 0}, U'A').has_value();
}

// The font is read on first use and shared by all tests, so a test that damages bytes works on its
// own copy.
const std::vector<std::uint8_t>& dejavu() {
  static const auto bytes = pelvar_test::read_file(pelvar_test::kDejaVuSans);
  return bytes;
}

TEST(Woff, DecodesWoff1IntoTheOriginalTables) {
  const auto woff = encode_woff(dejavu());
  const auto decoded = decode_woff(woff);
  ASSERT_TRUE(decoded.has_value()) << woff_error_text(decoded.error());
  EXPECT_TRUE(registers_as_dejavu(*decoded));
  // Every table of the original is in the result byte for byte.
  const auto& original = dejavu();
  const std::uint16_t count = std::uint16_t((original[4] << 8) | original[5]);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t tag = get32(original, 12 + i * 16);
    const std::uint32_t at = get32(original, 12 + i * 16 + 8), length = get32(original, 12 + i * 16 + 12);
    bool found = false;
    for (std::size_t j = 0; j < count; ++j) {
      // Tables are matched by tag because the decoder may write them in another order and at other
      // offsets.
      if (get32(*decoded, 12 + j * 16) != tag) continue;
      const std::uint32_t out_at = get32(*decoded, 12 + j * 16 + 8);
      // A length mismatch ends the test here, before the byte comparison relies on that length.
      ASSERT_EQ(get32(*decoded, 12 + j * 16 + 12), length);
      EXPECT_TRUE(std::equal(original.begin() + at, original.begin() + at + length, decoded->begin() + out_at));
      found = true;
    }
    EXPECT_TRUE(found);
  }
}

std::vector<std::uint8_t> encode_woff2(const std::vector<std::uint8_t>& ttf) {
  std::string encoded(woff2::MaxWOFF2CompressedSize(ttf.data(), ttf.size()), '\0');
  // On input this is the room in the buffer; the encoder replaces it with the number of bytes
  // written, and the rest of the buffer is dropped on return.
  std::size_t length = encoded.size();
  woff2::WOFF2Params params;
  params.brotli_quality = 2;  // fast; the decoder does not care
  if (!woff2::ConvertTTFToWOFF2(ttf.data(), ttf.size(), reinterpret_cast<std::uint8_t*>(encoded.data()), &length,
                                params)) {
    return {};
  }
  return {encoded.begin(), encoded.begin() + std::ptrdiff_t(length)};
}

TEST(Woff, DecodesWoff2WithLibwoff2) {
  const auto woff2 = encode_woff2(dejavu());
  ASSERT_FALSE(woff2.empty());
  const auto decoded = decode_woff2(woff2);
  ASSERT_TRUE(decoded.has_value()) << woff_error_text(decoded.error());
  // There is no byte comparison as for WOFF 1.0, because WOFF2 may transform glyph tables and
  // rebuild them differently.
  EXPECT_TRUE(registers_as_dejavu(*decoded));
  EXPECT_EQ(decode_woff(woff2).error(), WoffError::NotWoff);

  auto truncated = woff2;
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(decode_woff2(truncated).has_value());
}

TEST(Woff, RefusesHostileFiles) {
  const auto good = encode_woff(dejavu());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    WoffError error;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, WoffError::NotWoff});
  cases.push_back({"other signature", dejavu(), WoffError::NotWoff});
  {
    auto b = good;
    // 60 bytes keep the 44-byte header but only 16 of the first entry's 20 bytes.
    b.resize(60);
    cases.push_back({"directory cut off", b, WoffError::Malformed});
  }
  {
    auto b = good;
    b[44 + 4] = 0x7F;  // first table's offset far outside the file
    cases.push_back({"table outside the file", b, WoffError::Malformed});
  }
  {
    auto b = good;
    // The expected error is TooLarge, not Decompression, so the claimed length has to be judged
    // before the inflated data can disagree with it.
    b[44 + 12] = 0x7F;  // first table claims 2 GB uncompressed
    cases.push_back({"huge table", b, WoffError::TooLarge});
  }
  {
    auto b = good;
    // Garble the compressed data of the first compressed table.
    for (std::size_t i = 0; i < 20; ++i) {
      const std::size_t entry = 44 + i * 20;
      // Only a table stored smaller than its original is a zlib stream; garbling a raw one would
      // change its contents without any decompression error.
      if (get32(b, entry + 8) < get32(b, entry + 12)) {
        const std::size_t at = get32(b, entry + 4);
        // The flipped bytes include the two-byte zlib header: 0x78 becomes 0x22, whose low four
        // bits no longer name the deflate method, so inflating fails at once.
        for (std::size_t k = 0; k < 8; ++k) b[at + k] ^= 0x5A;
        break;
      }
    }
    cases.push_back({"corrupt zlib stream", b, WoffError::Decompression});
  }
  for (const auto& c : cases) {
    const auto result = decode_woff(c.bytes);
    // Reading error() is only valid when there is no value, so this check has to stop the test
    // first.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_FALSE(woff_error_text(result.error()).empty());
  }
}

// Web font containers that were not decoded (a decoder refused them) must not register: the faces
// would be listed but could never be shaped, so their text would draw as nothing.
TEST(Woff, UndecodedContainersRegisterNoFaces) {
  for (const auto& container : {encode_woff(dejavu()), encode_woff2(dejavu())}) {
    ASSERT_FALSE(container.empty());
    FontContext fonts(FontCollection(FontCollection::Options{false}));
    const auto registered = fonts.collection.register_fonts(Blob(container), "Web Font");
    ASSERT_FALSE(registered.has_value());
    EXPECT_EQ(registered.error(), FontError::NotAFont);
    // A refused font must not leave the requested family name behind in the collection.
    EXPECT_FALSE(fonts.collection.family_id("Web Font").has_value());
  }
}

}  // namespace
