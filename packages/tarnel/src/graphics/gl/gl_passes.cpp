// GlContext: offscreen render passes, the pass protocol, clearing and the end of a frame.

#include <cmath>

#include "kestrin_common/fatal.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel/native/gl.h"

namespace tarnel::graphics::gl {

using kestrin_common::fatal;
using namespace tarnel::native::gl;

// Works on whatever framebuffer is bound to GL_FRAMEBUFFER, so the caller binds its own first.
// Multisampled attachments must be renderbuffers and the others plain textures, attached at mip
// level 0; a mismatch is fatal. A texture without a record takes the texture branch.
void GlContext::attach_to_framebuffer(TextureId texture, std::uint32_t attachment) {
  const ResolvedTexture resolved = resolve(texture);
  if (resolved.record != nullptr && resolved.params.sample_count > 1) {
    if (!resolved.renderbuffer) fatal("a multisampled attachment must be a renderbuffer");
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, resolved.name);
  } else {
    if (resolved.renderbuffer) fatal("a renderbuffer attachment must be multisampled");
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, resolved.name, 0);
  }
}

// Builds the framebuffer that is drawn into and, when resolves are given, one more framebuffer for
// each resolve texture, which end_render_pass uses as a blit destination. Colour i goes to colour
// attachment i. A pass with depth alone is accepted; one with neither colour nor depth is fatal.
RenderPassId GlContext::new_render_pass_mrt(std::span<const TextureId> colors,
                                            std::optional<std::span<const TextureId>> resolves,
                                            std::optional<TextureId> depth) {
  if (colors.empty() && !depth) fatal("Render pass should have at least one non-none target");

  RenderPassInternal pass;
  glGenFramebuffers(1, &pass.gl_fb);
  glBindFramebuffer(GL_FRAMEBUFFER, pass.gl_fb);
  for (std::size_t i = 0; i < colors.size(); ++i) {
    attach_to_framebuffer(colors[i], GL_COLOR_ATTACHMENT0 + static_cast<std::uint32_t>(i));
  }
  if (depth) {
    // A format that packs depth and stencil together has to be attached to the combined point, or
    // the stencil part would not be available to the pass.
    const bool with_stencil = resolve(*depth).params.format == TextureFormat::Depth24Stencil8;
    attach_to_framebuffer(*depth, with_stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT);
  }
  // A new framebuffer draws to colour attachment 0 by default, so the list is needed just for two
  // or more colours. The setting belongs to the bound framebuffer, so it must be made before the
  // resolve loop binds others.
  if (colors.size() > 1) {
    std::vector<GLenum> buffers;
    for (std::size_t i = 0; i < colors.size(); ++i) buffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  }

  if (resolves) {
    pass.resolves.emplace();
    for (std::size_t j = 0; j < resolves->size(); ++j) {
      const TextureId texture = (*resolves)[j];
      const ResolvedTexture resolved = resolve(texture);
      // A resolve texture receives the averaged samples, so it has to be single-sampled itself.
      if (resolved.renderbuffer || resolved.params.sample_count > 1) {
        fatal("a resolve texture must not be multisampled");
      }
      GLuint framebuffer = 0;
      glGenFramebuffers(1, &framebuffer);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(j);
      glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, resolved.name, 0);
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == 0) fatal("assertion failed: fb_status != 0");
      glDrawBuffers(1, &attachment);
      pass.resolves->emplace_back(framebuffer, texture);
    }
  }

  // The loops above leave an offscreen framebuffer bound; later drawing must not land in it by
  // accident.
  glBindFramebuffer(GL_FRAMEBUFFER, window_framebuffer_);
  pass.color_textures.assign(colors.begin(), colors.end());
  pass.depth_texture = depth;
  return passes_.insert(std::move(pass));
}

// The span views the list inside the pass record, so it must not be used after delete_render_pass.
std::span<const TextureId> GlContext::render_pass_color_attachments(RenderPassId pass) {
  return pass_record(pass).color_textures;
}

// Deleting a pass also deletes its colour and depth textures, so the caller must not go on using
// them.
void GlContext::delete_render_pass(RenderPassId pass) {
  // Copied rather than referenced, because the erase on the next line destroys the stored record
  // while its names are still needed.
  const RenderPassInternal record = pass_record(pass);
  passes_.records.erase(pass);
  glDeleteFramebuffers(1, &record.gl_fb);
  for (const TextureId texture : record.color_textures) delete_texture(texture);
  if (record.depth_texture) delete_texture(*record.depth_texture);
}

// The first colour attachment gives the size, or the depth texture when there is no colour. The
// unchecked dereference relies on new_render_pass_mrt refusing a pass with neither.
TextureSize GlContext::pass_target_size(const RenderPassInternal& pass) {
  const TextureId target = pass.color_textures.empty() ? *pass.depth_texture : pass.color_textures.front();
  const TextureParams params = resolve(target).params;
  return {params.width, params.height};
}

// Binds the pass's framebuffer, or the window's when no pass is given, then sets viewport and
// scissor and clears if asked. The target height has to be known before the scissor can be
// flipped.
void GlContext::begin_pass(std::optional<RenderPassId> pass, std::optional<Rect> viewport,
                           std::optional<Rect> scissor, const PassAction& action) {
  // Remembered so that end_render_pass knows which pass to resolve.
  cache_.cur_pass = pass;
  std::uint32_t framebuffer = window_framebuffer_;
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (pass) {
    const RenderPassInternal& record = pass_record(*pass);
    framebuffer = record.gl_fb;
    const TextureSize size = pass_target_size(record);
    width = static_cast<std::int32_t>(size.width);
    height = static_cast<std::int32_t>(size.height);
  } else {
    const auto [screen_width, screen_height] = drawable_size_();
    width = static_cast<std::int32_t>(std::trunc(screen_width));
    height = static_cast<std::int32_t>(std::trunc(screen_height));
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);

  // The viewport is handed to GL unchanged, without the vertical flip given to the scissor below.
  const Rect view = viewport.value_or(Rect{0, 0, width, height});
  glViewport(view.x, view.y, view.w, view.h);
  // The scissor rectangle is given from the target's top edge; GL measures from the bottom. The
  // test is on, so that the pass's clear keeps to the rectangle too (foreign code may have turned
  // it off).
  if (scissor) {
    // On a target 600 high, a rectangle with y 10 and h 100 gets the GL y 600 - 100 - 10 = 490.
    glScissor(scissor->x, height - scissor->h - scissor->y, scissor->w, scissor->h);
  } else {
    // The test stays on, so without this the rectangle of an earlier pass would still cut off
    // drawing.
    glScissor(0, 0, width, height);
  }
  glEnable(GL_SCISSOR_TEST);

  if (action.kind == PassAction::Kind::Clear) clear(action.color, action.depth, action.stencil);
}

// A value that is absent leaves its buffer untouched, and with none given GL is not called.
// glClear ignores the viewport but keeps to the scissor rectangle.
void GlContext::clear(std::optional<Color> color, std::optional<float> depth, std::optional<std::int32_t> stencil) {
  GLbitfield bits = 0;
  if (color) {
    glClearColor(color->r, color->g, color->b, color->a);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if (depth) {
    glClearDepthf(*depth);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if (stencil) {
    glClearStencil(*stencil);
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  if (bits != 0) glClear(bits);
}

void GlContext::apply_viewport(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  glViewport(x, y, w, h);
}

// Takes GL coordinates measured from the bottom edge; unlike the scissor of begin_pass, y is not
// flipped here.
void GlContext::apply_scissor_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  glScissor(x, y, w, h);
}

// Resolves the pass begun last, if it was offscreen and has resolve textures, then returns to the
// window framebuffer. The exchange empties the current pass, so a second call does not repeat the
// resolve.
void GlContext::end_render_pass() {
  const std::optional<RenderPassId> pass = std::exchange(cache_.cur_pass, std::nullopt);
  if (pass) {
    const RenderPassInternal& record = pass_record(*pass);
    if (record.resolves) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, record.gl_fb);
      // A resolve without a colour attachment of the same position has nothing to read.
      const std::size_t count = std::min(record.resolves->size(), record.color_textures.size());
      for (std::size_t j = 0; j < count; ++j) {
        const auto& [framebuffer, texture] = (*record.resolves)[j];
        const TextureParams params = resolve(texture).params;
        const auto w = static_cast<GLint>(params.width);
        const auto h = static_cast<GLint>(params.height);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        // Picks the source attachment on the read framebuffer bound above; it has to change with
        // j, or each blit would copy the same colour.
        glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(j));
        // Source and destination rectangles are equal because a multisample blit cannot scale.
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      }
    }
  }
  // GL_FRAMEBUFFER sets both the read and the draw binding, so this undoes the separate ones made
  // for the blits.
  glBindFramebuffer(GL_FRAMEBUFFER, window_framebuffer_);
  cache_.clear_buffer_bindings();
}

// Goes further than end_render_pass, which clears the buffer bindings but not the texture
// bindings.
void GlContext::commit_frame() {
  cache_.clear_buffer_bindings();
  cache_.clear_texture_bindings();
}

}  // namespace tarnel::graphics::gl
