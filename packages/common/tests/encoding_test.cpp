/*
 * Fixes the results and the exact error texts of the hexadecimal and Base64 codecs and of the
 * ASCII case functions. A decoder gives either bytes or a message that names the offending
 * character and its position, counted from 0. The tables of refused input state the whole message,
 * so a changed wording or another order of checks fails a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin_common/ascii.h"
#include "kestrin_common/base64.h"
#include "kestrin_common/hex.h"

namespace {

using namespace kestrin_common;

TEST(Hex, EncodesLowercaseAndDecodesEitherCase) {
  // The small values show that each byte keeps two digits, with a leading zero.
  const Bytes bytes = {0x00, 0x0a, 0xAB, 0xff};
  EXPECT_EQ(hex_encode(bytes), "000aabff");
  EXPECT_EQ(hex_decode("000AabFF"), bytes);
  // Empty text is valid and gives no bytes; it is not an error.
  EXPECT_EQ(hex_decode(""), Bytes{});
}

TEST(Hex, RefusesOddLengthsAndForeignCharacters) {
  // Printable characters are quoted, while the space and bytes outside ASCII are shown as numbers.
  // A "0x" prefix is not skipped: its x is refused like any other foreign character.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "odd number of hexadecimal digits (3)"},
      {"0g", "invalid hexadecimal character 'g' at position 1"},
      {"00 1", "invalid hexadecimal byte 0x20 at position 2"},
      {"0x00", "invalid hexadecimal character 'x' at position 1"},
      {"\xC3\xA9", "invalid hexadecimal byte 0xc3 at position 0"},
  };
  for (const auto& [input, message] : cases) {
    const auto decoded = hex_decode(input);
    ASSERT_FALSE(decoded) << input;
    EXPECT_EQ(decoded.error(), message);
  }
}

TEST(Base64, RoundTripsTheRfc4648Vectors) {
  // The last vector has bytes above 0x7F, which would go wrong if they were widened as signed
  // characters, and it needs the symbol "/".
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(as_bytes(plain)), encoded);
    const auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded << ": " << decoded.error();
    EXPECT_EQ(as_text(*decoded), plain);
  }
}

TEST(Base64, RefusesEverythingButTheCanonicalForm) {
  // The length is checked before the characters, so the nine-byte text with a line break reports
  // its length and the eight-byte one the break. In "Zh==" the h is 33, binary 100001, of which
  // one output byte uses only the top two bits; the other four must be zero, as in g, 32. In
  // "Zm9=" the 9 is 61, binary 111101, whose last two bits must be zero.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Zg", "invalid Base64 length 2 (not a multiple of 4)"},                     // padding left out
      {"Zm9v\nYmFy", "invalid Base64 length 9 (not a multiple of 4)"},
      {"Zm9v\nYmF", "invalid Base64 byte 0x0a at offset 4"},                       // line break
      {"Zm 9", "invalid Base64 byte 0x20 at offset 2"},
      {"Zm-v", "invalid Base64 character '-' at offset 2"},                         // URL-safe alphabet
      {"Zg==Zm9v", "invalid Base64 padding at offset 2"},                           // padding mid-text
      {"Z===", "invalid Base64 padding at offset 1"},
      {"Zm=v", "invalid Base64 padding at offset 2"},
      {"Zh==", "invalid last Base64 symbol at offset 1 (non-zero trailing bits)"},  // "Zg==" is canonical
      {"Zm9=", "invalid last Base64 symbol at offset 2 (non-zero trailing bits)"},  // "Zm8=" is canonical
  };
  for (const auto& [input, message] : cases) {
    const auto decoded = base64_decode(input);
    ASSERT_FALSE(decoded) << input;
    EXPECT_EQ(decoded.error(), message) << input;
  }
}

TEST(Ascii, ChangesOnlyAsciiLetters) {
  // The two bytes of the accented letter pass through unchanged, so UTF-8 text stays valid.
  EXPECT_EQ(ascii_lowercase("Kestrin://START \xC3\x89"), "kestrin://start \xC3\x89");
  EXPECT_EQ(ascii_uppercase("tag-\xC3\xa9z"), "TAG-\xC3\xa9Z");
  EXPECT_TRUE(equals_ignore_ascii_case("KeStRiN", "kestrin"));
  EXPECT_FALSE(equals_ignore_ascii_case("kestrin", "kestri"));
}

}  // namespace
