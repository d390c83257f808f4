// The shell in a real X window (the Xvfb that scripts/test starts) with real guests: the probe runs
// the product main loop with a small product surface whose band is the top 78 px; the tests load
// the repository's C and WAT guests through it, drive it with xdotool and look at its pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/window_probe_client.h"

namespace {

using namespace window_probe_client;

const std::string guests = PONTREL_GUEST_DIR;
const Rgb background{54, 43, 85};
const Rgb band{190, 60, 60};
const Rgb placeholder_fill{12, 13, 16};
const Rgb guest_blue{0, 0, 255};
const Rgb guest_red{255, 0, 0};

class ShellWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
    turn_.emplace();
    probe_.emplace(QUARVELL_SHELL_PROBE, std::vector<std::string>{},
                   std::vector<std::string>{"KESTRIN_KESSMIR_CACHE_DIR=" + std::string(QUARVELL_TEST_CACHE_DIR)});
    const auto ready = probe_->wait_for("ready ");
    ASSERT_TRUE(ready) << probe_->output();
    std::istringstream fields(ready->substr(6));
    fields >> window_ >> size_;
    id_ = std::to_string(window_);
  }

  // Waits for each line in turn; a missing one fails with the probe's output.
  void expect_lines(const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
      ASSERT_TRUE(probe_->wait_for(prefix)) << "no line starting \"" << prefix << "\"\n" << probe_->output();
    }
  }

  // xdotool returns before the probe has read the key's X event, so the probe is asked for its
  // mode until it gives the wanted one; keys are handled in order, so a later wanted mode also
  // shows that every earlier key was handled.
  void expect_mode(const std::string& wanted) {
    std::string last;
    for (int attempt = 0; attempt < 100; ++attempt) {
      probe_->send("mode");
      const auto line = probe_->wait_for("mode ");
      ASSERT_TRUE(line) << "no answer to \"mode\"\n" << probe_->output();
      if (*line == wanted) return;
      last = *line;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the probe kept answering \"" << last << "\", not \"" << wanted << "\"\n" << probe_->output();
  }

  void focus() { ASSERT_EQ(run("xdotool windowfocus --sync " + id_), 0); }
  void xdotool(const std::string& arguments) { ASSERT_EQ(run("xdotool " + arguments), 0) << arguments; }

  std::optional<DisplayTurn> turn_;
  std::optional<ProbeProcess> probe_;
  unsigned long window_ = 0;
  std::string size_;
  std::string id_;
};

TEST_F(ShellWindowTest, RunDrawsTheGuestLetterboxedBelowTheBandFollowsResizesAndStops) {
  EXPECT_EQ(size_, "800x500");
  expect_lines({"status Choose an app version and press Run to launch it."});
  EXPECT_EQ(wait_for_pixel(window_, 20, 40, band), band);
  EXPECT_EQ(wait_for_pixel(window_, 40, 200, placeholder_fill), placeholder_fill) << "the placeholder fills the area";

  const std::string triangle = guests + "/triangle.wasm";
  probe_->send("run " + triangle);
  expect_lines({"runtime received Run command for " + triangle, "state Preparing",
                "loading embedded application from " + triangle,
                "reading and compiling " + triangle + " on the background wasm worker", "status Preparing triangle.wasm",
                "state Instantiating", "loaded embedded application from " + triangle + " at 800x422 @ 1.00x",
                "state Running", "embedded application produced GL texture id ", "status Running triangle.wasm"});
  EXPECT_NE(probe_->output().find("\nread " + std::to_string(std::filesystem::file_size(triangle)) + " wasm bytes\n"),
            std::string::npos)
      << "the compile thread's line";
  // The 64 x 64 picture stretched over the whole area below the band: blue with a red triangle.
  EXPECT_EQ(wait_for_pixel(window_, 20, 40, band), band);
  EXPECT_EQ(wait_for_pixel(window_, 20, 90, guest_blue), guest_blue);
  EXPECT_EQ(wait_for_pixel(window_, 400, 289, guest_red), guest_red);

  // The guest cannot resize: it keeps its surface, letterboxed at its first aspect (800 x 422 in
  // a 600 x 422 area is 600 x 316.5 at y = 130.7).
  xdotool("windowsize --sync " + id_ + " 600 500");
  expect_lines({"view size 600x500", "embedded application does not expose mavik_resize; retaining its initial surface"});
  EXPECT_EQ(wait_for_pixel(window_, 300, 120, background), background);
  EXPECT_EQ(wait_for_pixel(window_, 10, 140, guest_blue), guest_blue);
  EXPECT_EQ(wait_for_pixel(window_, 300, 289, guest_red), guest_red);
  xdotool("windowsize --sync " + id_ + " 640 500");
  expect_lines({"view size 640x500"});
  EXPECT_TRUE(probe_->lines_from_here("embedded application does not expose").empty()) << "logged once";

  probe_->send("stop");
  expect_lines({"state Cancelled", "status Choose an application and press Run."});
  EXPECT_EQ(wait_for_pixel(window_, 40, 200, placeholder_fill), placeholder_fill);
  probe_->send("quit");
  expect_lines({"loop ended"});
  EXPECT_EQ(probe_->finish(), 0) << probe_->output();
}

// Where a guest that keeps its 800 x 422 surface is drawn in a window of that size: letterboxed at
// its aspect in the area below the band, centred.
struct Letterbox {
  double x0, y0, x1, y1;
};
Letterbox letterbox_in(int width, int height) {
  const double area_height = height - 78.0;
  const double scale = std::min(width / 800.0, area_height / 422.0);
  const double w = 800.0 * scale, h = 422.0 * scale;
  const double x0 = (width - w) / 2, y0 = 78.0 + (area_height - h) / 2;
  return {x0, y0, x0 + w, y0 + h};
}

// After every change of the window's size the next picture is laid out for that size: the band
// along the top, the guest's picture letterboxed below it down to the bottom rows, the clear colour
// beside it; as large as the screen, smaller than the window opened at, taller, shorter, tiny, and
// after many sizes in quick succession as a drag gives them. No X request fails meanwhile.
TEST_F(ShellWindowTest, EverySizeOfTheWindowShowsTheBandAndTheGuestWhereTheyAreLaidOut) {
  const std::string triangle = guests + "/triangle.wasm";
  probe_->send("run " + triangle);
  expect_lines({"status Running triangle.wasm"});
  // The whole window on the screen, so that its pixels can be read at every size.
  xdotool("windowmove --sync " + id_ + " 0 0");

  const auto shows_the_layout = [&](int width, int height) {
    const Letterbox box = letterbox_in(width, height);
    struct Point {
      int x, y;
      Rgb colour;
      const char* what;
    };
    std::vector<Point> points{{2, 0, band, "the band's top row"},
                              {width - 3, 77, band, "the band's last row"},
                              {int(box.x0) + 3, int(box.y0) + 3, guest_blue, "the guest's top left"},
                              {int(box.x1) - 4, int(box.y1) - 4, guest_blue, "the guest's bottom right"}};
    // The bars beside or above and below the picture; the bottom row is the guest's or a bar's.
    if (box.x0 >= 3) points.push_back({int(box.x0) - 3, (height + 78) / 2, background, "the bar on the left"});
    if (box.y1 <= height - 3) {
      points.push_back({width / 2, height - 1, background, "the bottom row, below the picture"});
    } else {
      points.push_back({int(box.x0) + 3, height - 1, guest_blue, "the bottom row, the guest's"});
    }
    // Seen at once, not one point after another: the frame may be on the window a moment late.
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + tarnel_window_test::patient(20s);
    do {
      const WindowPixels pixels(window_);
      seen.clear();
      if (!pixels.valid() || pixels.width() != width || pixels.height() != height) {
        seen = "a window of another size";
      } else {
        for (const Point& p : points) {
          const Rgb c = pixels.at(p.x, p.y);
          if (c != p.colour) {
            seen += std::string(p.what) + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") is " +
                    std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "; ";
          }
        }
      }
      if (seen.empty()) return seen;
      std::this_thread::sleep_for(40ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return seen;
  };

  const std::vector<std::pair<int, int>> sizes{{1000, 700}, {800, 600}, {1280, 500}, {1500, 950}, {1920, 1080},
                                               {640, 480},  {400, 300}, {200, 150},  {800, 500}};
  for (const auto& [width, height] : sizes) {
    xdotool("windowsize --sync " + id_ + " " + std::to_string(width) + " " + std::to_string(height));
    EXPECT_EQ(shows_the_layout(width, height), "") << width << " x " << height;
  }
  // A drag that grows and shrinks the window: sizes in quick succession (one xdotool run for all),
  // then one the window keeps.
  std::string drag;
  for (int step = 0; step < 48; ++step) {
    const int width = step % 2 == 0 ? 700 + 19 * step : 1600 - 17 * step;
    const int height = step % 2 == 0 ? 420 + 11 * step : 1000 - 9 * step;
    drag += " windowsize " + id_ + " " + std::to_string(width) + " " + std::to_string(height);
  }
  ASSERT_EQ(run("xdotool" + drag), 0);
  xdotool("windowsize --sync " + id_ + " 1111 777");
  EXPECT_EQ(shows_the_layout(1111, 777), "") << "after a drag";

  probe_->send("quit");
  expect_lines({"loop ended"});
  EXPECT_EQ(probe_->finish(), 0) << probe_->output();
  EXPECT_EQ(probe_->output().find("X error"), std::string::npos) << probe_->output();
}

TEST_F(ShellWindowTest, InputReachesTheGuestOrTheViewAsTheCaptureRulesSay) {
  probe_->send("run " + guests + "/callbacks.wasm");
  expect_lines({"state Running", "status Application loaded, waiting for its first rendered frame."});
  focus();

  // Below the band the guest gets the pointer in its own pixels (the area is its whole surface).
  xdotool("mousemove --window " + id_ + " 200 178");
  expect_lines({"[game log] motion 200 100"});
  xdotool("click 3");
  expect_lines({"[game log] down 200 100 1", "[game log] up 200 100 1"});
  xdotool("click 2");
  expect_lines({"[game log] down 200 100 2", "[game log] up 200 100 2"});
  EXPECT_TRUE(probe_->lines_from_here("view down").empty());

  // Keys and text go to the guest while the product does not take the keyboard.
  xdotool("key a");
  expect_lines({"[game log] key_down 65 0 0", "[game log] text a", "[game log] key_up 65 0"});
  xdotool("key ctrl+a");
  expect_lines({"[game log] key_down 341 2 0", "[game log] key_down 65 2 0", "[game log] key_up 65 "});
  EXPECT_TRUE(probe_->lines_from_here("[game log] text").empty()) << "no text with Control held";

  // Over the band the view gets the pointer; a press in the guest released over the band reaches
  // the view, and the guest's button is released when the pointer passes to the product. When the
  // pointer passes back to the guest, the view is told it has left.
  xdotool("mousemove --window " + id_ + " 200 178 mousedown 1");
  expect_lines({"[game log] down 200 100 0"});
  xdotool("mousemove --window " + id_ + " 200 40");
  expect_lines({"[game log] up 200 -38 0", "view motion 200 40"});
  xdotool("mouseup 1");
  expect_lines({"view up 0 200 40"});
  xdotool("mousemove --window " + id_ + " 300 289");
  expect_lines({"view pointer left", "[game log] motion 300 211"});
  // Off the window from the guest's area: the view is told the pointer has left, and the guest is
  // handed no position; back in the window, the guest has the pointer again.
  const std::size_t left = probe_->mark();
  xdotool("mousemove 5 5");
  expect_lines({"view pointer left"});
  xdotool("mousemove --window " + id_ + " 300 289");
  expect_lines({"[game log] motion 300 211"});
  EXPECT_EQ(probe_->lines_since(left, {"[game log] motion", "[game log] down", "[game log] up"}),
            std::vector<std::string>{"[game log] motion 300 211"});

  // The capture is decided per event: taking the keyboard cancels the guest's IME at the next key.
  probe_->send("keyboard on");
  expect_lines({"keyboard on"});
  xdotool("key b");
  expect_lines({"[game log] ime_enabled 0", "view key_down 66", "view char 98", "view key_up 66"});
  EXPECT_TRUE(probe_->lines_from_here("[game log] key_down 66").empty());
  probe_->send("keyboard off");
  expect_lines({"keyboard off"});
  xdotool("key d");
  expect_lines({"[game log] ime_enabled 1", "[game log] key_down 68 0 0"});

  // A window resize reaches a guest that can resize.
  xdotool("windowsize --sync " + id_ + " 700 400");
  expect_lines({"[game log] resize 700 322 100"});
}

TEST_F(ShellWindowTest, DeveloperToolsShortcutsToggleThePanelAndAreSwallowed) {
  probe_->send("run " + guests + "/callbacks.wasm");
  expect_lines({"state Running"});
  focus();
  xdotool("mousemove --window " + id_ + " 100 300");
  xdotool("key super+alt+i");
  expect_mode("mode 2");
  // With the panel open the product has the keyboard; the panel's strip at the right takes the
  // pointer (800 - 430 = 370).
  xdotool("key c");
  expect_lines({"view key_down 67"});
  xdotool("mousemove --window " + id_ + " 500 300");
  expect_lines({"view motion 500 300"});
  xdotool("key F12");
  expect_mode("mode 0");
  xdotool("key super+alt+shift+i");
  expect_mode("mode 0");
  xdotool("key F12");
  expect_mode("mode 2");
  const std::string out = probe_->output();
  EXPECT_EQ(out.find("key_down 65481"), std::string::npos) << "F12 as a toggle reaches neither side";
  EXPECT_EQ(out.find("view key_down 73\n"), out.rfind("view key_down 73\n")) << "only the Shift chord is a key";
}

// The developer-tools component over the shell's own hub, while a real guest runs: the figures
// are the shell's measurements, the buttons and shortcuts act on the running shell.
TEST_F(ShellWindowTest, DeveloperToolsShowTheRunningShellsFigures) {
  // "devtools hud <display> <throughput> <overhead> <memory>": every figure measured.
  const auto measured_hud = [&] {
    for (;;) {
      const auto line = probe_->wait_for("devtools hud ");
      if (!line) return std::optional<std::string>{};
      if (line->find("--") == std::string::npos) return line;
    }
  };
  probe_->send("run " + guests + "/triangle.wasm");
  expect_lines({"state Running"});
  focus();

  // F12 opens the panel; collapse it to the heads-up display.
  xdotool("key F12");
  expect_lines({"devtools panel "});
  probe_->send("click devtools-icon-button 0");
  const auto first = measured_hud();
  ASSERT_TRUE(first) << probe_->output();
  std::istringstream fields(first->substr(13));
  std::string display, throughput, overhead, overhead_unit, memory, memory_unit;
  fields >> display >> throughput >> overhead >> overhead_unit >> memory >> memory_unit;
  EXPECT_GT(std::stoi(display), 0) << *first;
  EXPECT_EQ(overhead_unit, "ms") << *first;
  EXPECT_TRUE(memory_unit == "MB" || memory_unit == "GB") << *first;
  // The figures move while the guest runs.
  const auto later = measured_hud();
  ASSERT_TRUE(later) << probe_->output();
  EXPECT_NE(*later, *first);

  // "Reset samples" in the panel starts the measurement over: the frame rate reads "--" until a
  // whole second has passed, then comes back.
  probe_->send("click devtools-icon-button 0");  // "Open technical details"
  ASSERT_TRUE(probe_->wait_for("devtools panel ")) << probe_->output();
  const auto panel_with_rate = [&] {
    for (;;) {
      const auto line = probe_->wait_for("devtools panel ");
      if (!line || line->find(" FPS ") != std::string::npos) return line;
    }
  };
  ASSERT_TRUE(panel_with_rate()) << probe_->output();
  probe_->send("click devtools-reset-button 0");
  expect_lines({"devtools panel -- "});
  ASSERT_TRUE(panel_with_rate()) << probe_->output();

  // Super+Alt+I and F12 each close and open the tools.
  xdotool("key super+alt+i");
  expect_lines({"devtools closed"});
  xdotool("key super+alt+i");
  expect_lines({"devtools panel "});
  xdotool("key F12");
  expect_lines({"devtools closed"});
}

TEST_F(ShellWindowTest, GuestsThatFailToStartLeaveTheShellUsable) {
  const std::filesystem::path junk = std::filesystem::path(QUARVELL_TEST_CACHE_DIR) / "not-a-module.wasm";
  std::filesystem::create_directories(junk.parent_path());
  std::ofstream(junk) << "this is not WebAssembly";
  probe_->send("run " + junk.string());
  expect_lines({"state Preparing", "state Instantiating", "failed to start embedded application: ", "state Failed ",
                "status Failed to start application: "});

  probe_->send("run " + guests + "/init_traps.wasm");
  expect_lines({"state Preparing", "state Instantiating", "state Failed ", "status Failed to start application: "});

  probe_->send("run /nonexistent/guest.wasm");
  expect_lines({"state Failed could not read cached artifact /nonexistent/guest.wasm: No such file or directory"});

  // Two loads in a row: the first is cancelled before the second starts preparing.
  probe_->send("run " + guests + "/callbacks.wasm");
  probe_->send("run " + guests + "/triangle.wasm");
  expect_lines({"state Preparing", "state Cancelled", "state Preparing", "state Instantiating", "state Running",
                "status Running triangle.wasm"});
  EXPECT_EQ(wait_for_pixel(window_, 400, 289, guest_red), guest_red);

  // A guest that traps in its frame stops with the trap's text; the next Run works again.
  probe_->send("run " + std::string(QUARVELL_GUEST_DIR) + "/frame_traps.wasm");
  expect_lines({"state Cancelled", "state Running", "state Failed ", "status Embedded application stopped: "});
  EXPECT_EQ(wait_for_pixel(window_, 40, 200, placeholder_fill), placeholder_fill);
  probe_->send("run " + guests + "/triangle.wasm");
  expect_lines({"state Running"});
}

// A focused text field in a real document view: while nothing else happens, the window draws one
// frame at each 530 ms change of the caret and none in between, and the caret's pixels follow.
TEST(TextFieldWindowTest, AFocusedFieldsCaretBlinksWithOneFramePerChange) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  const DisplayTurn turn;
  ProbeProcess probe(QUARVELL_SHELL_PROBE, {"--text-field"},
                     std::vector<std::string>{"KESTRIN_KESSMIR_CACHE_DIR=" + std::string(QUARVELL_TEST_CACHE_DIR)});
  const auto ready = probe.wait_for("ready ");
  ASSERT_TRUE(ready) << probe.output();
  const unsigned long window = std::stoul(ready->substr(6));
  const std::string id = std::to_string(window);
  ASSERT_EQ(run("xdotool windowfocus --sync " + id), 0);
  // The field is 300 x 40 px at (40, 140) with 8 px of padding; the caret of its empty text is the
  // only dark thing in it.
  const auto caret_shown = [window] {
    const WindowPixels pixels(window);
    if (!pixels.valid()) return false;
    for (int y = 145; y < 175; ++y) {
      for (int x = 42; x < 80; ++x) {
        const Rgb c = pixels.at(x, y);
        if (c[0] + c[1] + c[2] < 300) return true;
      }
    }
    return false;
  };
  // "ready" comes in the first frame, before its swap: a window not drawn yet reads black, which
  // would pass for a caret. The page's white in the field says the frame is on the window.
  const Rgb white{255, 255, 255};
  ASSERT_EQ(wait_for_pixel(window, 60, 160, white), white) << probe.output();
  ASSERT_FALSE(caret_shown());
  ASSERT_EQ(run("xdotool mousemove --window " + id + " 200 160 click 1"), 0);
  bool shown = false;
  for (int i = 0; i < 100 && !(shown = caret_shown()); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(shown) << "the press shows the caret\n" << probe.output();
  // The frames the press itself asked for are over well before the first blink.
  std::this_thread::sleep_for(200ms);

  const std::size_t mark = probe.mark();
  const auto watch_until = std::chrono::steady_clock::now() + 3200ms;
  int changes = 0;
  for (bool last = true; std::chrono::steady_clock::now() < watch_until; std::this_thread::sleep_for(40ms)) {
    const bool now = caret_shown();
    if (now != last) ++changes;
    last = now;
  }
  std::vector<long> frames;
  for (const std::string& line : probe.lines_since(mark, {"frame "})) frames.push_back(std::stol(line.substr(6)));
  // 3.2 s hold six changes of the caret; a loaded machine may push one out of the stretch.
  EXPECT_GE(changes, 4) << "the caret's pixels blink";
  EXPECT_GE(frames.size(), 4u) << probe.output();
  EXPECT_LE(frames.size(), 7u) << "no frames but the blinks\n" << probe.output();
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_GT(frames[i] - frames[i - 1], 265) << "frames " << frames[i - 1] << " and " << frames[i];
    EXPECT_LT(frames[i] - frames[i - 1], 1060) << "frames " << frames[i - 1] << " and " << frames[i];
  }
  probe.send("quit");
  ASSERT_TRUE(probe.wait_for("loop ended")) << probe.output();
}

// The guest engine starts on a thread of its own once the first frame is drawn. A guest loaded
// before that, while it starts or after it is up must see the same start; closing the window
// while the engine starts, with or without a guest compiling, must end the program cleanly.
struct WarmUpCase {
  const char* name;
  bool run_at_start;               // Run sent while the surface is built, before the first frame
  // Sent at once (handled at the end of the first frame), but "await <line>" waits for that line.
  std::vector<std::string> input;
  bool wait_until_warm;            // Run only once the engine is up
};

class EngineWarmUpTest : public ::testing::TestWithParam<WarmUpCase> {};

TEST_P(EngineWarmUpTest, GuestsStartAlikeAndTheWindowClosesCleanly) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  const WarmUpCase& c = GetParam();
  const DisplayTurn turn;
  const std::string guest = guests + "/callbacks.wasm";
  std::vector<std::string> arguments;
  if (c.run_at_start) arguments = {"--run-at-start", guest};
  ProbeProcess probe(QUARVELL_SHELL_PROBE, arguments,
                     std::vector<std::string>{"KESTRIN_KESSMIR_CACHE_DIR=" + std::string(QUARVELL_TEST_CACHE_DIR)});
  for (const std::string& line : c.input) {
    if (line.starts_with("await ")) {
      ASSERT_TRUE(probe.wait_for(line.substr(6))) << probe.output();
    } else {
      probe.send(line == "run" ? "run " + guest : line);
    }
  }
  if (c.wait_until_warm) {
    ASSERT_TRUE(probe.wait_for("engine warm")) << probe.output();
    probe.send("run " + guest);
  }
  const bool runs = c.run_at_start || c.wait_until_warm || !c.input.empty();
  const bool quits = !c.input.empty() && c.input.back() == "quit";
  if (runs && !quits) {
    // What the guest sees of its start is the same whenever it came.
    for (const char* line : {"state Preparing", "state Instantiating", "[game log] init", "state Running",
                             "[game log] frame 800 422 100"}) {
      ASSERT_TRUE(probe.wait_for(line)) << "no line \"" << line << "\"\n" << probe.output();
    }
    // The engine's warm-up ends all the same (it may have ended before the guest's lines).
    const auto warm = [&] { return !probe.lines_since(0, {"engine warm"}).empty(); };
    for (int i = 0; i < 1000 && !warm(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(warm()) << probe.output();
    probe.send("quit");
  }
  ASSERT_TRUE(probe.wait_for("loop ended")) << probe.output();
  EXPECT_EQ(probe.wait_exit(10s), std::optional<int>(0)) << probe.output();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, EngineWarmUpTest,
    ::testing::Values(WarmUpCase{"RunBeforeTheFirstFrame", true, {}, false},
                      WarmUpCase{"RunWhileTheEngineStarts", false, {"run"}, false},
                      WarmUpCase{"RunOnceTheEngineIsUp", false, {}, true},
                      WarmUpCase{"CloseWhileTheEngineStarts", false, {"quit"}, false},
                      WarmUpCase{"CloseWhileAGuestCompilesAsTheEngineStarts", false, {"run", "await state Preparing", "quit"},
                                 false}),
    [](const ::testing::TestParamInfo<WarmUpCase>& info) { return std::string(info.param.name); });

// A guest call that never returns is stopped after the call limit (1 s here) and the guest ended
// with a text that says so. The window's input waits meanwhile, and the frame after the stop takes
// it up; the next guest runs, and the window closes cleanly, also when told to while the guest
// loops.
struct StuckGuestCase {
  const char* name;
  const char* guest;
  const char* call;           // the call that loops
  const char* status_prefix;  // the status line's words before the failure text
  bool key;                   // the loop starts with a key press
  bool quit_while_looping;
};

class StuckGuestTest : public ::testing::TestWithParam<StuckGuestCase> {};

TEST_P(StuckGuestTest, TheChromeAnswersWithinTheLimitAndTheWindowClosesCleanly) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  const StuckGuestCase& c = GetParam();
  constexpr auto limit = 1000ms;
  const DisplayTurn turn;
  ProbeProcess probe(QUARVELL_SHELL_PROBE, {"--guest-call-limit-ms", "1000"},
                     std::vector<std::string>{"KESTRIN_KESSMIR_CACHE_DIR=" + std::string(QUARVELL_TEST_CACHE_DIR)});
  const auto ready = probe.wait_for("ready ");
  ASSERT_TRUE(ready) << probe.output();
  const std::string id = std::to_string(std::stoul(ready->substr(6)));
  const auto xdotool = [&](const std::string& arguments) { ASSERT_EQ(run("xdotool " + arguments), 0) << arguments; };
  xdotool("mousemove --window " + id + " 300 200");

  probe.send("run " + guests + "/" + c.guest + ".wasm");
  if (c.key) {
    ASSERT_TRUE(probe.wait_for("state Running")) << probe.output();
    xdotool("windowfocus --sync " + id);
    xdotool("key a");
  }
  ASSERT_TRUE(probe.wait_for(std::string("[game log] looping in ") + c.call, 20s)) << probe.output();
  const auto looping = std::chrono::steady_clock::now();
  // The pointer moves over the band while the guest loops; the view sees it once the guest is
  // stopped.
  xdotool("mousemove --window " + id + " 300 30");
  if (c.quit_while_looping) probe.send("quit");
  ASSERT_TRUE(probe.wait_for(c.quit_while_looping ? "loop ended" : "view motion 300 30", 20s)) << probe.output();
  const auto answered = std::chrono::steady_clock::now() - looping;
  EXPECT_GT(answered, limit / 2) << "the guest held the window";
  // The limit, one frame, and room for the probe's output to be read on a busy machine.
  EXPECT_LT(answered, limit + tarnel_window_test::patient(500ms)) << probe.output();

  const std::string failure =
      std::string("The experience stopped responding and was ended: mavik_") + c.call + " ran for more than 1 s";
  EXPECT_EQ(probe.lines_since(0, {"state Failed "}), std::vector<std::string>{"state Failed " + failure})
      << probe.output();
  EXPECT_EQ(probe.lines_since(0, {"status " + std::string(c.status_prefix)}),
            std::vector<std::string>{"status " + std::string(c.status_prefix) + failure})
      << probe.output();
  if (!c.quit_while_looping) {
    probe.send("run " + guests + "/triangle.wasm");
    ASSERT_TRUE(probe.wait_for("status Running triangle.wasm")) << probe.output();
    EXPECT_EQ(wait_for_pixel(std::stoul(id), 400, 289, guest_red), guest_red);
    probe.send("quit");
    ASSERT_TRUE(probe.wait_for("loop ended")) << probe.output();
  }
  EXPECT_EQ(probe.wait_exit(10s), std::optional<int>(0)) << probe.output();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StuckGuestTest,
    ::testing::Values(StuckGuestCase{"FrameLoops", "hangs_in_frame", "frame", "Embedded application stopped: ", false, false},
                      StuckGuestCase{"InputCallbackLoops", "hangs_in_key_down", "key_down", "Embedded application stopped: ",
                                     true, false},
                      StuckGuestCase{"InitLoops", "hangs_in_init", "init", "Failed to start application: ", false, false},
                      StuckGuestCase{"WindowClosedWhileAFrameLoops", "hangs_in_frame", "frame",
                                     "Embedded application stopped: ", false, true}),
    [](const ::testing::TestParamInfo<StuckGuestCase>& info) { return std::string(info.param.name); });

// The probe, like kestrin, loads the guest engine from its own folder. A copy of it in a folder
// without the engine's library must fail each Run with the loader's reason, a Run before the
// first frame included, and go on drawing and close cleanly.
TEST(EngineLibraryTest, WithoutItEveryRunFailsWithTheReasonAndTheShellGoesOn) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(QUARVELL_TEST_CACHE_DIR) / "no-engine";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path program = folder / "quarvell_shell_probe";
  std::error_code linked;
  fs::create_hard_link(QUARVELL_SHELL_PROBE, program, linked);
  if (linked) fs::copy_file(QUARVELL_SHELL_PROBE, program);
  const DisplayTurn turn;
  const std::string guest = guests + "/callbacks.wasm";
  ProbeProcess probe(program.string(), {"--run-at-start", guest},
                     std::vector<std::string>{"KESTRIN_KESSMIR_CACHE_DIR=" + std::string(QUARVELL_TEST_CACHE_DIR)});
  const std::string failure = "state Failed could not load the guest engine " +
                              (folder / "libpontrel_kessmir.so").string() + ": ";
  ASSERT_TRUE(probe.wait_for(failure)) << probe.output();
  ASSERT_TRUE(probe.wait_for("status Failed to start application: could not load the guest engine")) << probe.output();
  probe.send("run " + guest);
  ASSERT_TRUE(probe.wait_for("state Preparing")) << probe.output();
  const auto failures = [&] { return probe.lines_since(0, {failure}).size(); };
  for (int i = 0; i < 1000 && failures() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(failures(), 2u) << "the second Run fails alike\n" << probe.output();
  probe.send("quit");
  ASSERT_TRUE(probe.wait_for("loop ended")) << probe.output();
  EXPECT_EQ(probe.wait_exit(10s), std::optional<int>(0)) << probe.output();
  fs::remove_all(folder);
}

}  // namespace
