// Event dispatch by (event name, element id), typed event data through the process-wide converter,
// and the metadata cell a handler writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness.h"
#include "zembra/zembra.h"

namespace {

using namespace zembra;
using namespace zembra::events;
using zembra_test::Harness;
using zembra_test::Lines;

// The platform payload of these tests and the typed data made from it.
struct TestPointer {
  double x = 0;
  double y = 0;
  std::uint16_t buttons = 0;
  // Left empty by pointer_at and filled in by TestConverter, which lets a test tell which
  // converter ran.
  std::string converter;
};

// Reports the same point for client, page and screen coordinates; only the held buttons are
// decoded from the payload.
class TestMouse final : public MouseData {
 public:
  explicit TestMouse(TestPointer pointer) : pointer_(std::move(pointer)) {}
  Point client_coordinates() const override { return {pointer_.x, pointer_.y}; }
  Point page_coordinates() const override { return {pointer_.x, pointer_.y}; }
  Point screen_coordinates() const override { return {pointer_.x, pointer_.y}; }
  Point element_coordinates() const override { return {}; }
  Modifiers modifiers() const override { return {}; }
  MouseButtonSet held_buttons() const override { return decode_mouse_button_set(pointer_.buttons); }
  std::optional<MouseButton> trigger_button() const override { return MouseButton::Primary; }
  const TestPointer& pointer() const { return pointer_; }

 private:
  TestPointer pointer_;
};

// Converts pointer payloads only; the converter's name travels in the data.
class TestConverter final : public HtmlEventConverter {
 public:
  explicit TestConverter(std::string name) : name_(std::move(name)) {}
// Pastes the kind into the method name, so animation yields convert_animation_data. These
// overrides exist to make the class concrete and return no data.
#define ZEMBRA_TEST_UNUSED(Type, kind) \
  std::unique_ptr<Type> convert_##kind##_data(const PlatformEventData&) const override { return nullptr; }
  ZEMBRA_TEST_UNUSED(AnimationData, animation)
  ZEMBRA_TEST_UNUSED(CancelData, cancel)
  ZEMBRA_TEST_UNUSED(ClipboardData, clipboard)
  ZEMBRA_TEST_UNUSED(CompositionData, composition)
  ZEMBRA_TEST_UNUSED(DragData, drag)
  ZEMBRA_TEST_UNUSED(FocusData, focus)
  ZEMBRA_TEST_UNUSED(FormData, form)
  ZEMBRA_TEST_UNUSED(ImageData, image)
  ZEMBRA_TEST_UNUSED(KeyboardData, keyboard)
  ZEMBRA_TEST_UNUSED(MediaData, media)
  ZEMBRA_TEST_UNUSED(MountedData, mounted)
  ZEMBRA_TEST_UNUSED(PointerData, pointer)
  ZEMBRA_TEST_UNUSED(ResizeData, resize)
  ZEMBRA_TEST_UNUSED(ScrollData, scroll)
  ZEMBRA_TEST_UNUSED(SelectionData, selection)
  ZEMBRA_TEST_UNUSED(ToggleData, toggle)
  ZEMBRA_TEST_UNUSED(TouchData, touch)
  ZEMBRA_TEST_UNUSED(TransitionData, transition)
  ZEMBRA_TEST_UNUSED(VisibleData, visible)
  ZEMBRA_TEST_UNUSED(WheelData, wheel)
#undef ZEMBRA_TEST_UNUSED
  std::unique_ptr<MouseData> convert_mouse_data(const PlatformEventData& payload) const override {
    // The payload is const and shared between events, so the converter's name goes into a copy.
    // The dereference requires a payload that wraps a TestPointer.
    TestPointer pointer = *payload.get<TestPointer>();
    pointer.converter = name_;
    return std::make_unique<TestMouse>(pointer);
  }

 private:
  std::string name_;
};

std::shared_ptr<const PlatformEventData> pointer_at(double x, double y, std::uint16_t buttons = 0) {
  return std::make_shared<const PlatformEventData>(PlatformEventData::wrap(TestPointer{x, y, buttons, {}}));
}

// The component's context. The log sits behind a shared_ptr so that listeners, which capture the
// pointer by value, append to the same vector the test reads.
struct Clicks {
  Signal<int> label{1};
  std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
};

// Two buttons: the first with a typed click listener and a raw keydown listener, the second with a
// click listener that stops the event and prevents its default.
Element clicks(Scope& cx) {
  using namespace zembra::tpl;
  // Attribute slots 0 and 1 share the first button and slot 2 is on the second, so there are two
  // attribute elements and each button gets one id.
  static const Template view{"clicks",
                             {el("div", {}, {el("button", {dyn_attr(0), dyn_attr(1)}, {dyn(0)}),
                                             el("button", {dyn_attr(2)}, {text("stop")})})}};
  auto& state = cx.use_context<Clicks>();
  // Reading the signal subscribes the component, so a later set causes a render. The listener
  // captures this int by value and therefore reports the label of the render that made it.
  const int label = state.label();
  auto seen = state.seen;
  return VNode(view, {text_node(std::to_string(label))},
               {on::click([seen, label](const Event<MouseData>& event) {
                  // Goes from the interface back to the concrete class, as pointer() is not part
                  // of MouseData.
                  const auto& mouse = *event->as<TestMouse>();
                  seen->push_back("click " + std::to_string(label) + " at " +
                                  std::to_string(static_cast<int>(event->client_coordinates().x)) + " by " +
                                  mouse.pointer().converter);
                }),
                on::raw("keydown", [seen](const PlatformEvent&) { seen->push_back("keydown"); }),
                on::click([seen](const Event<MouseData>& event) {
                  // The event is const here; both calls act on the metadata it shares with the
                  // dispatcher's PlatformEvent.
                  event.stop_propagation();
                  event.prevent_default();
                  seen->push_back(event->held_buttons().contains(MouseButton::Auxiliary) ? "stop, auxiliary held"
                                                                                         : "stop");
                })});
}

TEST(Events, DispatchReachesTheListenersOfThatNameOnThatElementOnly) {
  set_event_converter(std::make_unique<TestConverter>("test"));
  Harness h(clicks, Clicks{});
  // Ids go out in mount order: #1 the div, #2 and #3 the buttons, #4 the text node. Paths in the
  // mutations start below the root, so [0,0] is the first child of the div's first child, where
  // the template itself records [0,0,0].
  EXPECT_EQ(h.build(), (Lines{
                           "load_template clicks 0 #1",
                           "assign_node_id [0] #2",
                           "create_event_listener click #2",
                           "create_event_listener keydown #2",
                           "assign_node_id [1] #3",
                           "create_event_listener click #3",
                           "create_text_node \"1\" #4",
                           "replace_placeholder_with_nodes [0,0] 1",
                           "append_children #0 1",
                       }));
  auto& seen = *h.state().seen;
  h.tree.handle_event("click", make_platform_event(pointer_at(12, 5), true), ElementId{2});
  // A null payload is enough, because a raw listener receives the event without conversion.
  h.tree.handle_event("keydown", make_platform_event(nullptr, true), ElementId{2});
  // No listener of that name, a node without listeners, the root, an id never handed out.
  h.tree.handle_event("mouseup", make_platform_event(nullptr, true), ElementId{2});
  // In turn the document root, the div, the text node and an unknown id.
  for (std::uint32_t id : {0U, 1U, 4U, 99U}) h.tree.handle_event("click", make_platform_event(nullptr, true), ElementId{id});
  // Exactly two entries, so none of the five events sent after the keydown reached a listener.
  EXPECT_EQ(seen, (std::vector<std::string>{"click 1 at 12 by test", "keydown"}));

  // After a render, the element's listener is the new render's closure.
  h.state().label.set(2);
  // The text is the only mutation although the click closure changed too: listeners are swapped
  // inside the tree, and the document is not told.
  EXPECT_EQ(h.update(), (Lines{"set_node_text \"2\" #4"}));
  seen.clear();
  h.tree.handle_event("click", make_platform_event(pointer_at(3, 0), true), ElementId{2});
  EXPECT_EQ(seen, (std::vector<std::string>{"click 2 at 3 by test"}));
}

TEST(Events, AHandlerStopsPropagationAndPreventsTheDefaultThroughTheSharedMetadata) {
  set_event_converter(std::make_unique<TestConverter>("test"));
  Harness h(clicks, Clicks{});
  (void)h.build();
  // The dispatcher keeps the payload and the metadata cell and reads the cell afterwards.
  const auto payload = pointer_at(1, 1, 0x4);
  // Both events in this test share one payload but get separate metadata, so stopping the second
  // cannot affect the first.
  const PlatformEvent plain = make_platform_event(payload, true);
  h.tree.handle_event("click", plain, ElementId{2});
  // The first button's listener touches neither flag, so the event keeps the values it was made
  // with.
  EXPECT_TRUE(plain.propagates());
  EXPECT_FALSE(plain.default_prevented());

  const PlatformEvent stopped = make_platform_event(payload, true);
  h.tree.handle_event("click", stopped, ElementId{3});
  // handle_event takes the event by const reference, yet the caller's own object shows the change,
  // because the flags live in the shared cell.
  EXPECT_FALSE(stopped.propagates());
  EXPECT_TRUE(stopped.default_prevented());
  // The payload's button value 0x4 is the bit that decodes to Auxiliary, which selects the longer
  // message.
  EXPECT_EQ(h.state().seen->back(), "stop, auxiliary held");
}

TEST(Events, TheLastInstalledConverterWins) {
  // The converter is process-wide and outlives a test, so each test that dispatches typed events
  // installs its own first. Here the second call replaces the first before any event is sent.
  set_event_converter(std::make_unique<TestConverter>("first"));
  set_event_converter(std::make_unique<TestConverter>("second"));
  Harness h(clicks, Clicks{});
  (void)h.build();
  h.tree.handle_event("click", make_platform_event(pointer_at(0, 0), true), ElementId{2});
  // The name was copied into the pointer data during conversion, so the log shows which converter
  // handled the click.
  EXPECT_EQ(h.state().seen->back(), "click 1 at 0 by second");
}

TEST(EventsDeathTest, ATypedHandlerWithoutAConverterStops) {
  // In this style the child process runs the test binary again from the start rather than
  // continuing from a fork of the current state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so clearing the converter there leaves this process
  // untouched. The click is sent only if the keydown was logged; otherwise the statement ends
  // without dying and the test fails, which proves that the raw listener worked before the typed
  // one stopped the program.
  EXPECT_DEATH(
      {
        set_event_converter(nullptr);
        Harness h(clicks, Clicks{});
        (void)h.build();
        // A raw listener needs no converter.
        h.tree.handle_event("keydown", make_platform_event(nullptr, true), ElementId{2});
        if (h.state().seen->size() == 1) h.tree.handle_event("click", make_platform_event(pointer_at(0, 0), true), ElementId{2});
      },
      "no event converter is installed");
}

TEST(Events, HeldButtonsDecodeTheFiveLowBitsOfTheDomButtonSet) {
  // The input is 0x35. Bit 0x20 lies above the five known buttons and is dropped, which leaves
  // 0x15: Primary (0x1), Auxiliary (0x4) and Fifth (0x10).
  const MouseButtonSet held = decode_mouse_button_set(0x1 | 0x4 | 0x10 | 0x20);
  EXPECT_TRUE(held.contains(MouseButton::Primary));
  EXPECT_FALSE(held.contains(MouseButton::Secondary));
  EXPECT_TRUE(held.contains(MouseButton::Auxiliary));
  EXPECT_FALSE(held.contains(MouseButton::Fourth));
  EXPECT_TRUE(held.contains(MouseButton::Fifth));
  EXPECT_EQ(held.bits, 0x15);
}

}  // namespace
