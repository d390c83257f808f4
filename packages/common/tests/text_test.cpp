/*
 * Checks the UTF-8 and white-space helpers byte by byte: replacement of invalid sequences,
 * counting and cutting by scalar values, trimming and splitting. The input is spelled in
 * hexadecimal escapes, so both valid and broken sequences are exactly what the test says.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin_common/utf8.h"
#include "kestrin_common/white_space.h"

namespace {

using namespace kestrin_common;

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // E2 9C is a proper start of a longer sequence, so both bytes share one replacement. After ED
  // only 80 to 9F may follow, so ED A0 80 breaks at once and each byte is replaced by itself. The
  // literal before "a" is split because the escape would otherwise take the a as another digit.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x9C\x93", "\xC3\xA9\xE2\x9C\x93"},          // é✓ stays
      {"a\x80z", "a" + fffd + "z"},                                // lone continuation
      {"\xE2\x9C", fffd},                                          // truncated 3-byte: one subpart
      {"\xE2\x9C" "a", fffd + "a"},
      {"\xF0\x9F\x98", fffd},                                      // truncated 4-byte
      {"\xC0\xAF", fffd + fffd},                                   // overlong lead is invalid alone
      {"\xED\xA0\x80", fffd + fffd + fffd},                        // surrogate: ED A0 is out of range
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},             // above U+10FFFF
      {"\xFF", fffd},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                    // 😀
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.expected) << "input bytes: " << c.input.size();
    // Lossy decoding leaves valid text alone, so a case is valid just when input and expected text
    // are equal.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
}

TEST(Utf8, ScalarCountingAndPrefixes) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";
  // The characters take 1, 2, 4 and 1 bytes: two of them end at byte 3, three at byte 7, and a
  // count beyond the text gives all 8 bytes.
  EXPECT_EQ(utf8_scalar_count(text), 4u);
  EXPECT_EQ(utf8_prefix_bytes(text, 0), 0u);
  EXPECT_EQ(utf8_prefix_bytes(text, 2), 3u);
  EXPECT_EQ(utf8_prefix_bytes(text, 3), 7u);
  EXPECT_EQ(utf8_prefix_bytes(text, 9), text.size());
  std::string out;
  // A surrogate is not a scalar value and has no UTF-8 form, so U+FFFD is appended for it.
  append_utf8(out, 0xD800);
  EXPECT_EQ(out, "\xEF\xBF\xBD");
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("  \t\n x y \r\n"), "x y");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80" "id\xC2\xA0"), "id");         // U+3000 and U+00A0
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "id"), "\xE2\x80\x8B" "id");  // U+200B is not White_Space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("\xE2\x80\x83\xE2\x80\x83"), "");             // U+2003 em spaces
}

TEST(WhiteSpace, SplitsAtRuns) {
  // The en space U+2002 separates as well, a run counts once, and white space at the ends makes no
  // empty pieces.
  const auto pieces = split_white_space(" one\xE2\x80\x82two \t three ");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "one");
  EXPECT_EQ(pieces[1], "two");
  EXPECT_EQ(pieces[2], "three");
  EXPECT_TRUE(split_white_space(" \n ").empty());
}

}  // namespace
