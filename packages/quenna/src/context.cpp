#include "quenna/context.h"

#include <algorithm>
#include <cmath>

#include "kestrin_common/fatal.h"

namespace quenna::context {

using errors::Result;

namespace {

// Fills are expanded with this join and miter limit; only the fringe uses them.
constexpr float fill_miter_limit = 2.4f;
constexpr float max_stroke_width = 200.0f;

void multiply_alpha(Paint& paint, float factor) {
  paint.inner_color.a *= factor;
  paint.outer_color.a *= factor;
}

}  // namespace

Context::Context(fonts::Fonts fonts) : fonts_(std::move(fonts)) { states_.push_back(State{}); }

Result<Context> Context::create(renderer::Renderer& renderer) {
  auto fonts = fonts::Fonts::create(renderer);
  if (!fonts) return std::unexpected(std::move(fonts.error()));
  return Context(std::move(*fonts));
}

Result<> Context::begin_frame(renderer::Renderer& renderer, std::optional<Color> clear_color) {
  if (clear_color) {
    if (auto cleared = renderer.clear_screen(*clear_color); !cleared) return cleared;
  }
  const float dpr = renderer.device_pixel_ratio();
  tess_tol_ = 0.25f / dpr;
  dist_tol_ = 0.01f / dpr;
  fringe_width_ = 1.0f / dpr;
  device_pixel_ratio_ = dpr;
  states_.clear();
  states_.push_back(State{});
  return {};
}

void Context::save() {
  if (states_.empty()) return;
  states_.push_back(states_.back());
}

void Context::restore() {
  if (states_.size() > 1) states_.pop_back();
}

const State& Context::state() const {
  if (states_.empty()) kestrin_common::fatal("the vector context has no drawing state");
  return states_.back();
}

State& Context::state_mut() {
  if (states_.empty()) kestrin_common::fatal("the vector context has no drawing state");
  return states_.back();
}

void Context::transform(const math::Transform& t) {
  State& state = state_mut();
  math::Transform product = t;
  product *= state.xform;
  state.xform = product;
}

void Context::set_fill_paint(Paint paint) {
  State& state = state_mut();
  paint.xform *= state.xform;
  state.fill = paint;
}

void Context::set_stroke_paint(Paint paint) {
  State& state = state_mut();
  paint.xform *= state.xform;
  state.stroke = paint;
}

void Context::begin_path() {
  commands_.clear();
  cache_.clear();
}

void Context::append_command(const Command& command) {
  const math::Transform& xform = state().xform;
  Command transformed = command;
  switch (command.kind) {
    case Command::Kind::MoveTo:
    case Command::Kind::LineTo:
      transformed.p0 = xform.apply(command.p0);
      last_point_ = command.p0;
      break;
    case Command::Kind::BezierTo:
      transformed.p0 = xform.apply(command.p0);
      transformed.p1 = xform.apply(command.p1);
      transformed.p2 = xform.apply(command.p2);
      last_point_ = command.p2;
      break;
    case Command::Kind::Close:
    case Command::Kind::Solidity:
      break;
  }
  commands_.push_back(transformed);
}

Result<> Context::fill(renderer::Renderer& renderer, FillRule rule) {
  const State& state = this->state();
  Paint paint = state.fill;
  cache_.flatten_paths(commands_, dist_tol_, tess_tol_);
  const float w = state.shape_antialias ? fringe_width_ : 0.0f;
  cache_.expand_fill(w, LineJoin::Miter, fill_miter_limit, fringe_width_);
  multiply_alpha(paint, state.alpha);
  return renderer.fill(paint, state.composite, state.scissor, fringe_width_, cache_.bounds(), cache_.paths(),
                       cache_.vertices(), rule);
}

Result<> Context::stroke(renderer::Renderer& renderer) {
  const State& state = this->state();
  const float scale = state.xform.average_scale();
  float width = state.stroke_width * scale;
  width = std::isnan(width) ? 0.0f : std::clamp(width, 0.0f, max_stroke_width);
  Paint paint = state.stroke;
  if (width < fringe_width_) {
    // Thinner than a pixel: drawn one fringe wide with its coverage reduced.
    const float k = std::clamp(width / fringe_width_, 0.0f, 1.0f);
    multiply_alpha(paint, k * k);
    width = fringe_width_;
  }
  multiply_alpha(paint, state.alpha);
  cache_.flatten_paths(commands_, dist_tol_, tess_tol_);
  const float aa = state.shape_antialias ? fringe_width_ : 0.0f;
  cache_.expand_stroke(state.line_cap, state.line_join, width * 0.5f, aa, state.miter_limit, tess_tol_);
  return renderer.stroke(paint, state.composite, state.scissor, fringe_width_, width, cache_.paths(),
                         cache_.vertices());
}

void Context::intersect_scissor(float x, float y, float w, float h) {
  State& state = state_mut();
  const auto set = [&](float sx, float sy, float sw, float sh) {
    sw = std::max(0.0f, sw);
    sh = std::max(0.0f, sh);
    math::Transform xform = math::Transform::translate(sx + sw * 0.5f, sy + sh * 0.5f);
    xform *= state.xform;
    state.scissor.xform = xform;
    state.scissor.extent = {sw * 0.5f, sh * 0.5f};
  };
  if (state.scissor.extent[0] < 0.0f) {
    set(x, y, w, h);
    return;
  }
  // The current scissor in the current transform's space; a rotated one becomes its bounding box.
  math::Transform m = state.scissor.xform;
  m *= state.xform.inverse();
  const float ex = state.scissor.extent[0];
  const float ey = state.scissor.extent[1];
  const float tex = ex * std::abs(m[0]) + ey * std::abs(m[2]);
  const float tey = ex * std::abs(m[1]) + ey * std::abs(m[3]);
  const float ax = m[4] - tex;
  const float ay = m[5] - tey;
  const float minx = std::max(ax, x);
  const float miny = std::max(ay, y);
  const float maxx = std::min(ax + tex * 2.0f, x + w);
  const float maxy = std::min(ay + tey * 2.0f, y + h);
  set(minx, miny, std::max(0.0f, maxx - minx), std::max(0.0f, maxy - miny));
}

Result<> Context::draw_glyphs_by_id(renderer::Renderer& renderer, std::span<const GlyphPosition> glyphs) {
  const State& state = this->state();
  const float s = device_pixel_ratio_ * std::ceil(state.xform.average_scale() / 0.01f) * 0.01f;
  const float inv_s = 1.0f / s;

  scaled_glyphs_.clear();
  for (const GlyphPosition& g : glyphs) scaled_glyphs_.push_back({g.x * s, g.y * s, g.id});

  Paint paint = state.fill;
  paint.image = fonts_.atlas_image();
  multiply_alpha(paint, state.alpha);

  // A run is drawn in pieces when the atlas fills up in its middle (see Fonts::layout_glyphs_by_id).
  std::size_t start = 0;
  do {
    auto consumed = fonts_.layout_glyphs_by_id(renderer, state.font_id, std::span(scaled_glyphs_).subspan(start),
                                               state.font_size * s, glyph_rects_);
    if (!consumed) return std::unexpected(std::move(consumed.error()));
    start += *consumed;

    std::vector<cache::Vertex>& vertices = cache_.vertices_mut();
    vertices.clear();
    const auto corner = [&](float x, float y, float u, float v) {
      const math::Point p = state.xform.apply({x * inv_s, y * inv_s});
      vertices.push_back({p.x, p.y, u, v});
    };
    for (const fonts::GlyphRect& r : glyph_rects_) {
      corner(r.x0, r.y0, r.s0, r.t0);
      corner(r.x1, r.y1, r.s1, r.t1);
      corner(r.x1, r.y0, r.s1, r.t0);
      corner(r.x0, r.y0, r.s0, r.t0);
      corner(r.x0, r.y1, r.s0, r.t1);
      corner(r.x1, r.y1, r.s1, r.t1);
    }
    if (auto drawn = renderer.triangles(paint, state.composite, state.scissor, vertices); !drawn) return drawn;
  } while (start < scaled_glyphs_.size());
  return {};
}

}  // namespace quenna::context
