/*
 * Checks the rules by which object fields are read from and written to text, and how broken UTF-8
 * is described. The first test needs a GL context and runs one frame of a guest that makes its own
 * checks, so the host sees just the frame's value. The others call the conversion functions
 * directly with tables of inputs and expected results.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "guest_harness.h"
#include "pontrel/kessmir_backend/environment_imports.h"
#include "pontrel/kessmir_backend/object_table.h"

namespace {

using namespace pontrel_test;
using namespace pontrel::kessmir_backend;

class ObjectTable : public GlTest {};

TEST_F(ObjectTable, GuestSeesIdsKindsLengthsAndNumberFields) {
  auto game = load_guest("objects");
  ASSERT_TRUE(game) << game.error();
  // The lambda leaves its result here because stderr_of returns the captured text, which is
  // printed if the value is not -1.
  std::expected<pontrel::GuestFrame, std::string> frame;
  const auto log = stderr_of([&] { frame = game->frame(); });
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->value, -1) << log;
}

TEST(ObjectFields, UnsignedReadingRule) {
  // Leading zeros and one plus sign are accepted, but a minus is refused even before zero.
  // 4294967295 is 2^32 - 1; one more gives no value instead of wrapping to 0.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"007", 7u}, {"+7", 7u}, {"4294967295", 4294967295u}, {"0", 0u},
      {"-0", std::nullopt}, {"7.0", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {" 7", std::nullopt}, {"4294967296", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_field_u32(text), value) << text;
}

TEST(ObjectFields, FloatReadingAndWritingRules) {
  // Out of range is not an error here, unlike for integers: 1e39 lies above the largest float,
  // about 3.4e38, and reads as infinity, while 1e-50 rounds to zero.
  const std::pair<const char*, std::optional<float>> reads[] = {
      {"1e3", 1000.0f}, {"-2.5", -2.5f}, {"+.5", 0.5f}, {"5.", 5.0f}, {"1E-2", 0.01f},
      {"INF", INFINITY}, {"-infinity", -INFINITY}, {"1e39", INFINITY}, {"-1e39", -INFINITY}, {"1e-50", 0.0f},
      {" 1", std::nullopt}, {"1 ", std::nullopt}, {"", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt},
      {"0x10", std::nullopt}, {"infinit", std::nullopt},
  };
  for (const auto& [text, value] : reads) EXPECT_EQ(parse_field_f32(text), value) << text;
  // NaN is unequal to itself, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(*parse_field_f32("NaN")));

  // Numbers are written without an exponent, however large or small, and negative zero keeps its
  // sign.
  const std::pair<float, const char*> writes[] = {
      {2.0f, "2"}, {0.1f, "0.1"}, {1e20f, "100000000000000000000"}, {-0.0f, "-0"}, {NAN, "NaN"},
      {INFINITY, "inf"}, {-INFINITY, "-inf"}, {1.5e-7f, "0.00000015"}, {16777216.0f, "16777216"},
  };
  for (const auto& [value, text] : writes) EXPECT_EQ(format_field_f32(value), text) << text;
  // Written text must keep enough digits to read back as the same float, down to 1.4e-45, the
  // smallest subnormal.
  for (const float value : {3.14159f, 1e-30f, 123456.789f, -7e25f, 1.4e-45f}) {
    EXPECT_EQ(parse_field_f32(format_field_f32(value)), value) << value;
  }
}

TEST(Utf8Problems, DescriptionsNameTheSequenceAndItsIndex) {
  // "Incomplete" means the text ends inside a sequence that more bytes could still finish.
  // "Invalid" counts the bytes that were good so far: e2 82 before "x" gives 2, but e0 80 gives 1,
  // since 80 may not follow e0.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"plain", std::nullopt},
      {"\xff", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"ab\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"\xe0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& [bytes, description] : cases) EXPECT_EQ(utf8_error(bytes), description);
}

}  // namespace
