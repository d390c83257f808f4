/*
 * Loads small guest modules and checks how a game is instantiated, called and shut down. Many
 * guests report what reached them through the console, so the tests capture stderr around the
 * calls and compare the lines after a known prefix, which fixes both the arguments and the order.
 * Traps in frame, text and resize calls come back as errors with a known beginning, while a trap
 * in a key callback is dropped. Each test loads its own guests, so no guest state passes from one
 * to the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "guest_harness.h"
#include "tarnel/event.h"
#include "tarnel/native/gl.h"

namespace {

using namespace pontrel_test;
using pontrel::Viewport;
namespace gl = tarnel::native::gl;
using Ime = tarnel::event::ImeEvent;

class Instance : public GlTest {};

TEST_F(Instance, LoadErrorsNameWhatIsMissing) {
  const std::pair<const char*, const char*> cases[] = {
      {"no_memory", "module does not export `memory`"},
      {"no_allocator", "module does not export `allocate_vec_u8`: failed to find function export `allocate_vec_u8`"},
      {"no_init", "module does not export `mavik_init` (not built with `embedded`?): failed to find function export `mavik_init`"},
      {"no_frame", "module does not export `mavik_frame`: failed to find function export `mavik_frame`"},
      {"frame_without_result", "module does not export `mavik_frame`: type mismatch: expected () -> i32, found () -> ()"},
      {"unknown_import", "failed to instantiate wasm module: unknown import: `env::no_such_host_function` (function) has not been defined"},
      {"import_wrong_type", "failed to instantiate wasm module: incompatible import type for `env::glClear`: the module expects (i32, i32) -> (), the host defines (i32) -> ()"},
      // The trap's text and where it happened.
      {"start_traps", "failed to instantiate wasm module: RuntimeError: unreachable\n    at "},
  };
  // Only the beginning is compared, since a trap's message goes on with the place where it
  // happened.
  for (const auto& [guest, message] : cases) {
    const auto game = load_guest(guest);
    ASSERT_FALSE(game) << guest;
    EXPECT_TRUE(game.error().starts_with(message)) << game.error();
  }
}

TEST_F(Instance, LoadLogsItsStepsAndAStartFunctionFindsNoMemory) {
  RecordingWindow window;
  // The optional lets the lambda below assign the result while stderr is captured, and keeps it
  // for the checks afterwards.
  std::optional<std::expected<pontrel::Game, std::string>> game;
  const auto log = stderr_of([&] { game = load_guest("start_calls_imports", Viewport::make(640, 480, 2.0f)); });
  ASSERT_TRUE(*game) << game->error();
  EXPECT_NE(log.find("[pontrel/kessmir] instantiating module (canvas 640x480 @ 2x)"), std::string::npos) << log;
  for (const char* step : {"[pontrel] registered imports in ", "[pontrel] instantiated module in ", "[pontrel] bound memory in ",
                           "[pontrel] allocated scratch buffer in ", "[pontrel] mavik_init returned in ", "[pontrel] ready in "}) {
    // Each of these lines ends in a measured time, so only the prefix and the single occurrence
    // can be checked.
    EXPECT_EQ(lines_after(log, step).size(), 1u) << step;
  }
  EXPECT_NE(log.find("[pontrel] calling mavik_init\n"), std::string::npos);
  // The cursor request of the start function met no memory: logged and dropped.
  EXPECT_NE(log.find("[pontrel/kessmir] ignored out-of-bounds cursor payload (16, 7)"), std::string::npos) << log;
  EXPECT_TRUE(window.requests().empty());
  // 65536 bytes is one WebAssembly page.
  EXPECT_EQ((*game)->memory_size_bytes(), 65536u);

  // The scale is written in plain decimal notation, however small or large.
  const std::pair<float, const char*> scales[] = {
      {1.0e-40f, "(canvas 3x4 @ 0.0000000000000000000000000000000000000001x)"},
      {1.0e20f, "(canvas 3x4 @ 100000000000000000000x)"},
      {1.25f, "(canvas 3x4 @ 1.25x)"},
  };
  // The text is the shortest decimal that identifies the float, padded with zeros: the float
  // nearest 1.0e20 is exactly 100000002004087734272 but is written as 1 and twenty zeros.
  for (const auto& [scale, text] : scales) {
    const auto scaled = stderr_of([&] { static_cast<void>(load_guest("minimal", Viewport::make(3, 4, scale))); });
    EXPECT_EQ(lines_after(scaled, "[pontrel/kessmir] instantiating module "), std::vector<std::string>{text});
  }
}

// The compiled module leaves out the exports no instance reads; the guest runs as it was written,
// also when its code needs an export to declare a function it takes a reference to.
TEST_F(Instance, GuestsWithExportsTheHostDoesNotReadRun) {
  // The number is the value that the guest's frame must return, which shows that its code still
  // works after compilation.
  const std::pair<const char*, std::int32_t> cases[] = {{"unread_exports", -5}, {"ref_func_export", -2}};
  for (const auto& [guest, frame] : cases) {
    for (const bool in_place : {false, true}) {
      // Read anew for each pass, so that neither way of compiling gets a buffer the other has
      // worked on.
      std::vector<std::uint8_t> bytes = guest_bytes(guest);
      auto prepared = in_place ? pontrel::PreparedGame::compile_in_place(bytes) : pontrel::PreparedGame::compile(bytes);
      ASSERT_TRUE(prepared) << guest << ": " << prepared.error();
      auto game = pontrel::PreparedGame::instantiate_with_viewport(std::move(*prepared), Viewport::make(64, 64, 1.0f));
      ASSERT_TRUE(game) << guest << ": " << game.error();
      const auto result = game->frame();
      ASSERT_TRUE(result) << guest << ": " << result.error();
      EXPECT_EQ(result->value, frame) << guest << (in_place ? " in place" : "");
    }
  }
}

TEST_F(Instance, EveryImportOfTheGuestAbiLinks) {
  // The guest imports all 153 host functions with the types the guest ABI gives them.
  const auto game = load_guest("abi");
  // A missing or mistyped import fails instantiation, as the load error cases show, so a
  // successful load is the whole check.
  EXPECT_TRUE(game) << game.error();
}

TEST_F(Instance, PointerAndKeyInputReachTheMatchingExports) {
  auto game = load_guest("callbacks");
  ASSERT_TRUE(game) << game.error();
  const auto log = stderr_of([&] {
    game->mouse_motion(1.0f, 2.0f);
    game->mouse_down(0, 10.0f, 20.0f);
    game->mouse_up(2, 30.0f, 40.0f);
    game->mouse_wheel(1.0f, 1.0f);  // exported with (i32, i32): absent
    game->key_down(65, 3, 1);
    game->key_up(65, 8);
    game->key_down(999, 0, 0);  // traps; dropped
  });
  // The button comes first in the host's call but last in the guest's: mouse_down(0, 10, 20)
  // arrives as 10 20 0.
  EXPECT_EQ(lines_after(log, "[game log] "),
            (std::vector<std::string>{"motion 1 2", "down 10 20 0", "up 30 40 2", "key_down 65 3 1", "key_up 65 8"}));
  // The guest stays loaded after the trapped callback.
  EXPECT_TRUE(game->frame());

  // A guest without the callbacks is not called and nothing is written.
  auto bare = load_guest("minimal");
  ASSERT_TRUE(bare);
  // Six calls and an empty capture: absent callbacks are skipped without even a log line.
  EXPECT_EQ(stderr_of([&] {
              bare->mouse_motion(1.0f, 2.0f);
              bare->mouse_down(0, 10.0f, 20.0f);
              bare->mouse_up(0, 10.0f, 20.0f);
              bare->mouse_wheel(1.0f, 1.0f);
              bare->key_down(65, 0, 0);
              bare->key_up(65, 0);
            }),
            "");
}

// One guest takes a whole string, the other gets one call per character. The 6 bytes of the sample
// hold 5 characters, and the two-byte one arrives as the single code point 233.
TEST_F(Instance, TextReachesTheGuestAsTextOrAsCharacters) {
  auto full = load_guest("callbacks");
  auto presses = load_guest("callbacks_key_press");
  ASSERT_TRUE(full && presses);
  std::expected<bool, std::string> by_text, by_press, empty;
  const auto log = stderr_of([&] {
    by_text = full->text_input("h\xc3\xa9llo");
    by_press = presses->text_input("h\xc3\xa9llo");
    empty = presses->text_input("");
  });
  EXPECT_EQ(by_text, true);
  // False although five characters were delivered: true is the answer of a guest that takes the
  // text as a whole.
  EXPECT_EQ(by_press, false);
  EXPECT_EQ(empty, false);
  EXPECT_EQ(lines_after(log, "[game log] "), (std::vector<std::string>{"text h\xc3\xa9llo", "press 104", "press 233",
                                                                        "press 108", "press 108", "press 111"}));

  // Unlike key_down, text input reports a trap to its caller, and the message names the export
  // that trapped.
  const auto second_traps = presses->text_input("at");
  ASSERT_FALSE(second_traps);
  EXPECT_TRUE(second_traps.error().starts_with("mavik_key_press trapped: RuntimeError: unreachable")) << second_traps.error();
  const auto trapped = full->text_input("trap");
  ASSERT_FALSE(trapped);
  EXPECT_TRUE(trapped.error().starts_with("mavik_text_input trapped: RuntimeError: unreachable\n    at ")) << trapped.error();
}

TEST_F(Instance, ClipboardAndInputMethodEvents) {
  auto game = load_guest("callbacks");
  auto bare = load_guest("minimal");
  ASSERT_TRUE(game && bare);
  const auto log = stderr_of([&] {
    EXPECT_EQ(game->clipboard_paste("pasted"), true);
    EXPECT_EQ(game->ime_event(Ime{Ime::Enabled{}}), true);
    EXPECT_EQ(game->ime_event(Ime{Ime::Disabled{}}), true);
    EXPECT_EQ(game->ime_event(Ime{Ime::Preedit{"ka", std::nullopt}}), true);
    EXPECT_EQ(game->ime_event(Ime{Ime::Preedit{"kan", std::pair<std::size_t, std::size_t>{1, 3}}}), true);
    EXPECT_EQ(game->ime_event(Ime{Ime::Commit{"\xe6\xbc\xa2"}}), true);
  });
  // Each preedit yields two lines, the text and then its cursor range, with -1 -1 standing for no
  // range. A commit arrives through the same callback as typed text.
  EXPECT_EQ(lines_after(log, "[game log] "),
            (std::vector<std::string>{"paste pasted", "ime_enabled 1", "ime_enabled 0", "preedit ka", "preedit_cursor -1 -1",
                                      "preedit kan", "preedit_cursor 1 3", "text \xe6\xbc\xa2"}));
  EXPECT_EQ(bare->clipboard_paste("x"), false);
  EXPECT_EQ(bare->ime_event(Ime{Ime::Enabled{}}), false);
  EXPECT_EQ(bare->ime_event(Ime{Ime::Preedit{"x", std::nullopt}}), false);
  EXPECT_EQ(bare->ime_event(Ime{Ime::Commit{"x"}}), false);
}

TEST_F(Instance, ResizeDeliversNewSizesOnceAndRollsBackATrap) {
  auto game = load_guest("callbacks", Viewport::make(64, 48, 1.0f));
  ASSERT_TRUE(game);
  const auto log = stderr_of([&] {
    EXPECT_EQ(game->resize(Viewport::make(640, 480, 2.0f)), true);
    EXPECT_EQ(game->resize(Viewport::make(640, 480, 2.0f)), true);  // unchanged: no call
    EXPECT_TRUE(game->frame());
    // The guest traps at this size after logging it. The frame that follows still reports 640 480
    // 200, so the failed size was rolled back.
    const auto trapped = game->resize(Viewport::make(666, 10, 1.0f));
    ASSERT_FALSE(trapped);
    EXPECT_TRUE(trapped.error().starts_with("mavik_resize trapped: ")) << trapped.error();
    EXPECT_TRUE(game->frame());
    // Because of the rollback this size still counts as new, so the guest is called and traps
    // again; that is why its line appears twice below.
    EXPECT_FALSE(game->resize(Viewport::make(666, 10, 1.0f)));  // tried again
    EXPECT_EQ(game->resize(Viewport::make(0, 0, -1.0f)), true);
  });
  // The scale reaches the guest in hundredths, 2.0 as 200. The request for 0 x 0 at scale -1
  // arrives as 1 x 1 at scale 1.
  EXPECT_EQ(lines_after(log, "[game log] "),
            (std::vector<std::string>{"resize 640 480 200 640 480", "frame 640 480 200", "resize 666 10 100 666 10",
                                      "frame 640 480 200", "resize 666 10 100 666 10", "resize 1 1 100 1 1"}));
  EXPECT_EQ(game->viewport(), Viewport::make(1, 1, 1.0f));

  auto bare = load_guest("minimal", Viewport::make(64, 48, 1.0f));
  ASSERT_TRUE(bare);
  // Without a resize export the answer is false and the game keeps the viewport it was loaded
  // with.
  EXPECT_EQ(bare->resize(Viewport::make(640, 480, 2.0f)), false);
  EXPECT_EQ(bare->viewport(), Viewport::make(64, 48, 1.0f));
}

TEST_F(Instance, AGuestKeepsRunningAfterManyTraps) {
  auto game = load_guest("traps");
  ASSERT_TRUE(game);
  game->key_down(1, 0, 0);
  // Each trap strikes with nine frames of 4 KiB, 36 KiB in all, on the stack. If the stack pointer
  // were not restored, the second round would need 72 KiB of the 64 KiB available.
  for (int i = 0; i < 10; ++i) {
    const auto frame = game->frame();
    ASSERT_FALSE(frame);
    EXPECT_TRUE(frame.error().starts_with("mavik_frame trapped: RuntimeError: unreachable")) << frame.error();
  }
  // Any key other than 1 disarms the guest, so the next frame goes equally deep and returns
  // normally.
  game->key_down(0, 0, 0);
  const auto frame = game->frame();
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(*frame, pontrel::GuestFrame::from_value(-1));
}

TEST_F(Instance, MetricsAreChosenAtInstantiationAndCountATrappedFrame) {
  // The spaces and capitals are deliberate: the value must still count as on. It is unset before
  // the second load, so only the first game is metered.
  setenv("KESTRIN_WASM_METRICS", " On ", 1);
  auto metered = load_guest("traps");
  unsetenv("KESTRIN_WASM_METRICS");
  auto plain = load_guest("traps");
  ASSERT_TRUE(metered && plain);
  metered->key_down(1, 0, 0);
  plain->key_down(1, 0, 0);
  // The first window began at instantiation; the first frame after a second closes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  std::expected<pontrel::GuestFrame, std::string> frame;
  const auto log = stderr_of([&] { frame = metered->frame(); });
  ASSERT_FALSE(frame);
  EXPECT_TRUE(frame.error().starts_with("mavik_frame trapped: ")) << frame.error();
  // One sample: p50, p95 and max are that frame.
  const std::regex line(R"(\[pontrel/metrics\] runtime=kessmir frames=1 rate=\d+\.\dfps guest_frame_ms=\{p50:(\d+\.\d{3}),p95:\1,max:\1\}\n)");
  // The whole capture has to match, so no other line may appear. The \1 requires p95 and max to
  // repeat the digits of p50.
  EXPECT_TRUE(std::regex_match(log, line)) << log;
  // This frame traps as well, which shows that the trap by itself writes nothing to stderr.
  EXPECT_EQ(stderr_of([&] { static_cast<void>(plain->frame()); }), "");
}

TEST_F(Instance, AGuestWhoseInitTrapsLeavesNoGlObjects) {
  std::optional<std::expected<pontrel::Game, std::string>> game;
  const auto log = stderr_of([&] { game = load_guest("init_traps"); });
  ASSERT_FALSE(*game);
  EXPECT_TRUE(game->error().starts_with("mavik_init trapped: RuntimeError: unreachable")) << game->error();
  // The guest logs the names of its objects before it traps, which is the only way to learn them,
  // as the failed load returns no game.
  const auto created = lines_after(log, "[game log] created ");
  ASSERT_EQ(created.size(), 1u) << log;
  unsigned first = 0, second = 0, shader = 0;
  ASSERT_EQ(std::sscanf(created[0].c_str(), "%u %u %u", &first, &second, &shader), 3);
  const auto is_texture = reinterpret_cast<GLboolean (*)(GLuint)>(gl_function("glIsTexture"));
  const auto is_shader = reinterpret_cast<GLboolean (*)(GLuint)>(gl_function("glIsShader"));
  // GL answers false for a name that has been deleted, so this shows that the failed load released
  // the objects.
  EXPECT_FALSE(is_texture(first) || is_texture(second));
  EXPECT_FALSE(is_shader(shader));
  EXPECT_EQ(static_cast<GLuint>(gl_integer(GL_FRAMEBUFFER_BINDING)), host_framebuffer());
}

}  // namespace
