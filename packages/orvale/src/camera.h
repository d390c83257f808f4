#pragma once

// Cameras decide how batched geometry is projected. Setting a camera first flushes what was
// batched under the old one; a stack saves and restores the camera state around a pass.

#include <optional>

#include "orvale/math.h"
#include "orvale/texture.h"

namespace orvale::camera {

class Camera {
 public:
  virtual ~Camera() = default;
  [[nodiscard]] virtual math::Mat4 matrix() const = 0;
  [[nodiscard]] virtual bool depth_enabled() const = 0;
  [[nodiscard]] virtual std::optional<texture::RenderPass> render_pass() const = 0;
  [[nodiscard]] virtual std::optional<math::IRect> viewport() const = 0;
};

class Camera2D final : public Camera {
 public:
  math::Vec2 zoom{1, 1};
  math::Vec2 target{0, 0};
  math::Vec2 offset{0, 0};
  std::optional<texture::RenderTarget> render_target;
  float rotation = 0;  // degrees
  std::optional<math::IRect> viewport_rect;

  [[nodiscard]] math::Mat4 matrix() const override;
  [[nodiscard]] bool depth_enabled() const override { return false; }
  [[nodiscard]] std::optional<texture::RenderPass> render_pass() const override;
  [[nodiscard]] std::optional<math::IRect> viewport() const override { return viewport_rect; }
};

struct SavedCameraState {
  std::optional<tarnel::graphics::RenderPassId> render_pass;
  bool depth_test = false;
  std::optional<math::Mat4> matrix;
};

// Flushes the batch under the current projection, then takes the camera's target, viewport,
// depth test and matrix.
void set_camera(const Camera& camera);
// Saves the batcher's render pass and depth test and the context's camera matrix.
void push_camera_state();
// Flushes and restores the last saved state (the viewport stays); nothing on an empty stack.
void pop_camera_state();

}  // namespace orvale::camera
