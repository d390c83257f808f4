#pragma once

#include <span>

#include "brastel_traits/events.h"
#include "brastel_traits/node_id.h"

namespace brastel_dom::document {
class Document;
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

// Delivers one window-level event to a document with a host handler.
void run_ui_event(document::Document& document, EventHandler& handler, brastel_traits::events::UiEvent event);

}  // namespace brastel_dom::events::driver
