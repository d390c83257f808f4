#pragma once

#include <variant>

#include "brastel_dom/events/default_action.h"
#include "brastel_traits/node_id.h"

namespace brastel_dom::events::focus {

// What to do with the document's focus.
namespace change {
struct SetTo {
  brastel_traits::NodeId node{};
};
struct Clear {};
struct Next {};
struct Previous {};
}  // namespace change
using FocusChange = std::variant<change::SetTo, change::Clear, change::Next, change::Previous>;

// Applies the change, then queues "blur" and "focusout" to the node that lost focus and "focus" and
// "focusin" to the node that gained it; nothing when focus stayed where it was.
void generate_focus_events(document::BaseDocument& doc, const FocusChange& focus_change, const Dispatch& dispatch);

}  // namespace brastel_dom::events::focus
