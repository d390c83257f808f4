// Document events reach the framework's listeners through the event bridge, with typed payloads,
// and the listeners' propagation and default-action decisions come back to the document.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zembra/zembra.h"
#include "zembra_native_dom/events/event_data.h"
#include "zembra_native_dom/events/native_converter.h"
#include "zembra_native_dom/zembra_document.h"

namespace {

namespace dom = brastel_traits::events;
namespace zev = zembra::events;
using brastel_dom::document::DocumentConfig;
using brastel_dom::events::driver::DispatchState;
using brastel_traits::NodeId;
using zembra_native_dom::zembra_document::ZembraDocument;
using zembra_native_dom::zembra_document::ZembraEventHandler;

// What the listeners saw, in order, and what they do.
struct Seen {
  std::vector<std::string> calls;
  // Empty until a wheel event arrives, so a listener that never ran can't pass for a zero delta.
  std::optional<zev::WheelDelta> wheel;
  std::string pointer_type;
  // Starts at -1 because 0 is a real answer, the one a pen gives below.
  std::int32_t pointer_id = -1;
  std::string value;
  std::vector<std::pair<std::string, zev::FormValue>> values;
  std::vector<std::string> file_names;
  // The inner click listener reads both flags at each event, so a test can change them between
  // dispatches without building again.
  bool stop_inner = false;
  bool prevent_inner = false;
};

struct App {
  // Copies of App share this record, so the test reads what the listeners inside the tree wrote.
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  // Read when app renders, so it has to be set before build is called.
  bool with_clicks = true;
};

// <div onclick onmouseenter><button onclick ...><span>x</span></button></div>
zembra::Element app(zembra::Scope& cx) {
  using namespace zembra::tpl;
  // Each dyn_attr number is a position in the list given to VNode below: 0 and 1 belong to the
  // div, 2 to 7 to the button.
  static const zembra::Template view{
      "app", {el("div", {dyn_attr(0), dyn_attr(1)},
                 {el("button", {dyn_attr(2), dyn_attr(3), dyn_attr(4), dyn_attr(5), dyn_attr(6), dyn_attr(7)},
                     {el("span", {}, {text("x")})})})}};
  const App& state = cx.use_context<App>();
  auto seen = state.seen;
  // An attribute without a value fills a template position and sets nothing, so the later
  // listeners keep their numbers.
  auto none = [](std::string name) { return zembra::attribute(std::move(name), std::nullopt); };
  return zembra::VNode(
      view, {},
      {state.with_clicks ? zembra::on::click([seen] { seen->calls.push_back("outer click"); }) : none("onclick"),
       zembra::on::mouseenter([seen] { seen->calls.push_back("outer mouseenter"); }),
       state.with_clicks ? zembra::on::click([seen](const zev::Event<zev::MouseData>& event) {
         // Recorded before the decisions, so the call is listed even when it stops the event.
         seen->calls.push_back("inner click");
         if (seen->stop_inner) event.stop_propagation();
         if (seen->prevent_inner) event.prevent_default();
       })
                         : zembra::on::keydown([seen] { seen->calls.push_back("inner keydown"); }),
       zembra::on::mouseenter([seen] { seen->calls.push_back("inner mouseenter"); }),
       zembra::on::submit([seen](const zev::Event<zev::FormData>& event) {
         seen->value = event->value();
         seen->values = event->values();
       }),
       zembra::on::input([seen](const zev::Event<zev::FormData>& event) {
         seen->value = event->value();
         // Names are added to those already there; the value above is replaced.
         for (const auto& file : event->files()) seen->file_names.push_back(file.name());
       }),
       zembra::on::pointerdown([seen](const zev::Event<zev::PointerData>& event) {
         seen->pointer_type = event->pointer_type();
         seen->pointer_id = event->pointer_id();
       }),
       zembra::on::wheel([seen](const zev::Event<zev::WheelData>& event) { seen->wheel = event->delta(); })});
}

// Builds the app and passes events straight to the bridge's handler, without a window or hit
// testing. The three node ids let a test write out the chain an event travels.
class EventBridge : public testing::Test {
 protected:
  // Called by each test rather than by the constructor, so that a test can choose the state first.
  // The context goes in before initial_build because app reads it while rendering.
  void build(App state = App{}) {
    doc = std::make_unique<ZembraDocument>(zembra::VirtualTree(app), DocumentConfig{});
    doc->tree().provide_root_context(state);
    seen = state.seen;
    doc->initial_build();
    // Released when build returns, so no borrow is left over when a test dispatches.
    const auto guard = doc->inner();
    // Follows the template's shape from the mount point down: div, button, span. at() throws if a
    // level is missing.
    div = guard->node(doc->main_node()).children.at(0);
    button = guard->node(div).children.at(0);
    span = guard->node(button).children.at(0);
  }
  // Dispatches as the event driver does, with the chain the driver would give.
  DispatchState dispatch(dom::DomEventData data, std::vector<NodeId> chain) {
    // The first node in the chain is the target, so the chain must not be empty.
    dom::DomEvent event(chain.front(), std::move(data));
    // Starts fresh for each dispatch, so decisions made on one event don't carry over to the next.
    DispatchState state;
    ZembraEventHandler handler(doc->tree(), doc->state());
    handler.handle_event(chain, event, *doc, state);
    return state;
  }
  std::vector<NodeId> path_from_span() const {
    // Target first, then its ancestors up to the root, including the nodes above the app that have
    // no listeners of its own.
    return {span, button, div, doc->main_node(), doc->body_node(), doc->html_node()};
  }
  static dom::DomEventData click() { return dom::DomEventData::pointer(dom::DomEventKind::Click, {}); }

  std::unique_ptr<ZembraDocument> doc;
  std::shared_ptr<Seen> seen;
  NodeId div{}, button{}, span{};
};

TEST_F(EventBridge, AClickOnAChildReachesEachListeningAncestorOnceInBubblingOrder) {
  build();
  const DispatchState state = dispatch(click(), path_from_span());
  // The span has no listener, so the click passes it, and the button comes before the div. The
  // mouseenter listeners on the same elements stay silent.
  EXPECT_EQ(seen->calls, (std::vector<std::string>{"inner click", "outer click"}));
  EXPECT_FALSE(state.default_prevented);
  EXPECT_FALSE(state.propagation_stopped);
}

TEST_F(EventBridge, AKindNobodyListensToIsDroppedBeforeAnyNodeIsLookedAt) {
  App state;
  // Turns off both click listeners, so no element in the tree listens for the kind sent below.
  state.with_clicks = false;  // the button still carries data-zembra-id, for its keydown listener
  build(state);
  const DispatchState result = dispatch(click(), path_from_span());
  EXPECT_TRUE(seen->calls.empty());
  EXPECT_FALSE(result.default_prevented);
  EXPECT_FALSE(result.propagation_stopped);
}

TEST_F(EventBridge, StoppingPropagationKeepsTheEventFromAncestorsAndPreventingOnlyTheDefaultDoesNot) {
  build();
  // Changes the record the listeners already hold; nothing is rendered again.
  seen->stop_inner = true;
  DispatchState state = dispatch(click(), path_from_span());
  // The div's listener is missing from the list because the event ended at the button.
  EXPECT_EQ(seen->calls, std::vector<std::string>{"inner click"});
  EXPECT_TRUE(state.propagation_stopped);
  EXPECT_FALSE(state.default_prevented);

  // Emptied so that the second comparison sees only the calls of the second dispatch.
  seen->calls.clear();
  seen->stop_inner = false;
  seen->prevent_inner = true;
  state = dispatch(click(), path_from_span());
  EXPECT_EQ(seen->calls, (std::vector<std::string>{"inner click", "outer click"}));
  EXPECT_TRUE(state.default_prevented);
  EXPECT_FALSE(state.propagation_stopped);
}

// The div is in the chain and has a mouseenter listener of its own, so its silence comes from the
// event kind and not from a missing listener.
TEST_F(EventBridge, AnEventThatDoesNotBubbleReachesItsTargetOnly) {
  build();
  (void)dispatch(dom::DomEventData::pointer(dom::DomEventKind::MouseEnter, {}), {button, div});
  EXPECT_EQ(seen->calls, std::vector<std::string>{"inner mouseenter"});
}

TEST_F(EventBridge, PayloadsCarryTheirRecordsToTypedListeners) {
  build();
  brastel_traits::net::FormData form;
  form.entries.push_back({"name", brastel_traits::net::EntryValue("Ada")});
  form.entries.push_back({"lang", brastel_traits::net::EntryValue("en")});
  (void)dispatch(dom::DomEventData::submit(form), {button});
  // A submit event has entries but no single value, so value() is empty. The entries keep the
  // order of the form.
  EXPECT_EQ(seen->value, "");
  EXPECT_EQ(seen->values, (std::vector<std::pair<std::string, zev::FormValue>>{{"name", {"Ada"}}, {"lang", {"en"}}}));

  (void)dispatch(dom::DomEventData::input(dom::BrastelInputEvent{"C:\\fakepath\\a.txt", {{"/tmp/a.txt", nullptr}, {"/x/b.png", nullptr}}}),
                 {button});
  // The control's value passes through unchanged, while the names come from the last component of
  // each chosen path.
  EXPECT_EQ(seen->value, "C:\\fakepath\\a.txt");
  EXPECT_EQ(seen->file_names, (std::vector<std::string>{"a.txt", "b.png"}));

  // Only the kind is set. A pen has no number of its own here and reports 0, which differs from
  // the record's initial -1.
  dom::BrastelPointerEvent pen;
  pen.id.kind = dom::BrastelPointerId::Kind::Pen;
  (void)dispatch(dom::DomEventData::pointer(dom::DomEventKind::PointerDown, pen), {button});
  EXPECT_EQ(seen->pointer_type, "pen");
  EXPECT_EQ(seen->pointer_id, 0);

  dom::BrastelWheelEvent wheel;
  wheel.delta = {dom::BrastelWheelDelta::Kind::Pixels, 0.0, -3.0};
  (void)dispatch(dom::DomEventData::wheel(wheel), {button});
  // Kind and amounts carry over with their sign, and the third axis, which the record lacks, is 0.
  EXPECT_EQ(seen->wheel, (zev::WheelDelta{zev::WheelDelta::Mode::Pixels, 0.0, -3.0, 0.0}));
}

TEST(EventData, PointerAccessorsReadTheRecord) {
  dom::BrastelPointerEvent record;
  // A finger is reported as "touch" and keeps its own number, so several fingers can be told
  // apart.
  record.id = {dom::BrastelPointerId::Kind::Finger, 42};
  // Each coordinate pair gets just one value, so a mix-up between client and page or between x and
  // y would show.
  record.client_x = 1.5f;
  record.page_y = 7.0f;
  record.details.pressure = 0.25;
  record.button = 2;
  record.buttons = 0x3 | 0x40;  // primary and secondary; bits above the five low ones are ignored
  const zembra_native_dom::events::NativePointerData data(record);
  EXPECT_EQ(data.client_coordinates(), (zev::Point{1.5, 0.0}));
  EXPECT_EQ(data.page_coordinates(), (zev::Point{0.0, 7.0}));
  EXPECT_EQ(data.element_coordinates(), (zev::Point{}));
  EXPECT_EQ(data.trigger_button(), zev::MouseButton::Secondary);
  // 0x43 cut to its five low bits is 0x3.
  EXPECT_EQ(data.held_buttons(), (zev::MouseButtonSet{0x3}));
  EXPECT_EQ(data.pointer_type(), "touch");
  EXPECT_EQ(data.pointer_id(), 42);
  // 0.25 has an exact binary form, so narrowing it to float loses nothing and plain equality
  // works.
  EXPECT_EQ(data.pressure(), 0.25f);
  // The record gives no contact size, so the width is 1.
  EXPECT_EQ(data.width(), 1.0);

  dom::BrastelKeyEvent key;
  key.key = dom::Key::named(dom::NamedKey::Enter);
  // The key says what was typed and the code which physical key was used: both Enter keys share
  // the key value, and the code and location tell them apart.
  key.code = dom::Code::NumpadEnter;
  key.location = dom::KeyLocation::Numpad;
  key.is_auto_repeating = true;
  const zembra_native_dom::events::BrastelKeyboardData keyboard(key);
  EXPECT_TRUE(keyboard.key().is("Enter"));
  EXPECT_EQ(keyboard.code().name, "NumpadEnter");
  EXPECT_EQ(keyboard.location(), zev::KeyLocation::Numpad);
  EXPECT_TRUE(keyboard.is_auto_repeating());
  dom::BrastelKeyEvent character;
  character.key = dom::Key::character("a");
  EXPECT_EQ(zembra_native_dom::events::BrastelKeyboardData(character).key(), zev::Key::character("a"));
}

// One leading plus and leading zeros are accepted; a sign alone, a minus, spaces and trailing
// letters are not. The largest id is 2^32 - 1 = 4294967295, and one more gives no id instead of
// wrapping round to 0.
TEST(EventData, ElementIdsParseAsUnsignedDecimalNumbers) {
  using zembra_native_dom::zembra_document::parse_element_id;
  struct Case {
    const char* text;
    std::optional<std::uint32_t> id;
  };
  const std::vector<Case> cases{{"7", 7},          {"+7", 7},         {"007", 7},       {"4294967295", 4294967295U},
                                {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt}, {"7a", std::nullopt},
                                {" 7", std::nullopt}, {"4294967296", std::nullopt}, {"++7", std::nullopt}};
  for (const Case& c : cases) {
    const auto id = parse_element_id(c.text);
    // Unwraps the id type into an optional number, so "no id" and a wrong id are both caught by
    // one comparison.
    EXPECT_EQ(id ? std::optional<std::uint32_t>(id->value) : std::nullopt, c.id) << '"' << c.text << '"';
  }
}

TEST(EventDataDeathTest, KindsTheDocumentDoesNotProduceStopTheConverter) {
  // Each death check starts the test binary again, so the child does not depend on the state of
  // threads in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const zembra_native_dom::events::NativeConverter converter;
  // Wraps a plain int, which is not a record that the wheel conversion reads.
  const auto payload = zev::PlatformEventData::wrap(0);
  EXPECT_DEATH((void)converter.convert_drag_data(payload),
               "not implemented: todo: convert_drag_data in zembra-native. requires support in brastel");
  EXPECT_DEATH((void)converter.convert_selection_data(payload), "convert_selection_data in zembra-native");
  // A payload of another type than the conversion reads is a broken invariant.
  EXPECT_DEATH((void)converter.convert_wheel_data(payload), "unexpected payload type");
}

}  // namespace
