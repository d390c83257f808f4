/*
 * Turns window-level input into document events, offers each to the handler and then runs the
 * default action unless the handler prevented it. Pointer input first updates the hover state and
 * sends the resulting enter and leave events, then sends the pointer event itself. Default actions
 * put follow-up events in a first-in, first-out queue, which is drained once the document has been
 * released. Access to the document is kept in short scopes so that none is held while a handler
 * runs. Targets are remembered by id and generation, because a handler may remove a node and its
 * id may be reused.
 */
#include "brastel_dom/events/driver.h"

#include <algorithm>

#include "brastel_dom/document/document.h"
#include "brastel_dom/events/default_action.h"
#include "brastel_dom/events/focus.h"
#include "brastel_dom/events/pointer.h"

namespace brastel_dom::events::driver {

namespace {

namespace ev = brastel_traits::events;
using ev::DomEvent;
using ev::DomEventData;
using ev::DomEventKind;

// The result points into the event, so it is valid only while that event lives unchanged. Hover
// refreshes and pointer exits give null although they carry a record too.
const ev::BrastelPointerEvent* pointer_record_of(const ev::UiEvent& event) {
  if (const auto* move = std::get_if<ev::ui::PointerMove>(&event)) return &move->event;
  if (const auto* down = std::get_if<ev::ui::PointerDown>(&event)) return &down->event;
  if (const auto* up = std::get_if<ev::ui::PointerUp>(&event)) return &up->event;
  return nullptr;
}

bool is_mouse(const ev::BrastelPointerEvent& event) { return event.id.kind == ev::BrastelPointerId::Kind::Mouse; }

}  // namespace

// Tells whether the pointer is over the open date or time popup of the focused input. The popup's
// area is worked out from the input's position and size, so the input can become the target
// whatever node lies under the pointer. The id is meaningful only when the flag is true.
std::pair<bool, NodeId> date_time_picker_target(const document::BaseDocument& doc, const ev::UiEvent& event) {
  const ev::BrastelPointerEvent* record = pointer_record_of(event);
  if (record == nullptr || !doc.focus_node_id) return {false, NodeId{}};
  const node::Node* node = doc.get_node(*doc.focus_node_id);
  const node::ElementData* element = node != nullptr ? node->data.downcast_element() : nullptr;
  const auto* input = element != nullptr ? element->special_as<node::special::TextInput>() : nullptr;
  if (input == nullptr || !input->data->date_time_picker || !input->data->date_time_picker->is_open()) {
    return {false, NodeId{}};
  }
  const auto [x, y] = node->absolute_position(0.0f, 0.0f);
  const auto size = node->final_layout().size;
  const auto geometry = datetime_input::DateTimePickerGeometry::for_input(input->data->date_time_picker->mode(), x, y,
                                                                          size.width, size.height);
  return {geometry.popup.contains(record->page_x, record->page_y), node->id};
}

// A missing node gives 0. run_default_action looks the node up again and stops if there is none,
// so 0 needs no special treatment.
std::uint64_t EventDriver::generation_of(NodeId id) const {
  const auto doc = document_.inner();
  const node::Node* node = doc->get_node(id);
  return node != nullptr ? node->generation : 0;
}

// The returned function refers to both the driver and the document, so it must not outlive the
// caller's access to the document. It only appends; the caller has to run process_queue afterwards
// for the events to be delivered.
Dispatch EventDriver::queue_into(document::BaseDocument& doc) {
  // Called while the default action holds the document: the target's generation is read from it.
  return [this, &doc](DomEvent queued) {
    const node::Node* node = doc.get_node(queued.target);
    queue_.push_back({std::move(queued), node != nullptr ? node->generation : 0});
  };
}

void EventDriver::handle_dom_event(DomEvent event) {
  // Read before any handler runs, so that a node replaced by a handler can be told from the
  // original target.
  const std::uint64_t generation = generation_of(event.target);
  queue_.push_back({std::move(event), generation});
  process_queue();
}

void EventDriver::process_queue() {
  while (!queue_.empty()) {
    // The entry is taken out before it is handled, because its default action may append to the
    // queue. Such events wait behind those already queued.
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    const DispatchState state = run_handler_event(next.event, DispatchState{});
    if (!state.default_prevented) run_default_action(next.event, next.target_generation);
  }
}

// A bubbling event is offered along the target's node chain, any other event to the target alone.
// The incoming state is passed on, so a second event can continue from the result of a first.
DispatchState EventDriver::run_handler_event(DomEvent& event, DispatchState state) {
  std::vector<NodeId> chain;
  {
    // The scope ends this access before the handler is called, since the handler receives the
    // document and may change it.
    const auto doc = document_.inner();
    chain = event.bubbles ? doc->node_chain(event.target) : std::vector<NodeId>{event.target};
  }
  handler_.handle_event(chain, event, document_, state);
  return state;
}

void EventDriver::run_default_action(DomEvent& event, std::uint64_t target_generation) {
  auto guard = document_.inner_mut();
  document::BaseDocument& doc = *guard;
  // The handler may have removed the target; a node that took its id is another node.
  const node::Node* target = doc.get_node(event.target);
  // If the event was recorded with generation 3 and the node now under that id has generation 4,
  // nothing happens.
  if (target == nullptr || target->generation != target_generation) return;
  events::handle_dom_event(doc, event, queue_into(doc));
}

std::optional<NodeId> EventDriver::handle_pointer_move(const ev::BrastelPointerEvent& record) {
  std::optional<NodeId> old_hover;
  {
    auto doc = document_.inner_mut();
    // The old hover has to be saved before the hit test overwrites it, as the enter and leave
    // events come from comparing the two.
    old_hover = doc->hover_node_id;
    doc->set_hover_to(record.page_x, record.page_y);
  }
  return dispatch_hover_change(old_hover, record);
}

void EventDriver::handle_pointer_left(const ev::BrastelPointerEvent& record) {
  std::optional<NodeId> old_hover;
  {
    auto doc = document_.inner_mut();
    old_hover = doc->hover_node_id;
    // With the hover cleared, the comparison finds no new node and sends only out and leave
    // events.
    doc->clear_hover();
  }
  (void)dispatch_hover_change(old_hover, record);
}

std::optional<NodeId> EventDriver::dispatch_hover_change(std::optional<NodeId> old_hover,
                                                         const ev::BrastelPointerEvent& record) {
  const std::optional<NodeId> new_hover = document_.inner()->hover_node_id;
  // Moving within the same node changes no hover, so no boundary events are due.
  if (old_hover == new_hover) return new_hover;
  std::vector<NodeId> old_chain;
  std::vector<NodeId> new_chain;
  std::size_t common = 0;
  {
    const auto doc = document_.inner();
    // The old hover node may have left the document with this very move's hit test; it then has
    // no chain and gets no events.
    if (old_hover && doc->get_node(*old_hover) == nullptr) old_hover.reset();
    // The chains are collected in full before anything is sent, and as ids, because each send runs
    // handlers that may change the tree.
    if (old_hover) old_chain = doc->node_chain(*old_hover);
    if (new_hover) new_chain = doc->node_chain(*new_hover);
    // Reversed, both chains start at the outermost node, and their equal beginning is the set of
    // shared ancestors. Going from html, body, div, a to html, body, p gives a common length of 2:
    // div and a get leave events, p gets an enter event, and html and body get neither.
    std::reverse(old_chain.begin(), old_chain.end());
    std::reverse(new_chain.begin(), new_chain.end());
    while (common < old_chain.size() && common < new_chain.size() && old_chain[common] == new_chain[common]) ++common;
  }
  const bool mouse = is_mouse(record);
  const auto send = [this, &record](NodeId target, DomEventKind kind) {
    handle_dom_event(DomEvent(target, DomEventData::pointer(kind, record)));
  };
  if (old_hover) {
    send(*old_hover, DomEventKind::PointerOut);
    // Mouse variants follow only for a real mouse; other pointers produce the pointer events
    // alone.
    if (mouse) send(*old_hover, DomEventKind::MouseOut);
    for (std::size_t i = common; i < old_chain.size(); ++i) {
      send(old_chain[i], DomEventKind::PointerLeave);
      if (mouse) send(old_chain[i], DomEventKind::MouseLeave);
    }
  }
  if (new_hover) {
    send(*new_hover, DomEventKind::PointerOver);
    if (mouse) send(*new_hover, DomEventKind::MouseOver);
    for (std::size_t i = common; i < new_chain.size(); ++i) {
      send(new_chain[i], DomEventKind::PointerEnter);
      if (mouse) send(new_chain[i], DomEventKind::MouseEnter);
    }
  }
  return new_hover;
}

// Calls the handler directly instead of using the queue, because two events have to be decided
// before their single default action can run.
void EventDriver::pointer_sequence(DomEventKind pointer_kind, DomEventKind mouse_kind, NodeId target,
                                   const ev::BrastelPointerEvent& record) {
  const std::uint64_t generation = generation_of(target);
  DomEvent pointer_event(target, DomEventData::pointer(pointer_kind, record));
  const DispatchState after_pointer = run_handler_event(pointer_event, DispatchState{});
  if (after_pointer.default_prevented) {
    process_queue();
    return;
  }
  if (is_mouse(record)) {
    // The mouse compatibility event shares the pointer event's default action: cancelling either
    // cancels it. It has none of its own.
    DomEvent mouse_event(target, DomEventData::pointer(mouse_kind, record));
    // Starting from the pointer event's state lets the mouse handler see what was already set.
    const DispatchState after_mouse = run_handler_event(mouse_event, after_pointer);
    if (after_mouse.default_prevented) {
      process_queue();
      return;
    }
  }
  // The default action receives the pointer event, never the mouse one, and what it queues is
  // delivered right after.
  run_default_action(pointer_event, generation);
  process_queue();
}

void EventDriver::handle_ui_event(ev::UiEvent event) {
  std::optional<NodeId> hover_before;
  std::optional<NodeId> focus_before;
  std::optional<NodeId> mousedown_before;
  std::optional<NodeId> root;
  std::pair<bool, NodeId> picker{false, NodeId{}};
  {
    const auto doc = document_.inner();
    // These values are taken before the event changes anything; the hover in particular is
    // recomputed by the pointer branches below.
    hover_before = doc->hover_node_id;
    focus_before = doc->focus_node_id;
    mousedown_before = doc->mousedown_node_id;
    root = doc->try_root_element();
    picker = date_time_picker_target(*doc, event);
    // A focused node that left the document is no target.
    if (focus_before && doc->get_node(*focus_before) == nullptr) focus_before.reset();
  }
  // A document without any element has nothing to aim an event at.
  if (!root) return;
  // Input with no better target goes to the root element.
  const auto target_or_root = [&root](std::optional<NodeId> target) { return target.value_or(*root); };
  const std::optional<NodeId> picker_input = picker.first ? std::optional(picker.second) : std::nullopt;

  if (const auto* move = std::get_if<ev::ui::PointerMove>(&event)) {
    // The hover is updated first, so boundary events reach the handler before the move itself. An
    // open picker under the pointer takes precedence over the hovered node as the target.
    const std::optional<NodeId> hover = handle_pointer_move(move->event);
    pointer_sequence(DomEventKind::PointerMove, DomEventKind::MouseMove, target_or_root(picker_input ? picker_input : hover),
                     move->event);
  } else if (const auto* down = std::get_if<ev::ui::PointerDown>(&event)) {
    const std::optional<NodeId> hover = handle_pointer_move(down->event);
    {
      auto doc = document_.inner_mut();
      doc->active_node();
      // The pressed node and its ancestors are recorded before the press is dispatched, so code
      // run by the press already finds them.
      doc->mousedown_node_id = picker_input ? picker_input : hover;
      doc->mousedown_chain = doc->mousedown_node_id ? doc->ancestor_chain_from_root(*doc->mousedown_node_id)
                                                    : std::vector<NodeId>{};
    }
    pointer_sequence(DomEventKind::PointerDown, DomEventKind::MouseDown, target_or_root(picker_input ? picker_input : hover),
                     down->event);
  } else if (const auto* up = std::get_if<ev::ui::PointerUp>(&event)) {
    const std::optional<NodeId> hover = handle_pointer_move(up->event);
    {
      auto doc = document_.inner_mut();
      doc->unactive_node();
      // The pressed node may have gone since the press.
      if (mousedown_before && doc->get_node(*mousedown_before) == nullptr) mousedown_before.reset();
    }
    // A release over no node goes to the node that was pressed, and to the root if that is gone
    // too.
    const std::optional<NodeId> target = picker_input ? picker_input : hover ? hover : mousedown_before;
    pointer_sequence(DomEventKind::PointerUp, DomEventKind::MouseUp, target_or_root(target), up->event);
    // The chain is kept until the release has been fully processed, so code run by it can still
    // read it.
    document_.inner_mut()->mousedown_chain.clear();
    // A lifted primary finger no longer points at anything. The hover is cleared directly, without
    // sending out or leave events.
    if (up->event.id.kind == ev::BrastelPointerId::Kind::Finger && up->event.is_primary) {
      document_.inner_mut()->clear_hover();
    }
  } else if (auto* wheel = std::get_if<ev::ui::Wheel>(&event)) {
    // A wheel event does no hit test and goes to the node already hovered.
    handle_dom_event(DomEvent(target_or_root(hover_before), DomEventData::wheel(wheel->event)));
  } else if (auto* key_up = std::get_if<ev::ui::KeyUp>(&event)) {
    // Keyboard and composition input goes to the focused node, or to the root when nothing is
    // focused.
    handle_dom_event(DomEvent(target_or_root(focus_before), DomEventData::key(DomEventKind::KeyUp, std::move(key_up->event))));
  } else if (auto* key_down = std::get_if<ev::ui::KeyDown>(&event)) {
    handle_dom_event(
        DomEvent(target_or_root(focus_before), DomEventData::key(DomEventKind::KeyDown, std::move(key_down->event))));
  } else if (auto* ime = std::get_if<ev::ui::Ime>(&event)) {
    handle_dom_event(DomEvent(target_or_root(focus_before), DomEventData::composition(std::move(ime->event))));
  } else if (auto* binding = std::get_if<ev::ui::AppleStandardKeybinding>(&event)) {
    // The command itself goes to no handler, only to the default action; what that action queues
    // ("input" after an edit) is delivered as for every other event, so the host sees the change.
    const NodeId target = target_or_root(focus_before);
    DomEvent command(target, DomEventData::apple_key_binding(std::move(binding->command)));
    run_default_action(command, generation_of(target));
    process_queue();
  } else if (auto* drop = std::get_if<ev::ui::FileDrop>(&event)) {
    {
      // The inner scope releases the document before the queue is processed, because delivery
      // calls handlers that need access to it.
      auto doc = document_.inner_mut();
      pointer::apply_file_drop(*doc, drop->node, std::move(drop->files), queue_into(*doc));
    }
    process_queue();
  } else if (const auto* refresh = std::get_if<ev::ui::HoverRefresh>(&event)) {
    (void)handle_pointer_move(refresh->event);
  } else if (const auto* left = std::get_if<ev::ui::PointerLeft>(&event)) {
    handle_pointer_left(left->event);
  } else if (std::holds_alternative<ev::ui::FocusLost>(event)) {
    {
      auto doc = document_.inner_mut();
      // Clearing the focus only queues its events; they are delivered below, once the document is
      // released.
      focus::generate_focus_events(*doc, focus::change::Clear{}, queue_into(*doc));
    }
    process_queue();
  }
}

void run_ui_event(document::Document& document, EventHandler& handler, ev::UiEvent event) {
  // Each call has its own driver, so no queued event carries over to the next input.
  EventDriver driver(document, handler);
  driver.handle_ui_event(std::move(event));
}

}  // namespace brastel_dom::events::driver
