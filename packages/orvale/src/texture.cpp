/*
 * Resolves texture handles to back-end textures, ties managed ones to the life of their handles,
 * and turns a textured rectangle into four vertices for the batcher. A managed handle holds a slot
 * key that is looked up in the context at each use, so a stale one can fall back to the white
 * texture. Dropping the last counted handle only schedules the slot for removal, while a render
 * pass is deleted at once. Drawing and releasing need the context alive and the thread that
 * thread_assert accepts.
 */
#include "orvale/texture.h"

#include <cmath>

#include "kestrin_common/fatal.h"
#include "orvale/context.h"
#include "orvale/thread_assert.h"
#include "tarnel/native/gl.h"

namespace orvale::texture {

using namespace tarnel::graphics;

TextureSlotGuarded::~TextureSlotGuarded() {
  thread_assert::same_thread();
  get_context().textures.schedule_removed(key_);
}

Texture2D Texture2D::unmanaged(TextureId texture) { return Texture2D(texture); }

Texture2D Texture2D::from_raw_gl(std::uint32_t gl_name) { return unmanaged(TextureId::from_raw_gl(gl_name)); }

Texture2D Texture2D::from_rgba8(std::uint16_t width, std::uint16_t height, std::span<const std::uint8_t> bytes) {
  thread_assert::same_thread();
  return managed(get_context().backend->new_texture_from_rgba8(width, height, bytes));
}

Texture2D Texture2D::managed(TextureId texture) {
  thread_assert::same_thread();
  const TextureSlotKey key = get_context().textures.store_texture(texture);
  // Copies of the returned handle share this one guard, so the slot is scheduled for removal once,
  // when the last copy goes.
  return Texture2D(std::make_shared<TextureSlotGuarded>(key));
}

Texture2D Texture2D::weak_clone() const {
  if (const auto key = slot_key()) return Texture2D(Weak{*key});
  return *this;
}

std::optional<TextureSlotKey> Texture2D::slot_key() const {
  if (const auto* shared = std::get_if<std::shared_ptr<TextureSlotGuarded>>(&handle_)) return (*shared)->key();
  if (const auto* weak = std::get_if<Weak>(&handle_)) return weak->key;
  return std::nullopt;
}

TextureId Texture2D::raw_texture_id() const {
  if (const auto* id = std::get_if<TextureId>(&handle_)) return *id;
  Context& context = get_context();
  // The unmanaged case has returned above, so slot_key() holds a value here.
  return context.textures.texture(*slot_key()).value_or(context.gl.white_texture());
}

bool Texture2D::same_texture(const Texture2D& other) const {
  const auto* mine = std::get_if<TextureId>(&handle_);
  const auto* theirs = std::get_if<TextureId>(&other.handle_);
  // An unmanaged handle never equals a managed one, even when both resolve to the same back-end
  // texture. Shared and weak handles are equal when their slot keys are.
  if (mine != nullptr || theirs != nullptr) return mine != nullptr && theirs != nullptr && *mine == *theirs;
  return slot_key() == other.slot_key();
}

void Texture2D::grab_screen() const {
  thread_assert::same_thread();
  grab_screen_into(*get_context().backend, raw_texture_id());
}

void grab_screen_into(RenderingBackend& backend, TextureId texture) {
  namespace gl = tarnel::native::gl;
  const TextureParams params = backend.texture_params(texture);
  const RawId raw = backend.texture_raw_id(texture);
  if (raw.kind == RawId::Kind::Metal) kestrin_common::fatal("not implemented");
  GLenum internal_format = GL_RGBA;
  // glCopyTexImage2D defines the level anew with the format it is given, so that is derived from
  // the texture's own.
  switch (params.format) {
    case TextureFormat::Rgb8: internal_format = GL_RGB; break;
    case TextureFormat::Rgba8: internal_format = GL_RGBA; break;
    case TextureFormat::Rgba16F: internal_format = GL_RGBA; break;
    case TextureFormat::Depth16:
    case TextureFormat::Depth32F: internal_format = GL_DEPTH_COMPONENT; break;
    case TextureFormat::Alpha8: internal_format = GL_R8; break;
    case TextureFormat::Depth24Stencil8: internal_format = GL_DEPTH_STENCIL; break;
  }
  gl::glBindTexture(GL_TEXTURE_2D, raw.gl_name());
  gl::glCopyTexImage2D(GL_TEXTURE_2D, 0, internal_format, 0, 0, static_cast<GLsizei>(params.width),
                       static_cast<GLsizei>(params.height), 0);
  // The back end caches which texture each unit holds; the bind above went around it.
  backend.reset_cache();
}

RenderPass::Owner::~Owner() {
  thread_assert::same_thread();
  get_context().backend->delete_render_pass(id);
}

RenderPass::RenderPass(Texture2D color_texture, std::optional<Texture2D> depth_texture, RenderPassId pass)
    : color_texture_(std::move(color_texture)),
      depth_texture_(std::move(depth_texture)),
      pass_(std::make_shared<Owner>(pass)) {}

RenderTarget render_target(std::uint32_t width, std::uint32_t height) {
  thread_assert::same_thread();
  RenderingBackend& backend = *get_context().backend;
  TextureParams params;
  params.width = width;
  params.height = height;
  params.format = TextureFormat::Rgba8;
  const TextureId color = backend.new_render_texture(params);
  const RenderPassId pass = backend.new_render_pass(color, std::nullopt);
  // From here the slot owns the colour texture. The target and its pass share the handle, so the
  // texture stays until both have let go.
  Texture2D texture = Texture2D::managed(color);
  return RenderTarget{texture, RenderPass(texture, std::nullopt, pass)};
}

void draw_texture_ex(const Texture2D& texture, float x, float y, color::Color color, const DrawTextureParams& params) {
  thread_assert::same_thread();
  Context& context = get_context();
  const TextureId id = texture.raw_texture_id();
  const TextureSize size = context.backend->texture_size(id);
  float width = static_cast<float>(size.width);
  float height = static_cast<float>(size.height);
  math::Rect source = params.source.value_or(math::Rect{0, 0, width, height});

  // A texture packed into the batcher's atlas is drawn from there.
  const Texture2D* drawn = &texture;
  // Declared outside the branch because drawn may point into it until the batcher has been given
  // the texture.
  std::optional<Texture2D> atlas_texture;
  if (const auto sprite = context.texture_batcher.atlas.get(text::atlas::SpriteKey::texture(id))) {
    // This call may re-create the atlas texture, so the size is read only afterwards.
    const TextureId atlas_id = context.texture_batcher.atlas.texture();
    const TextureSize atlas_size = context.backend->texture_size(atlas_id);
    const auto bw = static_cast<float>(atlas_size.width);
    const auto bh = static_cast<float>(atlas_size.height);
    const math::Rect uv{sprite->x / bw, sprite->y / bh, sprite->w / bw, sprite->h / bh};
    // Moves the source from the texture into the atlas: with a 32 x 32 texture packed at (2, 0), a
    // source of x 8, width 16 becomes x 10, width 16.
    source = math::Rect{(uv.x + source.x / width * uv.w) * bw, (uv.y + source.y / height * uv.h) * bh,
                        source.w / width * uv.w * bw, source.h / height * uv.h * bh};
    // The texture coordinates below divide by these, so they must now be the atlas's sides.
    width = bw;
    height = bh;
    atlas_texture = Texture2D::unmanaged(atlas_id);
    drawn = &*atlas_texture;
  }

  float w = params.dest_size ? params.dest_size->x : source.w;
  float h = params.dest_size ? params.dest_size->y : source.h;
  // A flip starts at the opposite edge with a negative size: x 10, w 20 becomes x 30, w -20. The
  // area and its centre at 20 stay the same, while the corners swap under unchanged texture
  // coordinates.
  if (params.flip_x) {
    x += w;
    w = -w;
  }
  if (params.flip_y) {
    y += h;
    h = -h;
  }
  // A given pivot is a position in the same space as x and y, not an offset from the rectangle.
  const math::Vec2 pivot = params.pivot.value_or(math::Vec2{x + w / 2.0f, y + h / 2.0f});
  const float sin = std::sin(params.rotation);
  const float cos = std::cos(params.rotation);
  // A quarter turn takes an offset of (1, 0) to (0, 1), so positive angles turn from +x towards
  // +y.
  const auto place = [&](float px, float py) {
    const float dx = px - pivot.x;
    const float dy = py - pivot.y;
    return math::Vec2{pivot.x + (dx * cos - dy * sin), pivot.y + (dx * sin + dy * cos)};
  };
  const math::Vec2 corners[4] = {place(x, y), place(x + w, y), place(x + w, y + h), place(x, y + h)};
  const float u0 = source.x / width;
  const float v0 = source.y / height;
  const float u1 = (source.x + source.w) / width;
  const float v1 = (source.y + source.h) / height;
  const auto bytes = color::to_bytes(color);
  const plovek_gl::Vertex vertices[4] = {
      plovek_gl::Vertex::with_bytes(corners[0].x, corners[0].y, 0, u0, v0, bytes),
      plovek_gl::Vertex::with_bytes(corners[1].x, corners[1].y, 0, u1, v0, bytes),
      plovek_gl::Vertex::with_bytes(corners[2].x, corners[2].y, 0, u1, v1, bytes),
      plovek_gl::Vertex::with_bytes(corners[3].x, corners[3].y, 0, u0, v1, bytes),
  };
  constexpr std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  context.gl.texture(drawn);
  context.gl.draw_mode(plovek_gl::DrawMode::Triangles);
  context.gl.geometry(vertices, indices);
}

}  // namespace orvale::texture
