// Window tests on a real X server (the Xvfb that scripts/test starts): a probe program opens the
// window and prints the events its handler receives; the tests drive it with xdotool and xclip
// and look at it with xwd.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tarnel_window_test_support/window_test_support.h"
#include "x11/x_test_client.h"

namespace {

using namespace std::chrono_literals;

using tarnel_window_test::ServerLock;

std::string run_output(const std::string& command) {
  std::string output;
  FILE* const pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  pclose(pipe);
  return output;
}

int run(const std::string& command) { return std::system(command.c_str()); }

// The probe program, ready once it has printed its window's id and size.
class Probe : public tarnel_window_test::ChildProcess {
 public:
  explicit Probe(const std::vector<std::string>& arguments, const char* program = TARNEL_WINDOW_PROBE,
                 const std::vector<std::string>& extra_environment = {})
      : ChildProcess(program, arguments, extra_environment) {
    EXPECT_TRUE(started()) << program;
    const auto ready = wait_for("ready ", 20s);
    if (ready) {
      std::istringstream fields(ready->substr(6));
      fields >> window_ >> initial_size_;
    }
  }

  [[nodiscard]] const std::string& window() const { return window_; }
  [[nodiscard]] const std::string& initial_size() const { return initial_size_; }

  void send(const std::string& command) { ASSERT_TRUE(ChildProcess::send(command)) << command; }

 private:
  std::string window_;
  std::string initial_size_;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
    lock_.emplace();
  }

  static void focus(const Probe& probe) {
    ASSERT_EQ(run("xdotool windowfocus --sync " + probe.window()), 0);
  }

  // Sends the xdotool arguments and waits until the probe reported `last`; answers the lines of
  // the given kinds that arrived meanwhile.
  static std::vector<std::string> input_events(Probe& probe, const std::string& xdotool, const std::string& last,
                                               const std::vector<std::string>& kinds) {
    const std::size_t mark = probe.mark();
    EXPECT_EQ(run("xdotool " + xdotool), 0) << xdotool;
    EXPECT_TRUE(probe.wait_for(last)) << "no \"" << last << "\" after xdotool " << xdotool;
    return probe.lines_since(mark, kinds);
  }

 private:
  std::optional<ServerLock> lock_;
};

const std::vector<std::string> key_kinds{"key_down", "key_up", "char", "ime"};

TEST_F(WindowTest, OpensTheConfiguredWindow) {
  Probe probe({"--title", "tarnel probe ✓", "--size", "640x480", "--fixed-size"});
  ASSERT_FALSE(probe.window().empty());
  EXPECT_EQ(probe.initial_size(), "640x480");
  const std::string geometry = run_output("xdotool getwindowgeometry " + probe.window());
  EXPECT_NE(geometry.find("Geometry: 640x480"), std::string::npos) << geometry;
  // Centred on the 1920 x 1080 screen.
  EXPECT_NE(geometry.find("Position: 640,300"), std::string::npos) << geometry;
  EXPECT_EQ(run_output("xdotool getwindowname " + probe.window()), "tarnel probe ✓\n");
  const std::string properties = run_output("xprop -id " + probe.window());
  EXPECT_NE(properties.find("_NET_WM_ICON(CARDINAL) = \tIcon (64 x 64)"), std::string::npos) << properties;
  EXPECT_NE(properties.find("WM_DELETE_WINDOW"), std::string::npos);
  EXPECT_NE(properties.find("program specified minimum size: 640 by 480"), std::string::npos);
  EXPECT_NE(properties.find("program specified maximum size: 640 by 480"), std::string::npos);
}

// Only the server's notifications change the window's size: a window manager's notification of
// where the window is can name a size the window does not have yet (openbox's does, ahead of the
// resize that restores a maximized window).
TEST_F(WindowTest, AWindowManagersNotificationOfThePlaceChangesNotTheSize) {
  Probe probe({"--size", "640x480"});
  ASSERT_FALSE(probe.window().empty());
  const std::size_t mark = probe.mark();
  tarnel_test::send_configure_notification(std::stoull(probe.window()), 10, 20, 500, 300);
  ASSERT_EQ(run("xdotool windowsize --sync " + probe.window() + " 700 400"), 0);
  ASSERT_TRUE(probe.wait_for("resize 700 400"));
  EXPECT_EQ(probe.lines_since(mark, {"resize"}), std::vector<std::string>{"resize 700 400"});
}

TEST_F(WindowTest, MetalConfigurationGetsAClearMessage) {
  const std::string output = run_output(std::string(TARNEL_WINDOW_PROBE) + " --metal 2>&1");
  EXPECT_NE(output.find("Metal is not available on Linux: the window layer renders with OpenGL only (set "
                        "apple_gfx_api to OpenGl)"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("ready"), std::string::npos);
}

TEST_F(WindowTest, PointerButtonsAndWheel) {
  Probe probe({"--size", "400x300"});
  ASSERT_EQ(run("xdotool mousemove --window " + probe.window() + " 100 50"), 0);
  EXPECT_TRUE(probe.wait_for("motion 100 50"));
  struct Case {
    const char* button;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"1", {"down 0 100 50", "up 0 100 50"}},
      {"2", {"down 1 100 50", "up 1 100 50"}},
      {"3", {"down 2 100 50", "up 2 100 50"}},
      {"8", {"down 1 100 50", "up 1 100 50"}},  // further buttons report Middle
      {"4", {"wheel 0 10"}},
      {"5", {"wheel 0 -10"}},
      {"6", {"wheel 10 0"}},
      {"7", {"wheel -10 0"}},
  };
  for (const Case& c : cases) {
    const auto events = input_events(probe, std::string("click ") + c.button, c.expected.back(), {"down", "up", "wheel"});
    EXPECT_EQ(events, c.expected) << "button " << c.button;
  }
}

// The pointer leaving the window for elsewhere on the screen is reported, with no position. A
// press held while the pointer leaves keeps the pointer the window's: the drag's motion and its
// release outside still come, at their places, and no leave.
TEST_F(WindowTest, ThePointerLeavingTheWindowIsReportedUnlessAButtonIsHeld) {
  Probe probe({"--size", "400x300"});
  const std::string inside = "mousemove --window " + probe.window() + " 100 50";
  // The screen's top left corner, outside the window centred on it.
  const std::string outside = "mousemove 5 5";
  const std::vector<std::string> pointer_kinds{"motion", "leave", "down", "up"};
  ASSERT_EQ(run("xdotool " + outside), 0);
  (void)input_events(probe, inside, "motion 100 50", {});
  EXPECT_EQ(input_events(probe, outside, "leave", pointer_kinds), std::vector<std::string>{"leave"});
  EXPECT_EQ(input_events(probe, inside, "motion 100 50", pointer_kinds), std::vector<std::string>{"motion 100 50"});

  int x = 0;
  int y = 0;
  const std::string geometry = run_output("xdotool getwindowgeometry " + probe.window());
  const std::size_t at = geometry.find("Position: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Position: %d,%d", &x, &y), 2) << geometry;
  const std::string there = std::to_string(5 - x) + " " + std::to_string(5 - y);
  const std::size_t mark = probe.mark();
  (void)input_events(probe, "mousedown 1 " + outside + " mouseup 1", "up 0 ", {});
  // Back in the window: no leave came in between.
  (void)input_events(probe, inside, "motion 100 50", {});
  EXPECT_EQ(probe.lines_since(mark, pointer_kinds),
            (std::vector<std::string>{"down 0 100 50", "motion " + there, "up 0 " + there, "motion 100 50"}));
}

TEST_F(WindowTest, KeysWithModifiersAndTheirText) {
  Probe probe({});
  focus(probe);
  struct Case {
    const char* keys;
    std::vector<std::string> expected;
  };
  // xdotool releases the modifiers before the key they modify.
  const std::vector<Case> cases{
      {"a", {"key_down 65 mods=0000 repeat=0", "char 97 mods=0000 repeat=0", "key_up 65 mods=0000"}},
      {"shift+a",
       {"key_down 65505 mods=1000 repeat=0", "key_down 65 mods=1000 repeat=0", "char 65 mods=1000 repeat=0",
        "key_up 65505 mods=0000", "key_up 65 mods=0000"}},
      // Control+letter gives a control character as text.
      {"ctrl+c",
       {"key_down 65507 mods=0100 repeat=0", "key_down 67 mods=0100 repeat=0", "char 3 mods=0100 repeat=0",
        "key_up 65507 mods=0000", "key_up 67 mods=0000"}},
      {"alt+x",
       {"key_down 65513 mods=0010 repeat=0", "key_down 88 mods=0010 repeat=0", "char 120 mods=0010 repeat=0",
        "key_up 65513 mods=0000", "key_up 88 mods=0000"}},
      {"Super_L", {"key_down 65515 mods=0001 repeat=0", "key_up 65515 mods=0000"}},
      {"Return", {"key_down 65293 mods=0000 repeat=0", "char 13 mods=0000 repeat=0", "key_up 65293 mods=0000"}},
      // The digit row by position: the 6 key, then the 5 key.
      {"6", {"key_down 54 mods=0000 repeat=0", "char 54 mods=0000 repeat=0", "key_up 54 mods=0000"}},
      {"5", {"key_down 53 mods=0000 repeat=0", "char 53 mods=0000 repeat=0", "key_up 53 mods=0000"}},
      {"bracketleft", {"key_down 91 mods=0000 repeat=0", "char 91 mods=0000 repeat=0", "key_up 91 mods=0000"}},
      {"F12", {"key_down 65481 mods=0000 repeat=0", "key_up 65481 mods=0000"}},
      // The keypad 7 key keeps its number with Num Lock off.
      {"KP_Home", {"key_down 65463 mods=0000 repeat=0", "key_up 65463 mods=0000"}},
      {"Left", {"key_down 65361 mods=0000 repeat=0", "key_up 65361 mods=0000"}},
      {"Print", {"key_down 64797 mods=0000 repeat=0", "key_up 64797 mods=0000"}},
  };
  for (const Case& c : cases) {
    const auto events = input_events(probe, std::string("key ") + c.keys, c.expected.back(), key_kinds);
    EXPECT_EQ(events, c.expected) << "keys " << c.keys;
  }
}

TEST_F(WindowTest, HeldKeyRepeats) {
  Probe probe({});
  focus(probe);
  const std::size_t mark = probe.mark();
  ASSERT_EQ(run("xdotool keydown x sleep 0.8 keyup x"), 0);
  ASSERT_TRUE(probe.wait_for("key_up 88"));
  const auto events = probe.lines_since(mark, {"key_down 88", "key_up 88"});
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), "key_down 88 mods=0000 repeat=0");
  EXPECT_EQ(events[1], "key_down 88 mods=0000 repeat=1");
  EXPECT_EQ(events.back(), "key_up 88 mods=0000");
  EXPECT_EQ(probe.lines_since(mark, {"key_up"}).size(), 1u);  // no release between the repeats
}

TEST_F(WindowTest, TypedUtf8TextWithInputMethodOffAndOn) {
  // é and ✓ are bound to spare key codes for the whole test; keys outside the key set send their
  // text only.
  const tarnel_test::ScopedKeysyms keysyms({0x00e9, 0x1002713});
  ASSERT_TRUE(keysyms.bound());
  Probe probe({});
  focus(probe);
  auto events = input_events(probe, "type 'é✓'", "char 10003", key_kinds);
  EXPECT_EQ(events, (std::vector<std::string>{"char 233 mods=0000 repeat=0", "char 10003 mods=0000 repeat=0"}));

  probe.send("ime on");
  ASSERT_TRUE(probe.wait_for("ime enabled"));
  probe.send("ime on");  // unchanged: no second event
  events = input_events(probe, "key a", "key_up 65", key_kinds);
  // The letter reaches the handler as a key and then as the input method's commit.
  EXPECT_EQ(events, (std::vector<std::string>{"key_down 65 mods=0000 repeat=0", "ime commit \"a\"",
                                              "key_up 65 mods=0000"}));
  events = input_events(probe, "key Return", "key_up 65293", key_kinds);
  EXPECT_EQ(events, (std::vector<std::string>{"key_down 65293 mods=0000 repeat=0", "key_up 65293 mods=0000"}));
  events = input_events(probe, "type 'é✓'", "ime commit \"✓\"", key_kinds);
  EXPECT_EQ(events, (std::vector<std::string>{"ime commit \"é\"", "ime commit \"✓\""}));

  probe.send("ime off");
  ASSERT_TRUE(probe.wait_for("ime disabled"));
  EXPECT_EQ(probe.lines_since(0, {"ime enabled"}).size(), 1u);
}

// The probe's hash of clipboard text (FNV-1a).
std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// Asks the probe for the clipboard until its answer starts with `prefix`: xclip takes the
// selection from its background process a moment after the command returns, and until then the
// probe still holds its own text.
std::optional<std::string> paste(Probe& probe, const std::string& prefix) {
  std::optional<std::string> answer;
  for (int attempt = 0; attempt < 50; ++attempt) {
    probe.send("clip-get");
    answer = probe.wait_for("clipboard ", 20s);
    if (!answer || answer->starts_with(prefix)) break;
    std::this_thread::sleep_for(20ms);
  }
  return answer;
}

TEST_F(WindowTest, ClipboardBothWays) {
  Probe probe({});
  probe.send("clip-set héllo ✓ from tarnel");
  probe.send("size");  // runs after the set, on the main thread
  ASSERT_TRUE(probe.wait_for("size"));
  EXPECT_EQ(run_output("xclip -o -selection clipboard"), "héllo ✓ from tarnel");
  const std::string targets = run_output("xclip -o -selection clipboard -t TARGETS");
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
  EXPECT_NE(targets.find("TARGETS"), std::string::npos) << targets;

  // xclip serves one request from the background; its output must not hold the test's pipes.
  ASSERT_EQ(run("printf 'from xclip ✓' | xclip -i -selection clipboard -loops 1 >/dev/null 2>&1"), 0);
  const auto pasted = paste(probe, "clipboard 14 ");
  ASSERT_TRUE(pasted);
  EXPECT_TRUE(pasted->ends_with(" \"from xclip ✓\"")) << *pasted;
}

// The X server refuses the selection to a request older than its last change: after another
// client took the clipboard later than the window's last input, a write fails and says so, and
// the other client's text stays. The next input makes the window's writes newer again.
TEST_F(WindowTest, AClipboardWriteTheServerRefusesReportsFailure) {
  Probe probe({});
  const std::string click = "xdotool mousemove --window " + probe.window() + " 100 100 click 1";
  ASSERT_EQ(run(click), 0);
  ASSERT_TRUE(probe.wait_for("up 0 "));
  ASSERT_EQ(run("printf 'kept by xclip' | xclip -i -selection clipboard -loops 1 >/dev/null 2>&1"), 0);
  // Read once through the window: xclip has the selection (and, having served it, ends).
  const auto pasted = paste(probe, "clipboard 13 ");
  ASSERT_TRUE(pasted && pasted->ends_with(" \"kept by xclip\"")) << (pasted ? *pasted : "no answer");

  probe.send("clip-set from the window");
  const auto refused = probe.wait_for("clip-set ", 20s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "clip-set refused");

  ASSERT_EQ(run(click), 0);
  ASSERT_TRUE(probe.wait_for("up 0 ", 20s));
  probe.send("clip-set from the window");
  const auto taken = probe.wait_for("clip-set taken", 20s);
  ASSERT_TRUE(taken) << "a write after new input";
  EXPECT_EQ(run_output("xclip -o -selection clipboard"), "from the window");
}

TEST_F(WindowTest, LargeClipboardTransfersGoInChunks) {
  Probe probe({});
  // 3 MiB: more than one request in either direction, so both sides use INCR.
  constexpr std::size_t size = 3 * 1024 * 1024;
  probe.send("clip-set-big " + std::to_string(size));
  const auto set = probe.wait_for("clip-set-big done ");
  ASSERT_TRUE(set);
  const std::string hash = set->substr(18);
  const std::string copied = run_output("xclip -o -selection clipboard");
  ASSERT_EQ(copied.size(), size);
  for (std::size_t i = 0; i < size; i += 4099) ASSERT_EQ(copied[i], static_cast<char>('a' + i % 26)) << i;

  // The other way: the same bytes in capitals, from xclip.
  std::string upper = copied;
  for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
  const auto file = std::filesystem::temp_directory_path() / ("tarnel-clip-" + std::to_string(getpid()));
  std::ofstream(file, std::ios::binary) << upper;
  ASSERT_EQ(run("xclip -i -selection clipboard -loops 1 " + file.string() + " >/dev/null 2>&1"), 0);
  const std::string expected = "clipboard " + std::to_string(size) + " " + std::to_string(fnv1a(upper)) + " ";
  const auto pasted = paste(probe, expected);
  std::filesystem::remove(file);
  ASSERT_TRUE(pasted);
  EXPECT_TRUE(pasted->starts_with(expected)) << *pasted;
  EXPECT_NE(expected, "clipboard " + std::to_string(size) + " " + hash + " ");
}

TEST_F(WindowTest, CursorShapeFromAnotherThread) {
  // An idle blocking loop: each request must wake it.
  Probe probe({"--blocking"});
  ASSERT_EQ(run("xdotool mousemove --window " + probe.window() + " 20 20"), 0);
  ASSERT_TRUE(probe.wait_for("motion 20 20"));
  const auto cursor_becomes = [](const std::string& name) {
    for (int i = 0; i < 100 && tarnel_test::current_cursor_name() != name; ++i) std::this_thread::sleep_for(20ms);
    return tarnel_test::current_cursor_name();
  };
  EXPECT_EQ(cursor_becomes("default"), "default");
  probe.send("cursor 2");  // Pointer
  EXPECT_EQ(cursor_becomes("pointer"), "pointer");
  probe.send("cursor 5");  // Text
  EXPECT_EQ(cursor_becomes("text"), "text");
  probe.send("cursor 3");  // Wait shows the arrow
  EXPECT_EQ(cursor_becomes("default"), "default");
  // The loop tracks whether the cursor is shown: hiding twice is undone by showing once.
  probe.send("show off");
  probe.send("show off");
  EXPECT_EQ(cursor_becomes(""), "");
  probe.send("show on");
  EXPECT_EQ(cursor_becomes("default"), "default");
}

TEST_F(WindowTest, GrabbedPointerReportsDeltas) {
  Probe probe({"--size", "400x300"});
  ASSERT_EQ(run("xdotool mousemove --window " + probe.window() + " 10 10"), 0);
  ASSERT_TRUE(probe.wait_for("motion 10 10"));
  probe.send("grab on");
  std::this_thread::sleep_for(200ms);
  const std::size_t mark = probe.mark();
  ASSERT_EQ(run("xdotool mousemove_relative 7 -4"), 0);
  ASSERT_TRUE(probe.wait_for("raw "));
  EXPECT_EQ(probe.lines_since(mark, {"raw", "motion"}), std::vector<std::string>{"raw 7 -4"});
  probe.send("grab off");
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(run("xdotool mousemove --window " + probe.window() + " 30 40"), 0);
  EXPECT_TRUE(probe.wait_for("motion 30 40"));
}

TEST_F(WindowTest, DragStripTakesLeftClicksOnly) {
  // A 30-point strip with insets of 10; without a window manager nothing moves the window, but the
  // clicks in the strip must not reach the handler.
  Probe probe({"--size", "400x300", "--drag-strip", "30,10,10"});
  struct Case {
    int x;
    int y;
    bool reaches_handler;
  };
  const std::vector<Case> cases{{100, 10, false}, {100, 30, false}, {390, 5, false}, {391, 5, true},
                                {5, 5, true},     {100, 31, true}};
  for (const Case& c : cases) {
    const std::string position = std::to_string(c.x) + " " + std::to_string(c.y);
    ASSERT_EQ(run("xdotool mousemove --window " + probe.window() + " " + position), 0);
    ASSERT_TRUE(probe.wait_for("motion " + position));
    const std::size_t mark = probe.mark();
    ASSERT_EQ(run("xdotool click 1"), 0);
    ASSERT_TRUE(probe.wait_for("up 0 " + position));  // the release always arrives
    EXPECT_EQ(probe.lines_since(mark, {"down"}).size(), c.reaches_handler ? 1u : 0u) << position;
  }
  // The right button is never a window drag.
  const std::size_t mark = probe.mark();
  ASSERT_EQ(run("xdotool mousemove --window " + probe.window() + " 100 10 click 3"), 0);
  EXPECT_TRUE(probe.wait_for("down 2 100 10"));
  static_cast<void>(mark);
}

TEST_F(WindowTest, DragStripNeedsTheTransparentTitleBar) {
  // The strip is configured but the title bar is the window manager's: a click there is a click.
  Probe probe({"--size", "400x300", "--drag-strip", "30,10,10", "--opaque-titlebar"});
  ASSERT_EQ(run("xdotool mousemove --window " + probe.window() + " 100 10 click 1"), 0);
  EXPECT_TRUE(probe.wait_for("down 0 100 10"));
}

TEST_F(WindowTest, FocusChanges) {
  // The window takes the focus when it opens, before the handler exists.
  Probe probe({});
  tarnel_test::clear_focus();
  EXPECT_TRUE(probe.wait_for("minimized"));
  focus(probe);
  EXPECT_TRUE(probe.wait_for("restored"));
}

TEST_F(WindowTest, CloseRequestAsksTheHandler) {
  Probe probe({"--blocking"});
  probe.send("cancel-quit on");
  ASSERT_TRUE(probe.wait_for("ok cancel-quit on"));
  tarnel_test::send_close_request(std::stoull(probe.window()));
  ASSERT_TRUE(probe.wait_for("quit cancelled"));
  EXPECT_FALSE(probe.wait_exit(500ms));  // the handler kept the window open
  probe.send("schedule");
  EXPECT_TRUE(probe.wait_for("draw "));

  probe.send("cancel-quit off");
  ASSERT_TRUE(probe.wait_for("ok cancel-quit off"));
  tarnel_test::send_close_request(std::stoull(probe.window()));
  EXPECT_TRUE(probe.wait_for("quit_requested"));
  EXPECT_TRUE(probe.wait_for("handler destroyed"));
  EXPECT_TRUE(probe.wait_for("run returned"));
  EXPECT_EQ(probe.wait_exit(5s), 0);
}

TEST_F(WindowTest, QuitOrderedFromAnotherThreadEndsAnIdleLoop) {
  Probe probe({"--blocking"});
  std::this_thread::sleep_for(300ms);
  const std::size_t mark = probe.mark();
  probe.send("quit");
  EXPECT_TRUE(probe.wait_for("run returned", 2s));
  EXPECT_EQ(probe.wait_exit(2s), 0);
  // An ordered quit closes without asking the handler.
  EXPECT_TRUE(probe.lines_since(mark, {"quit_requested"}).empty());
}

TEST_F(WindowTest, QuitOrderedInsideDrawClosesInThatRedraw) {
  Probe probe({});
  ASSERT_TRUE(probe.wait_for("draw "));
  const std::size_t mark = probe.mark();
  probe.send("quit-in-draw");
  EXPECT_TRUE(probe.wait_for("run returned", 2s));
  EXPECT_EQ(probe.wait_exit(2s), 0);
  // The redraw that ordered the quit is the last one, and the handler is not asked.
  auto lines = probe.lines_since(mark, {"quit-in-draw armed", "draw", "quit_requested"});
  const auto armed = std::ranges::find(lines, "quit-in-draw armed");
  ASSERT_NE(armed, lines.end());
  lines.erase(lines.begin(), armed + 1);
  ASSERT_EQ(lines.size(), 1u) << lines.back();
  EXPECT_TRUE(lines[0].starts_with("draw "));
}

TEST_F(WindowTest, MenuShortcuts) {
  {
    Probe probe({"--developer-tools"});
    focus(probe);
    const auto events = input_events(probe, "key super+alt+i", "key_up 65515", key_kinds);
    const std::vector<std::string> expected{
        "key_down 65515 mods=0001 repeat=0", "key_down 65513 mods=0011 repeat=0", "key_down 73 mods=0011 repeat=0",
        "key_up 73 mods=0011", "key_up 65513 mods=0001", "key_up 65515 mods=0000"};
    EXPECT_EQ(events, expected);
    const std::size_t mark = probe.mark();
    ASSERT_EQ(run("xdotool key super+q"), 0);
    EXPECT_EQ(probe.wait_exit(5s), 0);
    EXPECT_TRUE(probe.lines_since(mark, {"quit_requested"}).empty());
  }
  {
    // Without the developer-tools item the keys are ordinary keys with their text.
    Probe probe({});
    focus(probe);
    const auto events = input_events(probe, "key super+alt+i", "key_up 73", {"key_down 73", "key_up 73", "char"});
    EXPECT_EQ(events, (std::vector<std::string>{"key_down 73 mods=0011 repeat=0", "char 105 mods=0011 repeat=0",
                                                "key_up 73 mods=0000"}));
  }
}

using tarnel_window_test::Rgb;
using tarnel_window_test::Screenshot;
using tarnel_window_test::screenshot;

TEST_F(WindowTest, ScreenshotShowsTheDrawnFrame) {
  Probe probe({"--size", "320x200", "--blocking"});
  probe.send("colour 54 43 85");
  ASSERT_TRUE(probe.wait_for("draw "));
  // The probe draws its first frame, in black, whether or not it has read the colour yet, and the
  // X server shows a frame some time after it was drawn: the window is read until it shows the
  // colour everywhere, or the time is up.
  const Rgb colour{54, 43, 85};
  const auto deadline = std::chrono::steady_clock::now() + tarnel_window_test::patient(20s);
  Screenshot shot = screenshot(probe.window());
  while (std::ranges::count(shot.pixels, colour) != 320 * 200 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    shot = screenshot(probe.window());
  }
  ASSERT_EQ(shot.width, 320u);
  ASSERT_EQ(shot.height, 200u);
  ASSERT_EQ(shot.pixels.size(), 320u * 200u);
  EXPECT_EQ(std::ranges::count(shot.pixels, colour), 320 * 200);
}

using tarnel_window_test::wait_for_pixel;

// Under AddressSanitizer the leak checker itself faults at the demo's exit in many runs:
// its table of the main thread's dynamic thread-local blocks, filled as the GL driver's libraries
// ask for theirs, holds an entry that is no block ("DTLS 10 at 0xd03-0x1800001e05"), and its tracer
// dies reading it ("Tracer caught signal 11: addr=0xd08"). No library is unloaded before the scan;
// the fault is the checker's own. Leaving thread-local blocks out of the scan (use_tls=0) reports
// the loader's own block that only such a block points to, so the demo runs there with every other
// check but the leak scan.
std::vector<std::string> demo_environment() {
#if defined(__SANITIZE_ADDRESS__)
  const char* inherited = std::getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") + (inherited != nullptr ? inherited : "") + ":detect_leaks=0"};
#else
  return {};
#endif
}

TEST_F(WindowTest, DemoDrawsReactsToInputAndQuitsThroughTheCloseProtocol) {
  Probe demo({}, TARNEL_WINDOW_DEMO, demo_environment());
  ASSERT_FALSE(demo.window().empty());
  EXPECT_EQ(demo.initial_size(), "1280x800");
  EXPECT_EQ(run_output("xdotool getwindowname " + demo.window()), "Kestrin\n");
  const Rgb background{54, 43, 85};
  const Rgb orange{255, 160, 40};
  const Rgb blue{40, 160, 255};
  // The 128-pixel square follows the pointer; its checker is orange at the top left.
  ASSERT_EQ(run("xdotool mousemove --window " + demo.window() + " 300 200"), 0);
  EXPECT_EQ(wait_for_pixel(demo.window(), 300 - 32, 200 - 32, orange), orange);
  EXPECT_EQ(wait_for_pixel(demo.window(), 300 + 32, 200 - 32, blue), blue);
  EXPECT_EQ(wait_for_pixel(demo.window(), 300 - 70, 200, background), background);
  EXPECT_EQ(wait_for_pixel(demo.window(), 5, 795, background), background);
  // A click swaps the checker's colours.
  ASSERT_EQ(run("xdotool click 1"), 0);
  EXPECT_EQ(wait_for_pixel(demo.window(), 300 - 32, 200 - 32, blue), blue);
  // The wheel grows the square past its old edge.
  ASSERT_EQ(run("xdotool click 4 click 4 click 4 click 4 click 4"), 0);
  EXPECT_EQ(wait_for_pixel(demo.window(), 300 - 70, 200 - 50, blue), blue);

  tarnel_test::send_close_request(std::stoull(demo.window()));
  EXPECT_TRUE(demo.wait_for("quit requested"));
  EXPECT_EQ(demo.wait_exit(5s), 0) << demo.output();
}

// utime + stime of a process in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(content.substr(content.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int i = 3; i <= 15; ++i) {
    fields >> field;
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST_F(WindowTest, BlockingLoopSleepsUntilARequestWakesIt) {
  Probe probe({"--blocking"});
  ASSERT_TRUE(probe.wait_for("draw 1"));
  std::this_thread::sleep_for(500ms);
  const std::size_t mark = probe.mark();
  const double before = cpu_seconds(probe.pid());
  std::this_thread::sleep_for(3s);
  const double used = cpu_seconds(probe.pid()) - before;
  EXPECT_LT(used, 0.05 * 3.0) << "CPU seconds in 3 idle seconds";
  EXPECT_TRUE(probe.lines_since(mark, {"draw"}).empty());

  // A redraw asked for from another thread wakes the idle loop without any input event.
  const auto asked = std::chrono::steady_clock::now();
  probe.send("schedule");
  ASSERT_TRUE(probe.wait_for("draw ", 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
}

TEST_F(WindowTest, FullScreenWithoutWindowManagerCoversTheScreen) {
  Probe probe({"--size", "640x480", "--fullscreen", "--drag-strip", "30,10,10"});
  probe.send("size");
  const auto size = probe.wait_for("size ");
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, "size 1920 1080 dpi 1");
  const std::string properties = run_output("xprop -id " + probe.window() + " _NET_WM_STATE");
  EXPECT_NE(properties.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << properties;
  // In full screen the drag strip is no more: a click there is an ordinary press.
  ASSERT_EQ(run("xdotool mousemove --window " + probe.window() + " 100 10 click 1"), 0);
  EXPECT_TRUE(probe.wait_for("down 0 100 10"));
}

TEST_F(WindowTest, RepeatedFullScreenRequestsToggleOnce) {
  Probe probe({"--size", "640x480"});
  const auto size_becomes = [&](const std::string& expected) {
    std::optional<std::string> size;
    for (int i = 0; i < 40 && size != expected; ++i) {
      probe.send("size");
      size = probe.wait_for("size ");
      if (!size) break;
      if (size != expected) std::this_thread::sleep_for(50ms);
    }
    return size.value_or("");
  };
  EXPECT_EQ(size_becomes("size 640 480 dpi 1"), "size 640 480 dpi 1");
  probe.send("fullscreen-twice on");
  EXPECT_EQ(size_becomes("size 1920 1080 dpi 1"), "size 1920 1080 dpi 1");
  probe.send("fullscreen-twice off");
  EXPECT_EQ(size_becomes("size 640 480 dpi 1"), "size 640 480 dpi 1");
}

TEST_F(WindowTest, HiddenWindowIsNotDrawnButStillTakesRequests) {
  Probe probe({});
  ASSERT_TRUE(probe.wait_for("draw "));
  ASSERT_EQ(run("xdotool windowunmap --sync " + probe.window()), 0);
  std::this_thread::sleep_for(200ms);
  const std::size_t mark = probe.mark();
  // The request reaches the loop, which tells the handler at once.
  probe.send("ime on");
  EXPECT_TRUE(probe.wait_for("ime enabled"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(probe.lines_since(mark, {"draw"}).empty());
  ASSERT_EQ(run("xdotool windowmap --sync " + probe.window()), 0);
  EXPECT_TRUE(probe.wait_for("draw "));
}

}  // namespace
