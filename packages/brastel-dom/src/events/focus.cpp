/*
 * Applies one requested focus change to the document and reports the outcome through the dispatch
 * callback. The focused node is read before and after the change, and those two readings, not the
 * kind of change asked for, decide who hears of it. The loser is told before the gainer.
 */
#include "brastel_dom/events/focus.h"

#include "brastel_dom/document/document.h"

namespace brastel_dom::events::focus {

using brastel_traits::events::DomEvent;
using brastel_traits::events::DomEventData;
using brastel_traits::events::DomEventKind;

void generate_focus_events(document::BaseDocument& doc, const FocusChange& focus_change, const Dispatch& dispatch) {
  const std::optional<brastel_traits::NodeId> old_focus = doc.focus_node_id;
  std::visit(
      [&doc](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, change::SetTo>) {
          doc.set_focus_to(c.node);
        } else if constexpr (std::is_same_v<T, change::Clear>) {
          doc.clear_focus();
        } else if constexpr (std::is_same_v<T, change::Next>) {
          doc.focus_next_node();
        } else {
          doc.focus_previous_node();
        }
      },
      focus_change);
  const std::optional<brastel_traits::NodeId> new_focus = doc.focus_node_id;
  if (old_focus) {
    // When one node held focus throughout, the method ends here. With no focus before or after,
    // both blocks are skipped, so that case sends nothing either.
    if (new_focus == old_focus) return;
    // A focused node that was removed meanwhile gets no events (its id may name another node now).
    if (doc.get_node(*old_focus) != nullptr) {
      dispatch(DomEvent(*old_focus, DomEventData::focus_change(DomEventKind::Blur)));
      dispatch(DomEvent(*old_focus, DomEventData::focus_change(DomEventKind::FocusOut)));
    }
  }
  if (new_focus) {
    dispatch(DomEvent(*new_focus, DomEventData::focus_change(DomEventKind::Focus)));
    dispatch(DomEvent(*new_focus, DomEventData::focus_change(DomEventKind::FocusIn)));
  }
}

}  // namespace brastel_dom::events::focus
