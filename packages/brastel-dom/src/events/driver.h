#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "brastel_traits/events.h"
#include "brastel_traits/node_id.h"

namespace brastel_dom::document {
class Document;
class BaseDocument;
}

namespace brastel_dom::events::driver {

using brastel_traits::NodeId;

// What a host's handler reports back about one document event.
struct DispatchState {
  bool default_prevented = false;
  bool propagation_stopped = false;
};

// The host's view of document events along their dispatch chain (the target and, for bubbling
// events, its element ancestors, innermost first).
class EventHandler {
 public:
  virtual ~EventHandler() = default;
  virtual void handle_event(std::span<const NodeId> chain, brastel_traits::events::DomEvent& event,
                            document::Document& document, DispatchState& state) = 0;
};

class NoopEventHandler final : public EventHandler {
 public:
  void handle_event(std::span<const NodeId>, brastel_traits::events::DomEvent&, document::Document&,
                    DispatchState&) override {}
};

// Turns one window-level event into the document events it implies: each goes to the handler along
// its dispatch chain, then (unless the handler cancelled it) to the document's default action.
// Events that default actions produce are queued and processed, first in first out, before
// `handle_ui_event` returns. The document is borrowed per step and never across a handler call.
class EventDriver {
 public:
  EventDriver(document::Document& document, EventHandler& handler) : document_(document), handler_(handler) {}

  void handle_ui_event(brastel_traits::events::UiEvent event);
  void handle_dom_event(brastel_traits::events::DomEvent event);
  void process_queue();
  DispatchState run_handler_event(brastel_traits::events::DomEvent& event, DispatchState state);
  // Skipped when the target has left the document since the event was made.
  void run_default_action(brastel_traits::events::DomEvent& event, std::uint64_t target_generation);
  // The hover update and its out, leave, over and enter events; returns the hovered node after it.
  std::optional<NodeId> handle_pointer_move(const brastel_traits::events::BrastelPointerEvent& event);
  // The pointer left the document: the hover is cleared, with the out and leave events.
  void handle_pointer_left(const brastel_traits::events::BrastelPointerEvent& event);

 private:
  struct Queued {
    brastel_traits::events::DomEvent event;
    std::uint64_t target_generation = 0;
  };
  void pointer_sequence(brastel_traits::events::DomEventKind pointer_kind, brastel_traits::events::DomEventKind mouse_kind,
                        NodeId target, const brastel_traits::events::BrastelPointerEvent& record);
  // The out and leave events of the old hover node's chain and the over and enter events of the
  // one hovered now; returns the node hovered now.
  std::optional<NodeId> dispatch_hover_change(std::optional<NodeId> old_hover,
                                              const brastel_traits::events::BrastelPointerEvent& record);
  [[nodiscard]] std::uint64_t generation_of(NodeId id) const;
  // The callback through which default actions queue the events they produce.
  [[nodiscard]] std::function<void(brastel_traits::events::DomEvent)> queue_into(document::BaseDocument& doc);

  document::Document& document_;
  EventHandler& handler_;
  std::deque<Queued> queue_;
};

// Whether a pointer event falls inside the open date/time picker of the focused input, and that input.
[[nodiscard]] std::pair<bool, NodeId> date_time_picker_target(const document::BaseDocument& doc,
                                                              const brastel_traits::events::UiEvent& event);

// Delivers one window-level event to a document with a host handler.
void run_ui_event(document::Document& document, EventHandler& handler, brastel_traits::events::UiEvent event);

}  // namespace brastel_dom::events::driver
