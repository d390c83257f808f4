/*
 * Turns key, key code and event kind enumerators into their text names and back, answers whether a
 * kind bubbles or can be cancelled, and builds each DomEventData with a payload that fits its
 * kind. The tables and bit masks are indexed by enumerator value, so they must keep the order of
 * the enums in the header. The factories that take a kind check it first and report a mismatch
 * through fatal; the others fix the kind themselves.
 */
#include "brastel_traits/events.h"

#include <array>

#include "kestrin_common/fatal.h"

namespace brastel_traits::events {
namespace {

#define BRASTEL_NAME_ENTRY(name) #name,
// The same key list expands into the NamedKey enumerators, so entry i is the spelling of the
// enumerator with value i: index 0 gives "Unidentified" and index 1 gives "Alt".
constexpr std::string_view named_key_names[] = {BRASTEL_NAMED_KEYS(BRASTEL_NAME_ENTRY)};
constexpr std::string_view code_names[] = {BRASTEL_KEY_CODES(BRASTEL_NAME_ENTRY)};
#undef BRASTEL_NAME_ENTRY

// Written by hand in DomEventKind order. An extra name fails to compile, but a missing one leaves
// an empty view at the end, so the enum, dom_event_kind_count and this list must change together.
constexpr std::array<std::string_view, dom_event_kind_count> kind_names = {
    "pointermove", "pointerdown", "pointerup",   "pointerenter", "pointerleave", "pointerover", "pointerout",
    "mousemove",   "mousedown",   "mouseup",     "mouseenter",   "mouseleave",   "mouseover",   "mouseout",
    "scroll",      "wheel",       "click",       "contextmenu",  "dblclick",     "keypress",    "keydown",
    "keyup",       "input",       "composition", "focus",        "blur",         "focusin",     "focusout",
    "applekeybinding", "submit",
};

// Bit k says whether kind k bubbles, or whether it can be cancelled.
constexpr std::uint32_t bubbling_kinds = 0x2CFFB3E7;
// Differs from the bubbling mask in five kinds: input (bit 22), focusin (26) and focusout (27)
// bubble but cannot be cancelled, and applekeybinding (28) can be cancelled but does not bubble,
// while composition (23) and submit (29) are set in both; so only four bits differ.
constexpr std::uint32_t cancelable_kinds = 0x30BFB3E7;

// Relies on enum order: values 0 to 13 are the pointer and mouse kinds and 16 to 18 are click,
// contextmenu and dblclick. Scroll (14) and Wheel (15) fall in the gap because they carry their
// own payload types.
bool is_pointer_kind(DomEventKind kind) {
  const auto k = static_cast<unsigned>(kind);
  return k <= static_cast<unsigned>(DomEventKind::MouseOut) ||
         (k >= static_cast<unsigned>(DomEventKind::Click) && k <= static_cast<unsigned>(DomEventKind::DoubleClick));
}

void require(bool holds) {
  if (!holds) kestrin_common::fatal("event payload does not match its kind");
}

}  // namespace

std::string_view named_key_name(NamedKey key) noexcept { return named_key_names[static_cast<std::size_t>(key)]; }

// Exact, case-sensitive linear search; the index found is the enumerator's value, and an unknown
// name gives nullopt.
std::optional<NamedKey> named_key_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < std::size(named_key_names); ++i) {
    if (named_key_names[i] == name) return static_cast<NamedKey>(i);
  }
  return std::nullopt;
}

std::string_view code_name(Code code) noexcept { return code_names[static_cast<std::size_t>(code)]; }

std::optional<Code> code_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < std::size(code_names); ++i) {
    if (code_names[i] == name) return static_cast<Code>(i);
  }
  return std::nullopt;
}

std::string_view dom_event_kind_name(DomEventKind kind) noexcept { return kind_names[static_cast<std::size_t>(kind)]; }

// Both "onclick" and "ononclick" reach "click" and give kind 16, whereas "onClick" leaves "Click"
// and matches nothing. Stripping is harmless to bare names because no kind name begins with "on".
std::optional<DomEventKind> dom_event_kind_from_str(std::string_view text) noexcept {
  while (text.starts_with("on")) text.remove_prefix(2);
  for (std::size_t i = 0; i < kind_names.size(); ++i) {
    if (kind_names[i] == text) return static_cast<DomEventKind>(i);
  }
  return std::nullopt;
}

// The shift stays below 32 because the largest kind is 29; a kind numbered 32 or more would need a
// wider mask.
bool dom_event_kind_bubbles(DomEventKind kind) noexcept { return (bubbling_kinds >> static_cast<unsigned>(kind)) & 1u; }

bool dom_event_kind_cancelable(DomEventKind kind) noexcept {
  return (cancelable_kinds >> static_cast<unsigned>(kind)) & 1u;
}

DomEventData DomEventData::pointer(DomEventKind kind, BrastelPointerEvent event) {
  require(is_pointer_kind(kind));
  return {kind, Payload(std::in_place_type<BrastelPointerEvent>, event)};
}

DomEventData DomEventData::scroll(BrastelScrollEvent event) { return {DomEventKind::Scroll, Payload(std::in_place_type<BrastelScrollEvent>, event)}; }

DomEventData DomEventData::wheel(BrastelWheelEvent event) { return {DomEventKind::Wheel, Payload(std::in_place_type<BrastelWheelEvent>, event)}; }

// Only the kind is checked; the state field inside the event is stored as the caller set it.
DomEventData DomEventData::key(DomEventKind kind, BrastelKeyEvent event) {
  require(kind == DomEventKind::KeyPress || kind == DomEventKind::KeyDown || kind == DomEventKind::KeyUp);
  return {kind, Payload(std::in_place_type<BrastelKeyEvent>, std::move(event))};
}

DomEventData DomEventData::input(BrastelInputEvent event) { return {DomEventKind::Input, Payload(std::in_place_type<BrastelInputEvent>, std::move(event))}; }

// BrastelImeEvent is itself a variant, so it is placed as one whole alternative of the payload;
// readers first get the BrastelImeEvent, then look inside it.
DomEventData DomEventData::composition(BrastelImeEvent event) { DomEventData data(DomEventKind::Composition, Payload());
  data.payload_.emplace<BrastelImeEvent>(std::move(event));
  return data; }

// Focus kinds carry no data, so their payload stays std::monostate and get_if for another payload
// type returns null.
DomEventData DomEventData::focus_change(DomEventKind kind) {
  require(kind == DomEventKind::Focus || kind == DomEventKind::Blur || kind == DomEventKind::FocusIn ||
          kind == DomEventKind::FocusOut);
  return {kind, Payload()};
}

DomEventData DomEventData::apple_key_binding(std::string command) {
  return {DomEventKind::AppleKeyBinding, Payload(std::in_place_type<std::string>, std::move(command))};
}

DomEventData DomEventData::submit(net::FormData entries) { return {DomEventKind::Submit, Payload(std::in_place_type<net::FormData>, std::move(entries))}; }

}  // namespace brastel_traits::events
