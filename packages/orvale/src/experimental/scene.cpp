/*
 * Drives the nodes through a frame: ready, update, fixed steps, then a draw pass for each filled
 * camera slot. The phases walk `live`, whose entries index `cells`. Ids waiting in
 * added_during_update join it only after the last pass, because growing `live` inside a phase
 * would invalidate the running loop.
 */
#include "orvale/experimental/scene.h"

#include <cmath>

#include "orvale/context.h"
#include "orvale/time.h"

namespace orvale::experimental::scene {

namespace {

double snapped(double frame_time) {
  for (const double step : {1.0 / 120.0, 1.0 / 60.0, 1.0 / 30.0}) {
    // A measured 0.0168 s is 0.00013 s from 1/60 and snaps to it; 0.0170 s is 0.00033 s away and
    // stays.
    if (std::abs(frame_time - step) < snap_tolerance) return step;
  }
  return frame_time;
}

}  // namespace

Scene::Scene(double now) : cameras{camera::Camera2D{}, std::nullopt, std::nullopt, std::nullopt}, current_time(now) {}

int Scene::fixed_step(double now) {
  const double frame_time = snapped(now - current_time);
  current_time = now;
  accumulator += frame_time;
  int steps = 0;
  // The comparison is strict: starting from zero, one frame of 1/60 s runs no step, and a second
  // one runs one.
  while (accumulator > fixed_step_seconds) {
    accumulator -= fixed_step_seconds;
    ++steps;
    for (const std::size_t id : live) {
      in_fixed_update = true;
      cells[id].node->fixed_update();
      in_fixed_update = false;
    }
  }
  return steps;
}

void Scene::update() {
  for (const std::size_t id : live) {
    Cell& cell = cells[id];
    if (!cell.ready) {
      cell.node->ready();
      cell.ready = true;
    }
  }
  for (const std::size_t id : live) cells[id].node->update();

  (void)fixed_step(time::get_time());

  for (const std::optional<camera::Camera2D>& camera : cameras) {
    if (!camera) continue;
    camera_position = camera->target;
    camera::push_camera_state();
    camera::set_camera(*camera);
    for (const std::size_t id : live) cells[id].node->draw();
    camera::pop_camera_state();
  }

  live.insert(live.end(), added_during_update.begin(), added_during_update.end());
  added_during_update.clear();
}

Scene& get_scene() {
  static auto* scene = new Scene(time::get_time());
  return *scene;
}

void update() { get_scene().update(); }

}  // namespace orvale::experimental::scene
