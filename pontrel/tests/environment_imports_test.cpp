#include <gtest/gtest.h>

#include "guest_harness.h"

namespace {

using namespace pontrel_test;

class EnvironmentImports : public GlTest {};

TEST_F(EnvironmentImports, CursorImeAndClipboardRequests) {
  RecordingWindow window;
  auto game = load_guest("window");
  ASSERT_TRUE(game) << game.error();
  const std::uint64_t m = game->memory_size_bytes();
  struct Case {
    int key;
    std::vector<std::string> requests;
    std::string log;  // a line expected on standard error
  };
  const Case cases[] = {
      {1, {"show", "cursor 2"}, ""},  // "  pointer\n"
      {2, {"show", "cursor 0"}, ""},  // "Pointer": keywords are case-sensitive
      {3, {"show", "cursor 0"}, ""},  // "hand"
      {4, {"hide"}, ""},
      {5, {"show", "cursor 5"}, ""},
      {6, {"show", "cursor 0"}, ""},  // the empty text
      {7, {}, "[pontrel/kessmir] ignored out-of-bounds cursor payload (" + std::to_string(m - 3) + ", 4)\n"},
      {8, {}, "[pontrel/kessmir] ignored invalid UTF-8 cursor payload: invalid utf-8 sequence of 1 bytes from index 0\n"},
      {9, {"ime on", "ime off"}, ""},
      {10, {"ime area 1.5 2 -3 4"}, ""},
      {11, {"clipboard copied"}, "[game log] checked 1\n"},
      {12, {"clipboard "}, ""},
      {13, {}, "[game warn] a\nb\n"},
      {14, {"show", "cursor 0"}, ""},  // an empty span at the end of memory lies inside it
  };
  for (const Case& c : cases) {
    const auto log = stderr_of([&] { game->key_down(c.key, 0, 0); });
    EXPECT_EQ(window.requests(), c.requests) << c.key;
    EXPECT_EQ(log, c.log) << c.key;
  }
  // A clipboard that does not take the text: the checked write answers 0.
  window.refuse_clipboard(true);
  EXPECT_EQ(stderr_of([&] { game->key_down(11, 0, 0); }), "[game log] checked 0\n");
  EXPECT_TRUE(window.requests().empty());
}

}  // namespace
