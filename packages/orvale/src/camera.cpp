/*
 * Computes the 2D camera's projection and moves camera state into and out of the shared context.
 * Geometry is projected when it is flushed, not when it is batched, so both set_camera and
 * pop_camera_state flush before they touch the matrix.
 */
#include "orvale/camera.h"

#include "orvale/context.h"

namespace orvale::camera {

math::Mat4 Camera2D::matrix() const {
  const math::Mat4 origin = math::translation(-target.x, -target.y, 0.0f);
  // The factor is pi / 180, turning degrees into radians.
  const math::Mat4 rotate = math::rotation_z(rotation * 0.017453292f);
  // Without a render target the y axis is flipped: the window's rows run top to bottom.
  const float invert_y = render_target ? 1.0f : -1.0f;
  const math::Mat4 scale = math::scale(zoom.x, zoom.y * invert_y, 1.0f);
  const math::Mat4 move = math::translation(offset.x, offset.y, 0.0f);
  // With column vectors the target moves to the origin first, then comes rotation, then zoom. The
  // offset is added last, so neither zoom nor the y flip changes it.
  return math::multiply(move, math::multiply(math::multiply(scale, rotate), origin));
}

std::optional<texture::RenderPass> Camera2D::render_pass() const {
  if (!render_target) return std::nullopt;
  return render_target->render_pass;
}

void set_camera(const Camera& camera) {
  Context& context = get_context();
  // Uses the old camera_matrix, so it must run before any assignment below.
  context.perform_render_passes();
  const std::optional<texture::RenderPass> pass = camera.render_pass();
  context.gl.render_pass(pass ? std::optional(pass->raw_render_pass_id()) : std::nullopt);
  context.gl.viewport(camera.viewport());
  context.gl.depth_test(camera.depth_enabled());
  context.camera_matrix = camera.matrix();
}

void push_camera_state() {
  Context& context = get_context();
  context.camera_stack.push_back(
      SavedCameraState{context.gl.state().render_pass, context.gl.state().depth_test_enable, context.camera_matrix});
}

void pop_camera_state() {
  Context& context = get_context();
  if (context.camera_stack.empty()) return;
  const SavedCameraState saved = context.camera_stack.back();
  context.camera_stack.pop_back();
  // Geometry still pending belongs to the camera being left, so it is drawn before the saved
  // matrix and pass return.
  context.perform_render_passes();
  context.camera_matrix = saved.matrix;
  context.gl.depth_test(saved.depth_test);
  context.gl.render_pass(saved.render_pass);
}

}  // namespace orvale::camera
