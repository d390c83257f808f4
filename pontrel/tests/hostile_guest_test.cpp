#include <gtest/gtest.h>

#include "guest_harness.h"

namespace {

using namespace pontrel_test;

class HostileGuest : public GlTest {};

TEST_F(HostileGuest, SpansOutsideMemoryAndInvalidTextGetNeutralAnswers) {
  RecordingWindow window;
  auto game = load_guest("hostile");
  ASSERT_TRUE(game) << game.error();
  const std::uint64_t m = game->memory_size_bytes();
  std::expected<pontrel::GuestFrame, std::string> frame;
  const auto log = stderr_of([&] { frame = game->frame(); });
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->value, -1) << log;  // every check inside the guest passed

  // Each bad cursor and clipboard span writes one line with the span; nothing reached the window.
  const std::string spans[] = {std::to_string(m) + ", 1", std::to_string(m - 1) + ", 2", "4294967280, 32", "0, 4294967295"};
  const auto cursor_lines = lines_after(log, "[pontrel/kessmir] ignored out-of-bounds cursor payload (");
  const auto clipboard_lines = lines_after(log, "[pontrel/kessmir] ignored out-of-bounds clipboard payload (");
  ASSERT_EQ(cursor_lines.size(), 4u) << log;
  ASSERT_EQ(clipboard_lines.size(), 8u) << log;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cursor_lines[i], spans[i] + ")");
    EXPECT_EQ(clipboard_lines[2 * i], spans[i] + ")");
  }
  EXPECT_EQ(lines_after(log, "[pontrel/kessmir] ignored invalid UTF-8 cursor payload: "),
            std::vector<std::string>{"invalid utf-8 sequence of 1 bytes from index 0"});
  EXPECT_EQ(lines_after(log, "[pontrel/kessmir] ignored invalid UTF-8 clipboard payload: "),
            std::vector<std::string>{"incomplete utf-8 byte sequence from index 2"});
  EXPECT_TRUE(window.requests().empty());
  // Console texts out of bounds write nothing; invalid UTF-8 is replaced.
  EXPECT_EQ(lines_after(log, "[game log] "), std::vector<std::string>{"a\xef\xbf\xbd" "b"});
  EXPECT_TRUE(lines_after(log, "[game error] ").empty()) << log;
}

}  // namespace
