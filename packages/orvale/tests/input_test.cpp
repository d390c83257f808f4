// Input state, the per-frame sets, the UI character queue, the subscriber queues with replay, and
// the redraw requests of the update trigger.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvale/context.h"
#include "orvale/input.h"
#include "support/framework.h"

namespace {

using namespace orvale;
using tarnel::event::ImeEvent;
using tarnel::event::KeyCode;
using tarnel::event::KeyMods;
using tarnel::event::MouseButton;
using tarnel::event::TouchPhase;

// Writes every callback it receives as one line.
class LineHandler final : public tarnel::event::EventHandler {
 public:
  std::vector<std::string> lines;
  void update() override {}
  void draw() override {}
  void mouse_motion_event(float x, float y) override { add("motion", x, y); }
  void mouse_wheel_event(float x, float y) override { add("wheel", x, y); }
  void mouse_button_down_event(MouseButton b, float x, float y) override { add("down", int(b), x, y); }
  void mouse_button_up_event(MouseButton b, float x, float y) override { add("up", int(b), x, y); }
  // Flags go through std::to_string and print as 0 or 1, and the character prints as its code. A
  // 'z' with ctrl held and repeating gives "char 122 1 1". Of the modifiers only ctrl is written
  // here, while the key callbacks write only shift.
  void char_event(char32_t c, KeyMods m, bool repeat) override { add("char", int(c), m.ctrl, repeat); }
  // Only a commit carries text worth comparing; the other alternatives of the event collapse into
  // "ime other".
  void ime_event(ImeEvent event) override {
    const auto* commit = std::get_if<ImeEvent::Commit>(&event.value);
    lines.push_back("ime " + (commit ? commit->text : std::string("other")));
  }
  void key_down_event(KeyCode k, KeyMods m, bool repeat) override { add("key_down", int(k), m.shift, repeat); }
  void key_up_event(KeyCode k, KeyMods m) override { add("key_up", int(k), m.shift); }
  // Replay is expected to leave touches out, so this line exists to make a comparison fail if one
  // is passed on.
  void touch_event(TouchPhase, std::uint64_t, float, float) override { lines.push_back("touch"); }
  void window_minimized_event() override { lines.push_back("minimized"); }
  void window_restored_event() override { lines.push_back("restored"); }
  void mouse_leave_event() override { lines.push_back("leave"); }

 private:
  // The fold appends the values in argument order. Floats get the six decimals of std::to_string,
  // which is why the expected lines read "10.000000".
  template <class... Values>
  void add(const std::string& name, Values... values) {
    std::string line = name;
    ((line += " " + std::to_string(values)), ...);
    lines.push_back(line);
  }
};

// Replaying drains the subscriber's queue, so a second call returns only what was queued since the
// first. Collect the result once if a test needs it twice.
std::vector<std::string> replay(std::size_t subscriber) {
  LineHandler handler;
  input::utils::repeat_all_tarnel_input(handler, subscriber);
  return handler.lines;
}

class InputTest : public ::testing::Test {
 protected:
  // The subscriber is registered after the framework has started because its queue lives in the
  // context. Calling trigger() here and not in a constructor lets a derived fixture's override
  // take effect.
  void SetUp() override {
    framework_ = orvale_test::start_recording(orvale_test::idle_future(), trigger());
    subscriber_ = input::utils::register_input_subscriber();
  }
  virtual std::optional<conf::UpdateTrigger> trigger() { return std::nullopt; }
  Stage& stage() { return *framework_.stage; }
  void frame() { framework_.frame(); }

  orvale_test::RecordingFramework framework_;
  // Index of this test's queue in the context's input_events.
  std::size_t subscriber_ = 0;
};

TEST_F(InputTest, HeldKeyIsPressedOnlyInTheFrameOfItsFirstDown) {
  stage().key_down_event(KeyCode::X, {}, false);
  EXPECT_TRUE(input::is_key_pressed(KeyCode::X));
  // The end of the frame empties the pressed set but leaves the held keys, so the checks below can
  // tell the two apart.
  frame();
  // A repeat of a key already held must not put it back into the pressed set, though each repeat
  // is still queued for subscribers.
  stage().key_down_event(KeyCode::X, {}, true);
  stage().key_down_event(KeyCode::X, {}, true);
  EXPECT_FALSE(input::is_key_pressed(KeyCode::X));
  EXPECT_TRUE(input::is_key_down(KeyCode::X));
  stage().key_up_event(KeyCode::X, {.shift = true});
  EXPECT_FALSE(input::is_key_down(KeyCode::X));
  // The queue is not tied to a frame: the first key-down, sent before frame(), is still in it. 88
  // is the code of KeyCode::X, and the last 1 of "key_up 88 1" is the shift passed with the
  // release.
  EXPECT_EQ(replay(subscriber_), (std::vector<std::string>{"key_down 88 0 0", "key_down 88 0 1", "key_down 88 0 1",
                                                           "key_up 88 1"}));
}

TEST_F(InputTest, WheelKeepsTheLastEventAndQueuesBoth) {
  stage().mouse_wheel_event(0, 1);
  stage().mouse_wheel_event(0, -2);
  // The wheel state is overwritten, not summed: 1 followed by -2 reads as -2, not -1.
  EXPECT_EQ(input::mouse_wheel(), (math::Vec2{0, -2}));
  EXPECT_EQ(replay(subscriber_), (std::vector<std::string>{"wheel 0.000000 1.000000", "wheel 0.000000 -2.000000"}));
}

TEST_F(InputTest, MinimizingReleasesHeldButtonsAndForgetsKeys) {
  stage().mouse_button_down_event(MouseButton::Left, 3, 4);
  stage().key_down_event(KeyCode::A, {}, false);
  stage().char_event(U'a', {}, false);
  // Ends the frame of the press, so that the release seen below can only come from the minimizing.
  frame();
  stage().window_minimized_event();
  EXPECT_TRUE(input::is_mouse_button_released(MouseButton::Left)) << "no button-up arrived, but the button is free";
  EXPECT_FALSE(input::is_key_down(KeyCode::A));
  EXPECT_EQ(input::get_char_pressed_ui(), std::nullopt);
  frame();
  EXPECT_FALSE(input::is_mouse_button_released(MouseButton::Left));
  // The queue also holds the events sent before the minimizing, so only its end is compared.
  const auto lines = replay(subscriber_);
  EXPECT_EQ(lines.back(), "minimized");
}

TEST_F(InputTest, UiCharactersComeBackNewestFirst) {
  stage().char_event(U'a', {}, false);
  stage().char_event(U'b', {}, false);
  EXPECT_EQ(input::get_char_pressed_ui(), U'b');
  EXPECT_EQ(input::get_char_pressed_ui(), U'a');
  EXPECT_EQ(input::get_char_pressed_ui(), std::nullopt);
  stage().char_event(U'c', {}, false);
  input::clear_input_queue();
  EXPECT_EQ(input::get_char_pressed_ui(), std::nullopt);
  // Three characters were sent. Neither reading two of them through the UI queue nor clearing the
  // third takes anything from the subscriber's queue.
  EXPECT_EQ(replay(subscriber_).size(), 3u) << "clearing the UI queue leaves the subscriber queues alone";
}

TEST_F(InputTest, MousePositionIsLogicalAndLocalSpansMinusOneToOne) {
  orvale_test::set_screen(1280, 800, 2.0f);
  // The event carries physical pixels. At a scale of 2 the window is 640 by 400 logical units, so
  // the physical point (640, 400) becomes (320, 200), its centre, and the local position is 2 *
  // 320 / 640 - 1 = 0.
  stage().resize_event(1280, 800);
  stage().mouse_motion_event(640, 400);
  EXPECT_EQ(input::mouse_position(), (math::Vec2{320, 200}));
  EXPECT_EQ(input::mouse_position_local(), (math::Vec2{0, 0}));
  stage().mouse_motion_event(0, 0);
  EXPECT_EQ(input::mouse_position_local(), (math::Vec2{-1, -1}));
  // A button event moves the pointer too: (1280, 800) is the far corner, (640, 400) in logical
  // units, which gives 1 on both axes.
  stage().mouse_button_down_event(MouseButton::Right, 1280, 800);
  EXPECT_EQ(input::mouse_position_local(), (math::Vec2{1, 1}));
  // The scale is set outside the fixture, so it is put back for the tests that follow.
  orvale_test::set_screen(1280, 800, 1.0f);
}

// Started, Moved and Ended each queue a mouse event ahead of the touch itself; Cancelled queues
// the touch alone. That makes seven entries for four touches, of which replay delivers three.
TEST_F(InputTest, TouchEmulatesTheMouseAndReplaysOnlyTheMouseEvents) {
  stage().touch_event(TouchPhase::Started, 9, 10, 20);
  stage().touch_event(TouchPhase::Moved, 9, 11, 21);
  stage().touch_event(TouchPhase::Ended, 9, 12, 22);
  stage().touch_event(TouchPhase::Cancelled, 9, 13, 23);
  // The queue is read directly, and before the replay, because replay passes no touches on and
  // leaves the queue empty.
  const auto& queue = get_context().input_events[subscriber_];
  std::vector<std::size_t> kinds;
  // The kinds are positions in the event variant, so reordering its alternatives changes the
  // numbers expected below.
  for (const auto& event : queue) kinds.push_back(event.value.index());
  // MouseButtonDown, Touch, MouseMotion, Touch, MouseButtonUp, Touch, Touch.
  EXPECT_EQ(kinds, (std::vector<std::size_t>{2, 10, 0, 10, 3, 10, 10}));
  EXPECT_EQ(replay(subscriber_), (std::vector<std::string>{"down 0 10.000000 20.000000", "motion 11.000000 21.000000",
                                                           "up 0 12.000000 22.000000"}));
  // The position is that of Ended; the cancelled touch at (13, 23) does not move the mouse.
  EXPECT_EQ(input::mouse_position(), (math::Vec2{12, 22}));
}

// The pointer leaving the window has no position: the last one in the window stays.
TEST_F(InputTest, ALeaveIsQueuedInItsPlaceAndKeepsTheLastPosition) {
  stage().mouse_motion_event(30, 40);
  stage().mouse_leave_event();
  stage().key_down_event(KeyCode::A, {}, false);
  EXPECT_EQ(input::mouse_position(), (math::Vec2{30, 40}));
  EXPECT_EQ(replay(subscriber_), (std::vector<std::string>{"motion 30.000000 40.000000", "leave", "key_down 65 0 0"}));
}

TEST_F(InputTest, ImeTextsAndLaterSubscribers) {
  // Sent before the second subscriber registers, so only the first one's queue receives it.
  stage().ime_event(ImeEvent{ImeEvent::Commit{"日本"}});
  const std::size_t second = input::utils::register_input_subscriber();
  EXPECT_EQ(second, subscriber_ + 1);
  stage().window_restored_event();
  stage().char_event(U'z', {.ctrl = true}, true);
  EXPECT_EQ(replay(subscriber_), (std::vector<std::string>{"ime 日本", "restored", "char 122 1 1"}));
  EXPECT_TRUE(replay(subscriber_).empty()) << "a replay empties the queue";
  EXPECT_EQ(replay(second), (std::vector<std::string>{"restored", "char 122 1 1"}));
}

// A handler that reaches back into the framework while its queue is replayed.
class ReentrantHandler final : public tarnel::event::EventHandler {
 public:
  explicit ReentrantHandler(Stage& stage) : stage_(stage) {}
  void update() override {}
  void draw() override {}
  // Each event with x below 3 queues another at x + 10, which queues none in turn. If replay
  // delivered new events in the same pass, the count would be 6 and the test would fail instead of
  // looping for ever. Registering a subscriber also adds a queue to the context while another is
  // being replayed.
  void mouse_motion_event(float x, float) override {
    ++seen;
    if (x < 3) stage_.mouse_motion_event(x + 10, 0);
    (void)input::utils::register_input_subscriber();
  }
  int seen = 0;

 private:
  Stage& stage_;
};

TEST_F(InputTest, ReplayToleratesAHandlerThatQueuesMoreEvents) {
  for (int i = 0; i < 3; ++i) stage().mouse_motion_event(float(i), 0);
  ReentrantHandler handler(stage());
  input::utils::repeat_all_tarnel_input(handler, subscriber_);
  EXPECT_EQ(handler.seen, 3);
  // The three left over are the motions at 10, 11 and 12.
  EXPECT_EQ(replay(subscriber_).size(), 3u) << "events queued during the replay wait for the next one";
}

TEST_F(InputTest, ReplayOfAnUnregisteredQueueStops) {
  LineHandler handler;
  // The fixture registers a single subscriber, so the next index is the first without a queue.
  EXPECT_DEATH(input::utils::repeat_all_tarnel_input(handler, subscriber_ + 1), "index out of bounds");
}

// One event sent to a stage started with the given trigger, and whether it must ask for a redraw.
struct TriggerCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  conf::UpdateTrigger trigger;
  std::function<void(Stage&)> event;
  bool redraw;
};

class TriggerTest : public InputTest, public ::testing::WithParamInterface<TriggerCase> {
 protected:
  std::optional<conf::UpdateTrigger> trigger() override { return GetParam().trigger; }
};

TEST_P(TriggerTest, AsksForARedrawExactlyWhenTheTriggerSaysSo) {
  GetParam().event(stage());
  const auto requests = orvale_test::take_requests();
  // No frame runs in between, so an event that matches must leave exactly one request, and any
  // other none at all.
  EXPECT_EQ(requests.size(), GetParam().redraw ? 1u : 0u);
  for (const auto& request : requests) EXPECT_TRUE(std::holds_alternative<tarnel::native::ScheduleUpdate>(request));
}

// The values are positional: the key list first, where nullopt lets every key through, then the
// six flags in the order the struct declares them.
conf::UpdateTrigger all_flags() { return {std::nullopt, true, true, true, true, true, true}; }

// The fourth flag is mouse_motion. Together with all_but_motion it pins down that a pointer
// leaving the window depends on this flag alone.
conf::UpdateTrigger motion_only() { return {std::nullopt, false, false, false, true, false, false}; }

conf::UpdateTrigger all_but_motion() {
  conf::UpdateTrigger trigger = all_flags();
  trigger.mouse_motion = false;
  return trigger;
}

// The flags all stay on, so the key list alone decides: A asks for nothing, while Escape does,
// even as a repeat.
conf::UpdateTrigger escape_only() {
  conf::UpdateTrigger trigger = all_flags();
  trigger.keys = std::vector{KeyCode::Escape};
  return trigger;
}

// Key-up, character, IME and minimize events expect no redraw even with every flag set, whereas
// "MotionFlagOff" relies on a default trigger having its flags off.
INSTANTIATE_TEST_SUITE_P(
    Events, TriggerTest,
    ::testing::Values(
        TriggerCase{"Motion", all_flags(), [](Stage& s) { s.mouse_motion_event(1, 1); }, true},
        TriggerCase{"MotionFlagOff", {}, [](Stage& s) { s.mouse_motion_event(1, 1); }, false},
        TriggerCase{"Wheel", all_flags(), [](Stage& s) { s.mouse_wheel_event(0, 1); }, true},
        TriggerCase{"ButtonDown", all_flags(), [](Stage& s) { s.mouse_button_down_event(MouseButton::Left, 1, 1); }, true},
        TriggerCase{"ButtonUp", all_flags(), [](Stage& s) { s.mouse_button_up_event(MouseButton::Left, 1, 1); }, true},
        TriggerCase{"KeyDown", all_flags(), [](Stage& s) { s.key_down_event(KeyCode::A, {}, false); }, true},
        TriggerCase{"KeyUp", all_flags(), [](Stage& s) { s.key_up_event(KeyCode::A, {}); }, false},
        TriggerCase{"Char", all_flags(), [](Stage& s) { s.char_event(U'a', {}, false); }, false},
        TriggerCase{"Ime", all_flags(), [](Stage& s) { s.ime_event(ImeEvent{ImeEvent::Enabled{}}); }, false},
        TriggerCase{"Minimized", all_flags(), [](Stage& s) { s.window_minimized_event(); }, false},
        TriggerCase{"LeaveIsAMotion", motion_only(), [](Stage& s) { s.mouse_leave_event(); }, true},
        TriggerCase{"LeaveWithoutTheMotionFlag", all_but_motion(), [](Stage& s) { s.mouse_leave_event(); }, false},
        TriggerCase{"KeyOutsideTheKeyList", escape_only(), [](Stage& s) { s.key_down_event(KeyCode::A, {}, false); },
                    false},
        TriggerCase{"KeyInTheKeyList", escape_only(), [](Stage& s) { s.key_down_event(KeyCode::Escape, {}, true); },
                    true}),
    [](const ::testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

}  // namespace
