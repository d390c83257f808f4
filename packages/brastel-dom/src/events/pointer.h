#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brastel_dom/events/default_action.h"
#include "brastel_dom/events/pointer_state.h"
#include "brastel_traits/events.h"

namespace brastel_dom::node {
class Attributes;
}
namespace brastel_dom::document {
struct ScrollAnimationState;
}

namespace brastel_dom::events::pointer {

using brastel_traits::events::BrastelPointerEvent;
using brastel_traits::events::Modifiers;

// A press: click counting, the date/time picker, caret placement and selection in text inputs,
// the start of a document selection or a range drag, and the focus change.
void handle_pointerdown(document::BaseDocument& doc, float page_x, float page_y, Modifiers modifiers,
                        const Dispatch& dispatch);
// A move: dragging, panning, range dragging and selection extension; true when a redraw is wanted.
bool handle_pointermove(document::BaseDocument& doc, NodeId target, const BrastelPointerEvent& event,
                        const Dispatch& dispatch);
// A release: a fling after a pan, else "click" (main button) or "contextmenu" (secondary).
void handle_pointerup(document::BaseDocument& doc, NodeId target, const BrastelPointerEvent& event,
                      const Dispatch& dispatch);
// The activation of links, labels, checkboxes, radio buttons, submit buttons and file inputs.
void handle_click(document::BaseDocument& doc, NodeId target, const BrastelPointerEvent& event, const Dispatch& dispatch);

// Files dropped on (or chosen for) a file input: its value, files and label, and an "input" event.
void apply_file_drop(document::BaseDocument& doc, NodeId id, std::vector<brastel_traits::shell::FileDialogFile> files,
                     const Dispatch& dispatch);

[[nodiscard]] double range_value_from_x(const node::Attributes& attributes, float width, float x);
bool set_range_value_at_x(document::BaseDocument& doc, NodeId id, const Dispatch& dispatch, float x);
// The shortest text that reads back as the same value, without an exponent or trailing zeros.
[[nodiscard]] std::string format_range_value(double value);
[[nodiscard]] float local_x_for_node(const document::BaseDocument& doc, NodeId id, float page_x);

// A pan's movement sample at time `time_ms`; returns the scroll delta.
std::pair<double, double> pan_update(PanState& pan, std::uint64_t time_ms, float screen_x, float screen_y);
struct Fling {
  NodeId target{};
  double start_ms = 0.0;
  double velocity_x = 0.0;  // px per ms
  double velocity_y = 0.0;
};
[[nodiscard]] std::optional<Fling> generate_fling(const PanState& pan, std::uint64_t time_ms);

}  // namespace brastel_dom::events::pointer
