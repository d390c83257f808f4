/*
 * Pins down how DOM events are named, flagged and given their payloads, and how key names are
 * looked up. Names are checked in both directions, so a lookup and its reverse cannot drift apart
 * unnoticed. The expected flags sit in a table of chosen kinds, and a built event must then carry
 * the flags of its kind. A payload that does not fit its kind has to end the process, hence the
 * death test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brastel_traits/events.h"

namespace {

using namespace brastel_traits;
using namespace brastel_traits::events;

TEST(DomEventKind, ListenerNamesLoseEveryLeadingOn) {
  EXPECT_EQ(dom_event_kind_from_str("onclick"), DomEventKind::Click);
  EXPECT_EQ(dom_event_kind_from_str("click"), DomEventKind::Click);
  EXPECT_EQ(dom_event_kind_from_str("ononclick"), DomEventKind::Click);
  EXPECT_EQ(dom_event_kind_from_str("dblclick"), DomEventKind::DoubleClick);
  // Matching is case-sensitive, so "onClick" fails on its remainder "Click", and "on" fails
  // because nothing is left after the prefix.
  for (const char* bad : {"onClick", "Click", "", "on", "clicks"}) {
    EXPECT_FALSE(dom_event_kind_from_str(bad).has_value()) << bad;
  }
  // Every name maps back to its own kind.
  for (std::size_t k = 0; k < dom_event_kind_count; ++k) {
    // The cast relies on the kinds being numbered from zero without gaps up to
    // dom_event_kind_count.
    const auto kind = static_cast<DomEventKind>(k);
    EXPECT_EQ(dom_event_kind_from_str(dom_event_kind_name(kind)), kind);
  }
}

TEST(DomEvent, FlagsFollowTheKind) {
  struct Case {
    DomEventKind kind;
    bool bubbles;
    bool cancelable;
  };
  const std::vector<Case> cases = {
      {DomEventKind::PointerMove, true, true},     {DomEventKind::PointerEnter, false, false},
      {DomEventKind::PointerLeave, false, false},  {DomEventKind::MouseEnter, false, false},
      {DomEventKind::MouseLeave, false, false},    {DomEventKind::MouseOut, true, true},
      {DomEventKind::Scroll, false, false},        {DomEventKind::Wheel, true, true},
      {DomEventKind::DoubleClick, true, true},     {DomEventKind::KeyUp, true, true},
      {DomEventKind::Input, true, false},          {DomEventKind::Composition, true, true},
      {DomEventKind::Focus, false, false},         {DomEventKind::Blur, false, false},
      {DomEventKind::FocusIn, true, false},        {DomEventKind::FocusOut, true, false},
      {DomEventKind::AppleKeyBinding, false, true}, {DomEventKind::Submit, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dom_event_kind_bubbles(c.kind), c.bubbles) << dom_event_kind_name(c.kind);
    EXPECT_EQ(dom_event_kind_cancelable(c.kind), c.cancelable) << dom_event_kind_name(c.kind);
  }
  const DomEvent focus(NodeId{4}, DomEventData::focus_change(DomEventKind::FocusIn));
  EXPECT_EQ(focus.name(), "focusin");
  EXPECT_TRUE(focus.bubbles);
  EXPECT_FALSE(focus.cancelable);

  const DomEvent click(NodeId{2}, DomEventData::pointer(DomEventKind::Click, BrastelPointerEvent{.id = {}, .details = {}, .modifiers = {}, .button = 2, .buttons = 2}));
  // A fatal assertion, because the next line dereferences the pointer, which is null for another
  // payload type.
  ASSERT_NE(click.data.get_if<BrastelPointerEvent>(), nullptr);
  EXPECT_EQ(click.data.get_if<BrastelPointerEvent>()->buttons, 2);
}

TEST(DomEventDataDeathTest, APayloadOfTheWrongKindIsABrokenInvariant) {
  // The statement runs in a child process whose error output must match the text, so the abort
  // does not end the test run.
  EXPECT_DEATH((void)DomEventData::pointer(DomEventKind::KeyDown, {}), "event payload does not match its kind");
}

TEST(Keys, NamesRoundTrip) {
  EXPECT_EQ(named_key_name(NamedKey::ArrowLeft), "ArrowLeft");
  EXPECT_EQ(named_key_from_name("Backspace"), NamedKey::Backspace);
  EXPECT_FALSE(named_key_from_name("arrowleft").has_value());
  EXPECT_EQ(code_name(Code::KeyA), "KeyA");
  EXPECT_EQ(code_from_name("NumpadEnter"), Code::NumpadEnter);
  // The empty fallback turns a missing character into a failed comparison instead of a null
  // dereference.
  EXPECT_EQ(Key::character("a").as_character() ? *Key::character("a").as_character() : "", "a");
  EXPECT_EQ(Key::named(NamedKey::Enter).as_named(), NamedKey::Enter);
}

}  // namespace
