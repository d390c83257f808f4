#pragma once

#include <cstdint>
#include <deque>
#include <variant>

#include "brastel_traits/node_id.h"

namespace brastel_dom::events::pointer {

using brastel_traits::NodeId;

// One movement of a panning finger.
struct PanSample {
  std::uint64_t time_ms = 0;  // Unix milliseconds
  float dx = 0.0f;
  float dy = 0.0f;
};

// A finger pan in progress: its recent movements, its anchor and the finger's last screen position.
struct PanState {
  std::deque<PanSample> samples;
  NodeId target{};
  float last_x = 0.0f;
  float last_y = 0.0f;
};

// What the pressed pointer is doing.
namespace drag {
struct None {};
struct Selecting {};  // a mouse or pen moved more than 2 px with a button held
struct Panning {
  PanState state;
};
struct RangeDragging {
  NodeId node{};
};
}  // namespace drag
using DragMode = std::variant<drag::None, drag::Selecting, drag::Panning, drag::RangeDragging>;

}  // namespace brastel_dom::events::pointer
