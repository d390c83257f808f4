#pragma once

// Texture handles, render targets, and drawing textured rectangles through the batcher.

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "orvale/color.h"
#include "orvale/math.h"
#include "orvale/text/atlas.h"
#include "orvale/texture/image.h"
#include "orvale/texture/textures_context.h"
#include "tarnel/graphics/rendering_backend.h"

namespace orvale::texture {

// One managed texture's slot key; dropped with the last `Texture2D` sharing it, which schedules
// the texture for deletion at the end of the frame.
class TextureSlotGuarded {
 public:
  explicit TextureSlotGuarded(TextureSlotKey key) : key_(key) {}
  TextureSlotGuarded(const TextureSlotGuarded&) = delete;
  TextureSlotGuarded& operator=(const TextureSlotGuarded&) = delete;
  ~TextureSlotGuarded();

  [[nodiscard]] TextureSlotKey key() const { return key_; }

 private:
  TextureSlotKey key_;
};

// A texture handle: an unmanaged back-end texture, a shared managed one, or a weak (uncounted)
// reference to a managed one. A managed handle that has gone stale resolves to the white texture.
class Texture2D {
 public:
  // Wraps a back-end texture without owning it (a raw GL texture too).
  [[nodiscard]] static Texture2D unmanaged(tarnel::graphics::TextureId texture);
  [[nodiscard]] static Texture2D from_raw_gl(std::uint32_t gl_name);
  // A new managed texture made from RGBA bytes (width x height x 4 of them).
  [[nodiscard]] static Texture2D from_rgba8(std::uint16_t width, std::uint16_t height,
                                            std::span<const std::uint8_t> bytes);
  // A managed handle to a back-end texture the framework now owns.
  [[nodiscard]] static Texture2D managed(tarnel::graphics::TextureId texture);

  // An uncounted handle to the same texture.
  [[nodiscard]] Texture2D weak_clone() const;

  // The back-end texture this handle names now (the white texture for a stale handle).
  [[nodiscard]] tarnel::graphics::TextureId raw_texture_id() const;
  // Copies the lower-left part of the current framebuffer, as large as the texture, into it (GL only).
  void grab_screen() const;

  // The same back-end texture or the same managed slot.
  [[nodiscard]] bool same_texture(const Texture2D& other) const;

 private:
  struct Weak {
    TextureSlotKey key;
  };
  using Handle = std::variant<tarnel::graphics::TextureId, std::shared_ptr<TextureSlotGuarded>, Weak>;
  explicit Texture2D(Handle handle) : handle_(std::move(handle)) {}
  [[nodiscard]] std::optional<TextureSlotKey> slot_key() const;

  Handle handle_;
};

// The back end's render pass shared by handle; deleted with its last owner, then its textures go.
class RenderPass {
 public:
  RenderPass(Texture2D color_texture, std::optional<Texture2D> depth_texture, tarnel::graphics::RenderPassId pass);

  [[nodiscard]] tarnel::graphics::RenderPassId raw_render_pass_id() const { return pass_->id; }
  [[nodiscard]] const Texture2D& texture() const { return color_texture_; }

 private:
  struct Owner {
    tarnel::graphics::RenderPassId id;
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    explicit Owner(tarnel::graphics::RenderPassId pass) : id(pass) {}
    ~Owner();
  };
  Texture2D color_texture_;
  std::optional<Texture2D> depth_texture_;
  // Declared last, so the pass is deleted before its textures are dropped.
  std::shared_ptr<Owner> pass_;
};

struct RenderTarget {
  Texture2D texture;
  RenderPass render_pass;
};

// A managed RGBA texture of the size with a render pass on it, for a camera to draw into.
[[nodiscard]] RenderTarget render_target(std::uint32_t width, std::uint32_t height);

// Small textures packed together; nothing adds to it, but `draw_texture_ex` consults its atlas.
struct Batcher {
  std::vector<Texture2D> unbatched;
  text::atlas::Atlas atlas;
};

struct DrawTextureParams {
  std::optional<math::Vec2> dest_size;
  std::optional<math::Rect> source;  // texels
  float rotation = 0;                // radians, about the pivot
  bool flip_x = false;
  bool flip_y = false;
  std::optional<math::Vec2> pivot;  // default: the centre of the destination
};

// A textured rectangle at (x, y), logical pixels, tinted with the colour.
void draw_texture_ex(const Texture2D& texture, float x, float y, color::Color color, const DrawTextureParams& params);

// Copies the current framebuffer into a back-end texture (GL only; Metal stops the program).
void grab_screen_into(tarnel::graphics::RenderingBackend& backend, tarnel::graphics::TextureId texture);

}  // namespace orvale::texture
