/*
 * Carries out the document's built-in reaction to an event by choosing a pointer, keyboard,
 * composition or scroll routine from the event's kind. A target that hosts another document takes
 * a different path: the event is translated and handed to that document, and the outer routines
 * are skipped. Follow-up events are not processed here but leave through the dispatch callback. A
 * redraw is requested here only when a pointer move or a scroll reports a change.
 */
#include "brastel_dom/events/default_action.h"

#include "brastel_dom/document/document.h"
#include "brastel_dom/events/focus.h"
#include "brastel_dom/events/ime.h"
#include "brastel_dom/events/keyboard.h"
#include "brastel_dom/events/pointer.h"

namespace brastel_dom::events {

namespace {

namespace ev = brastel_traits::events;
using ev::DomEvent;
using ev::DomEventKind;

// Wheel deltas in lines scroll this many pixels a line.
constexpr double pixels_per_line = 20.0;

// An event on an element that hosts a document goes on into that document as a window-level event.
bool forward_to_sub_document(document::BaseDocument& doc, DomEvent& event, const Dispatch& dispatch) {
  node::ElementData* element = doc.node(event.target).data.downcast_element();
  auto* sub = element != nullptr ? element->special_as<node::special::SubDocument>() : nullptr;
  // False tells handle_dom_event to carry on with the outer document's own reaction.
  if (sub == nullptr || !sub->document) return false;
  const auto [scroll_x, scroll_y] = sub->document->inner()->viewport_scroll;
  const auto [left, top] = doc.node(event.target).absolute_position(0.0f, 0.0f);
  // Converts positions to the inner document's coordinates. With the host at left 100 and the
  // inner document scrolled by 40, a page_x of 130 becomes 70, while a client_x of 130 becomes 30
  // because client positions leave scrolling out.
  const auto pointer = [&](ev::BrastelPointerEvent p) {
    p.page_x = p.page_x - left + static_cast<float>(scroll_x);
    p.page_y = p.page_y - top + static_cast<float>(scroll_y);
    p.client_x -= left;
    p.client_y -= top;
    return p;
  };
  std::optional<ev::UiEvent> forwarded;
  const auto& payload = event.data.payload();
  switch (event.data.kind()) {
    case DomEventKind::PointerMove: forwarded = ev::ui::PointerMove{pointer(std::get<ev::BrastelPointerEvent>(payload))}; break;
    case DomEventKind::PointerDown: forwarded = ev::ui::PointerDown{pointer(std::get<ev::BrastelPointerEvent>(payload))}; break;
    case DomEventKind::PointerUp: forwarded = ev::ui::PointerUp{pointer(std::get<ev::BrastelPointerEvent>(payload))}; break;
    case DomEventKind::Wheel: forwarded = ev::ui::Wheel{std::get<ev::BrastelWheelEvent>(payload)}; break;
    case DomEventKind::KeyDown: forwarded = ev::ui::KeyDown{std::get<ev::BrastelKeyEvent>(payload)}; break;
    case DomEventKind::KeyUp: forwarded = ev::ui::KeyUp{std::get<ev::BrastelKeyEvent>(payload)}; break;
    case DomEventKind::Composition: forwarded = ev::ui::Ime{std::get<ev::BrastelImeEvent>(payload)}; break;
    case DomEventKind::AppleKeyBinding: forwarded = ev::ui::AppleStandardKeybinding{std::get<std::string>(payload)}; break;
    // Kinds without a case, such as Click, are not forwarded.
    default: break;
  }
  if (forwarded) sub->document->handle_ui_event(std::move(*forwarded));
  // A press or release also moves the outer document's focus to the host element, after the inner
  // document has handled the event.
  if (event.data.kind() == DomEventKind::PointerDown || event.data.kind() == DomEventKind::PointerUp) {
    focus::generate_focus_events(doc, focus::change::SetTo{event.target}, dispatch);
  }
  // The event counts as handled even when nothing was forwarded, so the outer document does not
  // react to it as well.
  return true;
}

void scroll_by_wheel(document::BaseDocument& doc, const ev::BrastelWheelEvent& wheel, const Dispatch& dispatch) {
  // A delta of 3 lines becomes 60 pixels; any other kind of delta is used as it is.
  const double factor = wheel.delta.kind == ev::BrastelWheelDelta::Kind::Lines ? pixels_per_line : 1.0;
  std::optional<brastel_traits::NodeId> anchor;
  // The hovered node may have been removed since it was recorded, in which case the scroll starts
  // without an anchor.
  if (doc.hover_node_id && doc.get_node(*doc.hover_node_id) != nullptr) anchor = doc.hover_node_id;
  if (doc.scroll_by(anchor, wheel.delta.dx * factor, wheel.delta.dy * factor, dispatch)) {
    doc.shell_provider->request_redraw();
  }
}

}  // namespace

DomEvent input_event(brastel_traits::NodeId target, std::string value, std::vector<brastel_traits::shell::FileDialogFile> files) {
  return DomEvent(target, ev::DomEventData::input(ev::BrastelInputEvent{std::move(value), std::move(files)}));
}

void handle_dom_event(document::BaseDocument& doc, DomEvent& event, const Dispatch& dispatch) {
  // This must precede the forwarding step, which looks the target up without checking that it
  // exists.
  if (doc.get_node(event.target) == nullptr) return;
  if (forward_to_sub_document(doc, event, dispatch)) return;
  const auto& payload = event.data.payload();
  // Null for events that carry no pointer record; only the pointer and click cases may dereference
  // it.
  const auto* pointer_record = std::get_if<ev::BrastelPointerEvent>(&payload);
  switch (event.data.kind()) {
    case DomEventKind::PointerMove:
      if (pointer::handle_pointermove(doc, event.target, *pointer_record, dispatch)) doc.shell_provider->request_redraw();
      break;
    case DomEventKind::PointerDown:
      pointer::handle_pointerdown(doc, pointer_record->page_x, pointer_record->page_y, pointer_record->modifiers, dispatch);
      break;
    case DomEventKind::PointerUp: pointer::handle_pointerup(doc, event.target, *pointer_record, dispatch); break;
    case DomEventKind::Click: pointer::handle_click(doc, event.target, *pointer_record, dispatch); break;
    case DomEventKind::Wheel: scroll_by_wheel(doc, std::get<ev::BrastelWheelEvent>(payload), dispatch); break;
    case DomEventKind::KeyDown:
      keyboard::handle_key_or_input_event(doc, event.target, std::get<ev::BrastelKeyEvent>(payload), dispatch);
      break;
    // Shares its routine with KeyDown but passes a command string in place of a key event.
    case DomEventKind::AppleKeyBinding:
      keyboard::handle_key_or_input_event(doc, event.target, std::get<std::string>(payload), dispatch);
      break;
    case DomEventKind::Composition: ime::handle_ime_event(doc, std::get<ev::BrastelImeEvent>(payload), dispatch); break;
    // Other kinds, KeyUp among them, have no reaction in this document.
    default: break;
  }
}

}  // namespace brastel_dom::events
