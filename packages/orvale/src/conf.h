#pragma once

// The framework configuration the application builds before start.

#include <cstddef>
#include <optional>
#include <vector>

#include "tarnel/conf.h"
#include "tarnel/event.h"

namespace orvale::conf {

// Which input events ask the window layer for an extra redraw.
struct UpdateTrigger {
  // With a key list, a key press asks for a redraw exactly when its key is listed (the key-down
  // flag is then not looked at).
  std::optional<std::vector<tarnel::event::KeyCode>> keys;
  bool key_down = false;
  bool mouse_down = false;
  bool mouse_up = false;
  bool mouse_motion = false;  // also the pointer leaving the window
  bool mouse_wheel = false;
  bool touch = false;
};

struct Conf {
  // Handed to the window layer unchanged.
  tarnel::conf::Conf window;
  // An absent trigger behaves like one with every flag off and no key list.
  std::optional<UpdateTrigger> update_trigger = UpdateTrigger{};
  // The most vertices and indices one batched draw call may hold.
  std::size_t draw_call_vertex_capacity = 10000;
  std::size_t draw_call_index_capacity = 5000;
};

}  // namespace orvale::conf
