#pragma once

// A global list of nodes with per-frame phases and four camera slots. Slot 0 holds the default 2-D
// camera, whose pass in every frame's update flushes the frame's batched geometry.

#include <array>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "orvale/camera.h"
#include "orvale/experimental/scene/arena.h"
#include "orvale/math.h"

namespace orvale::experimental::scene {

class Node {
 public:
  virtual ~Node() = default;
  virtual void ready() {}
  virtual void update() {}
  virtual void fixed_update() {}
  virtual void draw() {}
};

struct Cell {
  std::unique_ptr<Node> node;
  bool ready = false;
};

// Frame durations this close to 1/120, 1/60 or 1/30 s count as exactly that.
inline constexpr double snap_tolerance = 0.0002;
inline constexpr double fixed_step_seconds = 1.0 / 60.0;

class Scene {
 public:
  explicit Scene(double now);

  // Adds the time since the last update to the accumulator and runs every whole fixed step in
  // it; returns how many ran.
  int fixed_step(double now);
  // One frame: node updates, fixed steps, the camera pass of every camera slot.
  void update();

  std::vector<Cell> cells;
  std::vector<std::size_t> live;
  std::vector<std::size_t> added_during_update;
  std::vector<std::size_t> free_cells;
  arena::Arena arena;
  std::array<std::optional<camera::Camera2D>, 4> cameras;
  math::Vec2 camera_position;
  double accumulator = 0;
  double current_time;
  bool in_fixed_update = false;
  std::unordered_map<std::type_index, std::shared_ptr<void>> any_map;
};

// The scene, created on first use.
[[nodiscard]] Scene& get_scene();
// `get_scene().update()`.
void update();

}  // namespace orvale::experimental::scene
