#pragma once

#include <functional>

#include "brastel_traits/events.h"

namespace brastel_dom::document {
class BaseDocument;
}

namespace brastel_dom::events {

// Hands a document event produced by a default action to the event driver, which queues it: default
// actions never process events themselves.
using Dispatch = std::function<void(brastel_traits::events::DomEvent)>;

// The document's own reaction to an event its handler did not cancel. An event whose target is no
// longer in the document does nothing.
void handle_dom_event(document::BaseDocument& doc, brastel_traits::events::DomEvent& event, const Dispatch& dispatch);

// An "input" event to `target` carrying a control's whole value.
[[nodiscard]] brastel_traits::events::DomEvent input_event(brastel_traits::NodeId target, std::string value,
                                                           std::vector<brastel_traits::shell::FileDialogFile> files = {});

}  // namespace brastel_dom::events
