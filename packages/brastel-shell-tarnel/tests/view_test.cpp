// The document view without a window: per-frame update, pointer coalescing, caret blink, resizing
// and the conversion of window input into the document's events, on a document that records what
// it receives. The renderer runs on headless GL.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "brastel_dom/mutator/mutator.h"
#include "brastel_shell_tarnel/tarnel_shell_provider.h"
#include "brastel_shell_tarnel/view.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

namespace dom = brastel_traits::events;
using brastel_dom::document::BaseDocument;
using brastel_shell_tarnel::view::BrastelView;
using namespace std::chrono_literals;
using tarnel::event::KeyCode;
using tarnel::event::KeyMods;
using tarnel::event::MouseButton;

// A plain document that keeps every input event and counts its polls.
class RecordingDocument final : public brastel_dom::document::Document {
 public:
  RecordingDocument() : document_(std::make_unique<BaseDocument>(brastel_dom::document::DocumentConfig{})) {}
  // Node and viewport state lives in the BaseDocument behind these guards; this class itself adds
  // the event list and the poll count.
  [[nodiscard]] brastel_dom::document::DocGuard inner() const override { return brastel_dom::document::DocGuard(*document_); }
  [[nodiscard]] brastel_dom::document::DocGuardMut inner_mut() override {
    return brastel_dom::document::DocGuardMut(*document_);
  }
  // Events are recorded but not passed on to the BaseDocument, so a recorded press or key does not
  // change focus or text.
  void handle_ui_event(dom::UiEvent event) override { events.push_back(std::move(event)); }
  bool poll(brastel_dom::document::TaskContext*) override {
    ++polls;
    return poll_result;
  }

  std::vector<dom::UiEvent> events;
  int polls = 0;
  bool poll_result = false;  // what every poll answers: whether it did work

 private:
  std::unique_ptr<BaseDocument> document_;
};

// One recorded event in short: "down 100,50 button=0 buttons=1", "key a KeyA mods=512", ...
std::string describe(const dom::UiEvent& event) {
  auto pointer = [](const char* what, const dom::BrastelPointerEvent& p) {
    char text[128];
    // %g drops trailing zeros, so a position of 100.0 prints as "100" and a fractional one would
    // keep its decimals.
    std::snprintf(text, sizeof text, "%s %g,%g button=%u buttons=%u mods=%u", what, p.client_x, p.client_y,
                  unsigned(p.button), unsigned(p.buttons), unsigned(p.modifiers.bits));
    return std::string(text);
  };
  auto key = [](const char* what, const dom::BrastelKeyEvent& k) {
    // A key holds either a character or a named key, so as_named() is dereferenced only after
    // as_character() came back null.
    const std::string value = k.key.as_character() ? *k.key.as_character() : std::string(dom::named_key_name(*k.key.as_named()));
    return std::string(what) + " " + value + " " + std::string(dom::code_name(k.code)) + " mods=" +
           std::to_string(k.modifiers.bits) + (k.is_auto_repeating ? " repeat" : "");
  };
  // The branches are picked at compile time by the variant's alternative. An alternative without a
  // branch becomes "other", so an unexpected event still shows up in a compared list instead of
  // vanishing.
  return std::visit(
      [&](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, dom::ui::PointerMove>) return pointer("move", e.event);
        if constexpr (std::is_same_v<E, dom::ui::PointerDown>) return pointer("down", e.event);
        if constexpr (std::is_same_v<E, dom::ui::PointerUp>) return pointer("up", e.event);
        if constexpr (std::is_same_v<E, dom::ui::HoverRefresh>) return pointer("hover", e.event);
        if constexpr (std::is_same_v<E, dom::ui::PointerLeft>) return pointer("left", e.event);
        if constexpr (std::is_same_v<E, dom::ui::KeyDown>) return key("keydown", e.event);
        if constexpr (std::is_same_v<E, dom::ui::KeyUp>) return key("keyup", e.event);
        if constexpr (std::is_same_v<E, dom::ui::Wheel>) {
          // std::to_string writes six decimals: a delta of -3 reads "-3.000000".
          return "wheel " + std::to_string(e.event.delta.dx) + "," + std::to_string(e.event.delta.dy) +
                 (e.event.delta.kind == dom::BrastelWheelDelta::Kind::Pixels ? " px" : " lines");
        }
        if constexpr (std::is_same_v<E, dom::ui::Ime>) {
          if (const auto* commit = std::get_if<dom::ime::Commit>(&e.event)) return "commit " + commit->text;
          if (const auto* preedit = std::get_if<dom::ime::Preedit>(&e.event)) {
            // The cursor is optional: the pair {2, 2} is written as " 2-2", and without a cursor
            // the text stands alone.
            return "preedit " + preedit->text +
                   (preedit->cursor ? " " + std::to_string(preedit->cursor->first) + "-" + std::to_string(preedit->cursor->second) : "");
          }
          if (std::holds_alternative<dom::ime::Enabled>(e.event)) return "ime on";
          if (std::holds_alternative<dom::ime::Disabled>(e.event)) return "ime off";
          return "ime other";
        }
        return "other";
      },
      event);
}

// Gives each test a 640x480 view at scale 1 over a 64x64 headless GL surface. The clock and the
// DPI scale are plain fields that the view reads through callbacks, so a test sets them, acts on
// the view and then compares the drained events or the document's state.
class View : public testing::Test {
 protected:
  void SetUp() override {
    auto headless = tarnel_egl_test_support::HeadlessGl::create(64, 64);
    // A fatal failure leaves SetUp here, before the missing context would be dereferenced, and the
    // test body is not run.
    ASSERT_TRUE(headless.has_value()) << headless.error();
    gl = std::move(*headless);
    backend = std::make_unique<tarnel::graphics::gl::GlContext>([this] { return gl->drawable_size(); });
    start(1.0f);
  }
  // Builds a new view and document; a test calls it again to begin at another scale. Events, poll
  // count and held buttons of the earlier view are gone afterwards.
  void start(float scale) {
    dpi = scale;
    view.reset();
    auto [sender, receiver] = brastel_shell_tarnel::event::BrastelShellProxy::make();
    // The fixture keeps its own copy of the sender, made before the original is moved into the
    // view, so a test can post messages into the view's channel.
    this->sender.emplace(sender);
    brastel_shell_tarnel::view::ViewEnvironment environment;
    // Both metrics are callbacks on fixture fields, so assigning dpi takes effect the next time
    // the view asks, without building a new view.
    environment.metrics = {[this] { return gl->drawable_size(); }, [this] { return dpi; }};
    // Time stands still until a test moves the field, which makes the blink tests exact to the
    // millisecond without sleeping.
    environment.now = [this] { return now; };
    view.emplace(BrastelView::new_shared(std::make_unique<RecordingDocument>(), std::move(sender), std::move(receiver),
                                         *backend, 640, 480, std::move(environment)));
  }
  // The cast is not checked: it holds because start() is what creates the document, and it creates
  // this type.
  RecordingDocument& doc() { return *view->document().downcast<RecordingDocument>(); }
  // Drains the record: a second call without new input returns an empty list, so each comparison
  // covers just what happened since the last one.
  std::vector<std::string> take_events() {
    std::vector<std::string> lines;
    for (const auto& event : doc().events) lines.push_back(describe(event));
    doc().events.clear();
    return lines;
  }
  // Focuses a text input of the document, laid out so that it has its editing state.
  void focus_text_input() {
    auto guard = view->document().inner_mut();
    NodeId input{};
    {
      // The inner scope ends the mutator before the document is resolved.
      auto mutator = guard->mutate();
      const NodeId html = mutator.create_element(brastel_dom::node::QualName::html("html"), {});
      mutator.append_children(NodeId{0}, std::span(&html, 1));
      const NodeId body = mutator.create_element(brastel_dom::node::QualName::html("body"), {});
      mutator.append_children(html, std::span(&body, 1));
      input = mutator.create_element(brastel_dom::node::QualName::html("input"), {});
      mutator.append_children(body, std::span(&input, 1));
    }
    guard->resolve(0.0);
    // A failing ASSERT returns from this helper only; the calling test goes on, without the focus
    // set below.
    ASSERT_TRUE(guard->node(input).element_data()->special_as<brastel_dom::node::special::TextInput>());
    // Focus is set directly in the document rather than by a click, so no event is recorded and
    // the view's blink cycle is not restarted by input.
    guard->focus_node_id = input;
  }
  bool caret() { return view->document().inner()->caret_visible; }
  void set_caret(bool visible) { view->document().inner_mut()->caret_visible = visible; }

  using NodeId = brastel_traits::NodeId;
  // Declaration order matters: members are destroyed in reverse, so the view goes before the
  // backend it draws with, and the backend before the GL context.
  std::unique_ptr<tarnel_egl_test_support::HeadlessGl> gl;
  std::unique_ptr<tarnel::graphics::gl::GlContext> backend;
  std::optional<BrastelView> view;
  std::optional<brastel_shell_tarnel::event::BrastelShellSender> sender;
  float dpi = 1.0f;
  std::chrono::steady_clock::time_point now{};
};

TEST_F(View, ConstructionGivesTheDocumentItsViewportAndAShellProvider) {
  start(2.0f);
  const auto guard = view->document().inner();
  // The size goes in as given, 640x480, neither multiplied nor divided by the scale of 2.
  EXPECT_EQ(guard->viewport, (brastel_dom::document::DocumentViewport{640, 480, 2.0f, 1.0f}));
  EXPECT_NE(dynamic_cast<brastel_shell_tarnel::TarnelShellProvider*>(guard->shell_provider.get()), nullptr);
}

TEST_F(View, TheCaretBlinksInHalfCyclesOf530MillisecondsWhileATextInputHasFocus) {
  focus_text_input();
  // Elapsed time divided by 530 ms, rounded down, gives the half cycle: even ones show the caret,
  // odd ones hide it.
  const auto cycle_start = now;
  struct Case {
    std::chrono::milliseconds at;
    bool visible;
  };
  // The cases sit on both sides of each change: 1059 / 530 is 1, hidden, and 1060 / 530 is 2,
  // visible again.
  for (const Case& c : std::vector<Case>{{0ms, true}, {529ms, true}, {530ms, false}, {1059ms, false}, {1060ms, true}}) {
    now = cycle_start + c.at;
    view->update();
    EXPECT_EQ(caret(), c.visible) << c.at.count() << " ms";
  }
  // A key press in the hidden half shows the caret at once and starts a new cycle.
  now = cycle_start + 800ms;
  // 800 / 530 is 1, so the caret is hidden before the key arrives.
  view->update();
  ASSERT_FALSE(caret());
  // There is no update between the key and the check, so the key handler itself has to show the
  // caret.
  view->key_down(KeyCode::A, {}, false);
  EXPECT_TRUE(caret());
  now += 529ms;
  view->update();
  EXPECT_TRUE(caret());
  now += 1ms;
  view->update();
  // This is 1330 ms after the first cycle began, where the old cycle would show the caret (1330 /
  // 530 is 2). It is hidden only because the key started a new cycle at 800 ms.
  EXPECT_FALSE(caret());
  // So does a pointer press.
  view->mouse_button_down(MouseButton::Left, 1, 1);
  EXPECT_TRUE(caret());
}

// An idle window draws only when asked: the view names the instant of the caret's next change.
TEST_F(View, TheNextCaretChangeIsTheEndOfTheCurrentHalfCycle) {
  EXPECT_FALSE(view->next_caret_change());  // no focused text input, nothing blinks
  focus_text_input();
  const auto cycle_start = now;
  struct Case {
    std::chrono::milliseconds at, next;
  };
  // The result is the end of the half cycle that holds the present instant: 1500 / 530 is 2, so
  // the change comes at 3 * 530 = 1590 ms. An instant exactly on a boundary belongs to the half
  // that begins there, hence 530 gives 1060.
  for (const Case& c : std::vector<Case>{{0ms, 530ms}, {529ms, 530ms}, {530ms, 1060ms}, {1500ms, 1590ms}}) {
    now = cycle_start + c.at;
    // No update() runs in this loop, so the answer has to follow from the clock and the start of
    // the cycle, not from the last frame.
    EXPECT_EQ(view->next_caret_change(), cycle_start + c.next) << c.at.count() << " ms";
  }
  // A key press starts the cycle again.
  view->key_down(KeyCode::A, {}, false);
  // The clock still stands at 1500 ms, so the answer moves from 1590 to 2030 ms.
  EXPECT_EQ(view->next_caret_change(), now + 530ms);
}

// 100 ms lies in the visible half, so a blink that ran without a focused input would turn the flag
// back to true.
TEST_F(View, WithoutAFocusedTextInputTheCaretFlagIsLeftAlone) {
  set_caret(false);
  now += 100ms;
  view->update();
  EXPECT_FALSE(caret());
}

TEST_F(View, MotionIsCoalescedIntoOneMoveAtTheLastPositionPerFrame) {
  // The last of the ten motions is at 10,20, which is the one position the frame reports; the
  // other nine leave no event.
  for (int i = 1; i <= 10; ++i) view->mouse_motion(float(i), float(2 * i));
  EXPECT_TRUE(take_events().empty());
  // Counted just before the frame, so polls made earlier do not matter.
  const int polls = doc().polls;
  view->update();
  EXPECT_EQ(take_events(), std::vector<std::string>{"move 10,20 button=0 buttons=0 mods=0"});
  EXPECT_EQ(doc().polls, polls + 1);
  // Sending the move uses it up: a frame without new motion sends nothing.
  view->update();
  EXPECT_TRUE(take_events().empty());

  // A stored move goes out before a press, at the press's position.
  view->mouse_motion(10, 10);
  view->mouse_button_down(MouseButton::Left, 20, 20);
  // The press replaces the stored position 10,10 with its own. The move still says buttons=0,
  // since the button counts as held only from the press on.
  EXPECT_EQ(take_events(), (std::vector<std::string>{"move 20,20 button=0 buttons=0 mods=0",
                                                     "down 20,20 button=0 buttons=1 mods=0"}));
}

// A scroll moves what lies under a resting pointer: the next update refreshes the hover at the
// pointer (and until then the view asks for a frame), unless the pointer moved anyway or has not
// come over the document, or has left it.
TEST_F(View, AScrollRefreshesTheHoverAtTheRestingPointer) {
  using Events = std::vector<std::string>;
  // Only the document's scroll counter is raised; no content moves. The view has to notice the
  // changed number.
  const auto scroll = [this] { ++view->document().inner_mut()->scroll_generation; };
  scroll();
  EXPECT_FALSE(view->is_animating());
  view->update();
  EXPECT_TRUE(take_events().empty()) << "no pointer over the document yet";

  view->mouse_motion(30, 40);
  view->update();
  EXPECT_EQ(take_events(), Events{"move 30,40 button=0 buttons=0 mods=0"});
  scroll();
  // The pending refresh keeps the view animating until an update delivers it; otherwise an idle
  // window might draw no frame and leave the hover outdated.
  EXPECT_TRUE(view->is_animating());
  view->update();
  EXPECT_EQ(take_events(), Events{"hover 30,40 button=0 buttons=0 mods=0"});
  EXPECT_FALSE(view->is_animating());
  view->update();
  EXPECT_TRUE(take_events().empty());

  // A move in the frame of the scroll hovers anew by itself.
  scroll();
  view->mouse_motion(35, 40);
  view->update();
  // One event, not two: a hover refresh at the same position would repeat what the move already
  // does.
  EXPECT_EQ(take_events(), Events{"move 35,40 button=0 buttons=0 mods=0"});

  // Leaving drops a stored move and is told once; scrolls then wait for the pointer's return.
  view->mouse_motion(36, 40);
  view->pointer_left();
  view->pointer_left();
  // The position 36,40 was stored but not sent as a move; it appears only in the leave event. The
  // second pointer_left() adds nothing.
  EXPECT_EQ(take_events(), Events{"left 36,40 button=0 buttons=0 mods=0"});
  scroll();
  EXPECT_FALSE(view->is_animating());
  view->update();
  EXPECT_TRUE(take_events().empty());
  // A press also brings the pointer back over the document, without any motion, so the following
  // scroll refreshes the hover at 50,60 and reports the button as still held.
  view->mouse_button_down(MouseButton::Left, 50, 60);
  scroll();
  view->update();
  EXPECT_EQ(take_events(), (Events{"down 50,60 button=0 buttons=1 mods=0", "hover 50,60 button=0 buttons=1 mods=0"}));
}

TEST_F(View, PositionsAreDividedByTheDpiScale) {
  start(2.0f);
  view->mouse_button_down(MouseButton::Left, 200, 100);
  // 200 / 2 is 100 and 100 / 2 is 50.
  EXPECT_EQ(take_events(), std::vector<std::string>{"down 100,50 button=0 buttons=1 mods=0"});
  // A scale of zero cannot be divided by; the position is then passed on undivided, as with a
  // scale of 1. The new value applies without a resize because the scale is read when the event
  // arrives.
  dpi = 0.0f;
  view->mouse_button_up(MouseButton::Left, 200, 100);
  EXPECT_EQ(take_events(), std::vector<std::string>{"up 200,100 button=0 buttons=0 mods=0"});
}

TEST_F(View, HeldButtonsFollowPressesAndReleases) {
  view->mouse_button_down(MouseButton::Left, 1, 1);
  view->mouse_button_down(MouseButton::Right, 1, 1);
  view->mouse_button_up(MouseButton::Right, 1, 1);
  // The middle button's press went elsewhere: its release takes no bit it does not have.
  view->mouse_button_up(MouseButton::Middle, 1, 1);
  // "button" is the one that changed, "buttons" the mask of those held after the change: left sets
  // 1, right makes it 1 | 2 = 3, and releasing right leaves 1. Toggling the bit on release instead
  // of clearing it would make the stray middle release add a button.
  EXPECT_EQ(take_events(), (std::vector<std::string>{
                               "down 1,1 button=0 buttons=1 mods=0",
                               "down 1,1 button=2 buttons=3 mods=0",
                               "up 1,1 button=2 buttons=1 mods=0",
                               "up 1,1 button=1 buttons=1 mods=0",
                           }));
  EXPECT_EQ(view->buttons(), 1U);
}

TEST_F(View, KeysAndTypedTextArriveSeparately) {
  const KeyMods shift{.shift = true};
  // The key event carries "a" even with Shift held; the capital comes from the text event, as a
  // commit. Taking text from both would enter the letter twice.
  view->key_down(KeyCode::A, shift, false);
  view->text_event("A", shift);
  view->key_up(KeyCode::A, shift);
  // Command+C: the keys go out, the character is no text.
  const KeyMods command{.logo = true};
  view->key_down(KeyCode::C, command, true);
  view->char_event(U'c', command);
  // Control characters are no text; other characters are.
  view->text_event("\t", {});
  // These two bytes are the UTF-8 form of U+0085, a control character above the ASCII range, so a
  // check for bytes below 0x20 would not catch it.
  view->text_event("\xC2\x85", {});
  // U+00E9 arrives as a code point and is committed as its UTF-8 bytes C3 A9.
  view->char_event(U'\u00E9', {});
  view->mouse_wheel(0.0f, -3.0f);
  EXPECT_EQ(take_events(), (std::vector<std::string>{
                               "keydown a KeyA mods=512",
                               "commit A",
                               "keyup a KeyA mods=512",
                               "keydown c KeyC mods=64 repeat",
                               "commit \xC3\xA9",
                               "wheel 0.000000,-3.000000 px",
                           }));
}

TEST_F(View, WheelAndPointerEventsCarryTheModifiersOfTheLatestKey) {
  view->key_down(KeyCode::LeftShift, {.shift = true}, false);
  (void)take_events();
  // The button call takes no modifiers of its own, so the 512 in the event can only be what the
  // view remembered from the Shift key.
  view->mouse_button_down(MouseButton::Left, 5, 6);
  EXPECT_EQ(take_events(), std::vector<std::string>{"down 5,6 button=0 buttons=1 mods=512"});
}

TEST_F(View, ImeEventsAreForwarded) {
  view->ime_event({tarnel::event::ImeEvent::Enabled{}});
  // The cursor is an empty range at offset 2, behind both letters of "ka".
  view->ime_event({tarnel::event::ImeEvent::Preedit{"ka", std::pair<std::size_t, std::size_t>{2, 2}}});
  view->ime_event({tarnel::event::ImeEvent::Commit{"\xE3\x81\x8B"}});
  view->ime_event({tarnel::event::ImeEvent::Disabled{}});
  EXPECT_EQ(take_events(), (std::vector<std::string>{"ime on", "preedit ka 2-2", "commit \xE3\x81\x8B", "ime off"}));
}

TEST_F(View, ChannelMessagesArePolledOrDropped) {
  // The comparison is relative, so polls made before the messages were sent do not count. The
  // custom message and the redraw request must add none.
  const int polls = doc().polls;
  (void)sender->send({brastel_shell_tarnel::event::BrastelShellEvent::Custom{std::make_shared<int>(5)}});
  (void)sender->send({brastel_shell_tarnel::event::BrastelShellEvent::RequestRedraw{}});
  (void)sender->send({brastel_shell_tarnel::event::BrastelShellEvent::Poll{}});
  view->update();
  // One poll for the Poll message, one for the frame.
  EXPECT_EQ(doc().polls, polls + 2);
}

TEST_F(View, DrawingPaintsTheDocumentAndLogsItsTimesWhenAsked) {
  {
    // The guard and the mutator both end with this block, before the view draws the document.
    auto guard = view->document().inner_mut();
    auto mutator = guard->mutate();
    const NodeId html = mutator.create_element(brastel_dom::node::QualName::html("html"), {});
    mutator.append_children(NodeId{0}, std::span(&html, 1));
    const NodeId box = mutator.create_element(brastel_dom::node::QualName::html("div"), {});
    mutator.set_attribute(box, brastel_dom::node::QualName::html("style"),
                          "width: 20px; height: 20px; background: rgb(255, 0, 0)");
    // The box hangs directly under html, without a body and its default margin, so it covers the
    // pixels from 0,0 to 19,19.
    mutator.append_children(html, std::span(&box, 1));
  }
  // The view starts at 640x480; this matches it to the 64x64 surface, and the log line must report
  // that size.
  view->resize(64, 64);
  // Set, even to nothing, the log switch is on.
  ::setenv("KESTRIN_BRASTEL_DRAW_LOG", "", 1);
  testing::internal::CaptureStderr();
  // One call does both jobs checked below: the log line on stderr and the pixels in the surface.
  view->draw_with_ctx_at(*backend, 0, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  ::unsetenv("KESTRIN_BRASTEL_DRAW_LOG");
  backend->commit_frame();
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\[brastel-draw\] resolve=\d+\.\d\dms render=\d+\.\d\dms )"
                                                R"(total=\d+\.\d\dms size=64x64 scale=1\.00\n)")))
      << log;
  const auto image = gl->read_pixels();
  EXPECT_EQ(image.pixel(10, 10), (tarnel_egl_test_support::Rgba{255, 0, 0, 255}));
  // Equal red and green rule out the box's red without fixing which grey or white the background
  // has.
  EXPECT_EQ(image.pixel(40, 40)[0], image.pixel(40, 40)[1]) << "outside the box nothing red is drawn";

  // The same view draws again with the variable removed, so a switch read once and remembered
  // would fail here.
  testing::internal::CaptureStderr();
  view->draw_with_ctx_at(*backend, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("[brastel-draw]"), std::string::npos);
}

TEST_F(View, DamageTellsWhetherThePictureMayHaveChangedSinceItWasLastAsked) {
  EXPECT_TRUE(view->take_damage()) << "a new view";
  EXPECT_FALSE(view->take_damage()) << "asking takes it";
  struct Case {
    const char* what;
    std::function<void()> act;
    bool damaged;
  };
  // The cases share one view and run in order, each building on the state before it: the motion
  // stored by one is sent by the next, and the last two fall 530 and 540 ms after the cycle's
  // start, both in the hidden half. The focus case takes the damage before its update, so only
  // that update is judged.
  const std::vector<Case> cases{
      {"a frame with nothing to do", [&] { view->update(); }, false},
      {"the same size and scale again", [&] { view->resize(640, 480); }, false},
      {"motion, stored only", [&] { view->mouse_motion(3, 4); }, false},
      {"the move sent by the next frame", [&] { view->update(); }, true},
      {"a key", [&] { view->key_up(KeyCode::A, {}); }, true},
      {"a new size", [&] { view->resize(300, 200); }, true},
      {"a new DPI scale", [&] { dpi = 2.0f; view->resize(300, 200); }, true},
      {"a redraw request", [&] { view->document().inner()->shell_provider->request_redraw(); view->update(); }, true},
      {"a poll that did work", [&] { doc().poll_result = true; view->update(); doc().poll_result = false; }, true},
      {"a change made from outside", [&] { view->mark_damaged(); }, true},
      {"a text input focused, the caret shown", [&] { focus_text_input(); (void)view->take_damage(); view->update(); }, false},
      {"the caret hidden by its blink", [&] { now += 530ms; view->update(); }, true},
      {"the same half of the blink", [&] { now += 10ms; view->update(); }, false},
  };
  for (const Case& c : cases) {
    c.act();
    // Asking also clears the damage, so each case starts undamaged and answers for its own action
    // alone.
    EXPECT_EQ(view->take_damage(), c.damaged) << c.what;
  }
}

TEST_F(View, ResizeAppliesTheSizeAndTheCurrentScaleEveryTime) {
  view->resize(640, 480);
  // The scale changes without any notice to the view; the next resize has to read it anew. The
  // size stays 300x200, not multiplied by 1.5.
  dpi = 1.5f;
  view->resize(300, 200);
  const auto guard = view->document().inner();
  EXPECT_EQ(guard->viewport.width, 300U);
  EXPECT_EQ(guard->viewport.height, 200U);
  EXPECT_EQ(guard->viewport.scale, 1.5f);
  EXPECT_EQ(view->size(), (std::pair<std::uint32_t, std::uint32_t>{300, 200}));
}

}  // namespace
