/*
 * Turns path, stroke and glyph calls into vertex lists for the renderer, and replays recordings of
 * earlier draws when their keys match. Path points are transformed as they are appended; a fill or
 * stroke then flattens them, expands them in the shared path cache and hands over the vertices.
 * Cached draws follow a fixed order: fill the key, try a replay, and on a miss draw while the
 * renderer records, then close the recording. Paint, scissor, transform and text settings come
 * from the top of a state stack that each frame resets.
 */
#include "quenna/context.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "kestrin_common/fatal.h"

namespace quenna::context {

using errors::Result;

namespace {

// A path of more commands is drawn afresh every frame: its key would cost about what drawing it
// does, and its recording would hardly fit the one batch a kept draw must fit.
constexpr std::size_t max_kept_commands = 65536;
// Fills are expanded with this join and miter limit; only the fringe uses them.
constexpr float fill_miter_limit = 2.4f;
// Applied after the transform's scale: a stroke width of 50 at scale 10 is 500 and gets drawn at
// 200.
constexpr float max_stroke_width = 200.0f;

void multiply_alpha(Paint& paint, float factor) {
  paint.inner_color.a *= factor;
  paint.outer_color.a *= factor;
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

void push_point(std::vector<std::uint32_t>& key, math::Point p) {
  key.push_back(bits(p.x));
  key.push_back(bits(p.y));
}

void push_transform(std::vector<std::uint32_t>& key, const math::Transform& t) {
  for (int i = 0; i < 6; ++i) key.push_back(bits(t[i]));
}

void push_size(std::vector<std::uint32_t>& key, std::uint64_t v) {
  key.push_back(std::uint32_t(v));
  key.push_back(std::uint32_t(v >> 32));
}

// The length seeds the hash and an odd last word is mixed in by itself. Two keys with one hash do
// no harm, since a lookup also compares the whole keys.
std::uint64_t hash_words(std::span<const std::uint32_t> words) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ words.size();
  std::size_t i = 0;
  for (; i + 2 <= words.size(); i += 2) {
    h = (h ^ (std::uint64_t{words[i]} | std::uint64_t{words[i + 1]} << 32)) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  if (i < words.size()) h = (h ^ words[i]) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

}  // namespace

// Tries the entry after the last one used first, which hits at once when a frame repeats the draws
// of the one before in the same order. Otherwise it probes the table linearly from a slot taken
// from the hash. Slots hold position + 1, so 0 means free and ends the search.
std::optional<std::size_t> DrawCache::find() const {
  const auto matches = [&](std::size_t i) { return kept_[i].hash == hash_ && kept_[i].key == key_; };
  if (next_ < kept_.size() && matches(next_)) return next_;
  if (index_.empty()) return std::nullopt;
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = std::size_t(hash_ >> 20) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t entry = index_[slot];
    if (entry == 0) return std::nullopt;
    if (matches(entry - 1)) return entry - 1;
  }
}

// The size is a power of two, so a mask can replace the modulo, and it leaves over half of the
// slots free, so probing always meets a free one. With 31 entries 64 slots are enough; with 32 the
// table doubles to 128.
void DrawCache::rebuild_index() {
  std::size_t size = 64;
  while (size < kept_.size() * 2 + 2) size *= 2;
  index_.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    std::size_t slot = std::size_t(kept_[i].hash >> 20) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = std::uint32_t(i + 1);
  }
}

// The key must be complete before this call and stay unchanged until `keep`, which uses the same
// key and hash. True means the draw is done. False means a recording has begun, and the caller
// must draw and then call `keep`. On an error no recording has been started.
Result<bool> DrawCache::replay_or_record(renderer::Renderer& renderer) {
  hash_ = hash_words(key_);
  if (const std::optional<std::size_t> found = find()) {
    Kept& kept = kept_[*found];
    auto replayed = renderer.replay(*kept.recording);
    if (!replayed) return std::unexpected(std::move(replayed.error()));
    // A recording the renderer declines to replay is not an error: control falls through to a
    // fresh recording.
    if (*replayed) {
      kept.used = frame_;
      next_ = *found + 1;
      replays_ += 1;
      return true;
    }
  }
  renderer.begin_recording();
  return false;
}

// Ends the recording before looking at `drawn`, so callers have to come here after a failed draw
// too; otherwise the renderer would go on recording. A failed draw or a null recording leaves the
// cache as it was.
void DrawCache::keep(renderer::Renderer& renderer, bool drawn) {
  std::unique_ptr<renderer::DrawRecording> recording = renderer.end_recording();
  if (!drawn || !recording) return;
  const std::size_t bytes = recording->bytes() + key_.size() * sizeof(std::uint32_t);
  // Over budget, the whole cache is emptied instead of single entries being dropped. This has to
  // come before the lookup, whose position would not survive the clearing.
  if (bytes_ + bytes > max_bytes) clear();
  // The same key kept before (its recording could not be replayed) is replaced.
  const std::optional<std::size_t> found = find();
  const std::size_t i = found ? *found : kept_.size();
  if (!found) {
    kept_.emplace_back();
    if ((kept_.size() + 1) * 2 > index_.size()) {
      rebuild_index();
    } else {
      const std::size_t mask = index_.size() - 1;
      std::size_t slot = std::size_t(hash_ >> 20) & mask;
      while (index_[slot] != 0) slot = (slot + 1) & mask;
      index_[slot] = std::uint32_t(i + 1);
    }
  }
  Kept& slot = kept_[i];
  // A replaced entry's old size is taken out before the new one is added: 900 bytes replaced by
  // 700 lower the total by 200.
  bytes_ -= slot.bytes;
  slot.hash = hash_;
  slot.key.assign(key_.begin(), key_.end());
  slot.recording = std::move(recording);
  slot.used = frame_;
  slot.bytes = bytes;
  bytes_ += bytes;
  next_ = i + 1;
}

// Looks for stale entries once every `unused_frames` frames. If that were 60, the sweep at frame
// 120 would drop an entry last used at frame 59 and keep one used at frame 60.
void DrawCache::next_frame() {
  frame_ += 1;
  next_ = 0;
  if (frame_ % unused_frames != 0) return;
  const std::size_t before = kept_.size();
  std::erase_if(kept_, [&](const Kept& kept) {
    const bool stale = kept.used + unused_frames < frame_;
    if (stale) bytes_ -= kept.bytes;
    return stale;
  });
  // Erasing shifts the entries behind the gap, so the positions stored in the table no longer
  // hold.
  if (kept_.size() != before) rebuild_index();
}

void DrawCache::clear() {
  kept_.clear();
  index_.clear();
  next_ = 0;
  bytes_ = 0;
}

// One state is pushed at once, so that settings can be made before the first frame begins.
Context::Context(fonts::Fonts fonts) : fonts_(std::move(fonts)) { states_.push_back(State{}); }

Result<Context> Context::create(renderer::Renderer& renderer) {
  auto fonts = fonts::Fonts::create(renderer);
  if (!fonts) return std::unexpected(std::move(fonts.error()));
  return Context(std::move(*fonts));
}

// A failed clear returns before anything is reset. Tolerances and fringe shrink as the pixel ratio
// grows: at ratio 2 they are 0.125, 0.005 and 0.5, the fringe being one device pixel. Saves left
// open by the previous frame are discarded, while the current path is kept.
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
  draw_cache_.next_frame();
  return {};
}

void Context::save() {
  if (states_.empty()) return;
  states_.push_back(states_.back());
}

void Context::restore() {
  // The bottom state is never popped, so surplus restores do nothing.
  if (states_.size() > 1) states_.pop_back();
}

// The reference points into the state stack, so a save, a restore or a new frame can invalidate
// it.
const State& Context::state() const {
  if (states_.empty()) kestrin_common::fatal("the vector context has no drawing state");
  return states_.back();
}

State& Context::state_mut() {
  if (states_.empty()) kestrin_common::fatal("the vector context has no drawing state");
  return states_.back();
}

// `t` is the left factor of the product, the same order in which paints and scissors are combined
// with the current transform.
void Context::transform(const math::Transform& t) {
  State& state = state_mut();
  math::Transform product = t;
  product *= state.xform;
  state.xform = product;
}

// The paint is tied to the transform in force now; later transform changes move new path points
// but not this paint.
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

// Points are transformed here, so a later transform change affects only the commands after it and
// one path can mix transforms. `last_point_` keeps the untransformed point, and a close or a
// solidity command leaves it alone.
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

// Starts a key afresh, so it must run before anything else is pushed. The kinds are 1 for a
// non-zero fill, 2 for an even-odd fill, 3 for a stroke and 4 for glyphs. Floats go in as bits: 0
// and -0 differ, which costs a redraw at worst. Callers pass a paint that already has the state's
// alpha multiplied in.
void Context::begin_key(std::uint32_t kind, const Paint& paint) {
  std::vector<std::uint32_t>& key = draw_cache_.key();
  key.clear();
  const State& state = this->state();
  key.push_back(kind | std::uint32_t{state.shape_antialias} << 8);
  push_transform(key, paint.xform);
  for (const float f : {paint.extent[0], paint.extent[1], paint.radius, paint.feather}) key.push_back(bits(f));
  for (const Color& c : {paint.inner_color, paint.outer_color}) {
    for (const float f : {c.r, c.g, c.b, c.a}) key.push_back(bits(f));
  }
  // The flag tells an image whose id is 0 from no image.
  key.push_back(paint.image.has_value());
  push_size(key, paint.image.value_or(0));
  const CompositeOperationState& composite = state.composite;
  key.push_back(std::uint32_t(composite.src_rgb) | std::uint32_t(composite.dst_rgb) << 8 |
                std::uint32_t(composite.src_alpha) << 16 | std::uint32_t(composite.dst_alpha) << 24);
  push_transform(key, state.scissor.xform);
  key.push_back(bits(state.scissor.extent[0]));
  key.push_back(bits(state.scissor.extent[1]));
  for (const float f : {fringe_width_, tess_tol_, dist_tol_, device_pixel_ratio_}) key.push_back(bits(f));
}

void Context::key_commands() {
  std::vector<std::uint32_t>& key = draw_cache_.key();
  for (const Command& command : commands_) {
    key.push_back(std::uint32_t(command.kind) | std::uint32_t(command.solidity) << 8);
    switch (command.kind) {
      case Command::Kind::MoveTo:
      case Command::Kind::LineTo: push_point(key, command.p0); break;
      case Command::Kind::BezierTo:
        push_point(key, command.p0);
        push_point(key, command.p1);
        push_point(key, command.p2);
        break;
      case Command::Kind::Close:
      case Command::Kind::Solidity: break;
    }
  }
}

Result<> Context::fill(renderer::Renderer& renderer, FillRule rule) {
  const State& state = this->state();
  // Paints with an image and very long paths bypass the cache and are drawn directly.
  if (!draw_cache_enabled_ || state.fill.image || commands_.size() > max_kept_commands) return fill_now(renderer, rule);
  Paint paint = state.fill;
  multiply_alpha(paint, state.alpha);
  begin_key(rule == FillRule::EvenOdd ? 2 : 1, paint);
  key_commands();
  const Result<bool> replayed = draw_cache_.replay_or_record(renderer);
  if (!replayed) return std::unexpected(replayed.error());
  if (*replayed) return {};
  Result<> drawn = fill_now(renderer, rule);
  draw_cache_.keep(renderer, drawn.has_value());
  return drawn;
}

// Starts again from the state's paint, so alpha is applied once here even though `fill` multiplied
// its own copy for the key. Flattening must come first, as the expansion works on its points.
// Without antialiasing `w` is 0 and no fringe is built.
Result<> Context::fill_now(renderer::Renderer& renderer, FillRule rule) {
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
  // NaN is caught first because clamp would let it through; it then counts as a width of 0.
  width = std::isnan(width) ? 0.0f : std::clamp(width, 0.0f, max_stroke_width);
  Paint paint = state.stroke;
  // Thinner than a pixel: drawn one pixel wide with its coverage reduced. Without antialiasing
  // that is a device pixel whatever the fringe (half a device pixel at ratio 2): a narrower aliased
  // stroke would miss the pixel centres and vanish.
  const float thinnest = state.shape_antialias ? fringe_width_ : 1.0f;
  if (width < thinnest) {
    // The factor is squared, so thin lines fade faster than their width: with a fringe of 1, a
    // width of 0.5 is drawn 1 wide at a quarter of its alpha.
    const float k = std::clamp(width / thinnest, 0.0f, 1.0f);
    multiply_alpha(paint, k * k);
    width = thinnest;
  }
  multiply_alpha(paint, state.alpha);
  // Dashes are cut along the flattened paths in device space, their lengths scaled as the width
  // is; a dot of a sub-path without length faces the user space's x axis.
  device_dashes_.clear();
  for (const float d : state.dash_pattern) device_dashes_.push_back(d * scale);
  const float dash_offset = state.dash_offset * scale;
  const math::Transform& m = state.xform;
  const float x_axis = std::hypot(m[0], m[1]);
  // A transform that squashes the x axis to nothing leaves no direction to normalise, so dots then
  // face along device x.
  const math::Point dot = x_axis > 0 ? math::Point{m[0] / x_axis, m[1] / x_axis} : math::Point{1, 0};
  if (!draw_cache_enabled_ || paint.image || commands_.size() > max_kept_commands) {
    return stroke_now(renderer, paint, width, dash_offset, dot);
  }
  begin_key(3, paint);
  std::vector<std::uint32_t>& key = draw_cache_.key();
  // The width goes in as it will be drawn, after scaling and limits, so different settings that
  // end in the same stroke geometry can share this part of the key.
  key.push_back(bits(width));
  key.push_back(bits(state.miter_limit));
  key.push_back(std::uint32_t(state.line_cap) | std::uint32_t(state.line_join) << 8);
  push_point(key, dot);
  key.push_back(bits(dash_offset));
  // The count goes before the lengths, so that dash lengths cannot be read as the commands that
  // follow them.
  key.push_back(std::uint32_t(device_dashes_.size()));
  for (const float d : device_dashes_) key.push_back(bits(d));
  key_commands();
  const Result<bool> replayed = draw_cache_.replay_or_record(renderer);
  if (!replayed) return std::unexpected(replayed.error());
  if (*replayed) return {};
  Result<> drawn = stroke_now(renderer, paint, width, dash_offset, dot);
  draw_cache_.keep(renderer, drawn.has_value());
  return drawn;
}

// Expects `device_dashes_` filled and the alpha already in `paint`, both of which `stroke` does.
Result<> Context::stroke_now(renderer::Renderer& renderer, const Paint& paint, float width, float dash_offset,
                             math::Point dot) {
  const State& state = this->state();
  // A dashed stroke's points keep the order they are drawn in: its dashes start where each
  // sub-path does.
  cache_.flatten_paths(commands_, dist_tol_, tess_tol_, device_dashes_.empty());
  // Caps decide how many dashes fit: at 12 vertices for a pair the vertex limit allows 250,000
  // dashes, at 60 only 50,000. A pattern needing more is drawn solid.
  const std::size_t max_dashes =
      std::min(cache::PathCache::dash_limit,
               cache::PathCache::dash_vertex_limit / cache::PathCache::cap_vertices(state.line_cap, width * 0.5f, tess_tol_));
  // Must run between flattening and expansion: it replaces the flattened paths with dashes and
  // dots, which the expansion then gives joins and caps.
  cache_.prepare_stroke(device_dashes_, dash_offset, dot, dist_tol_, max_dashes);
  const float aa = state.shape_antialias ? fringe_width_ : 0.0f;
  cache_.expand_stroke(state.line_cap, state.line_join, width * 0.5f, aa, state.miter_limit, tess_tol_);
  return renderer.stroke(paint, state.composite, state.scissor, fringe_width_, width, cache_.paths(),
                         cache_.vertices());
}

// The scissor is stored as a transform to its centre plus half extents: x 10, y 20, width 100,
// height 50 become centre (60, 45) and extents 50 and 25. Negative sizes count as 0.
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
  // A negative extent means that no scissor is set. An empty scissor has extent 0, so it stays
  // distinct and goes on being intersected.
  if (state.scissor.extent[0] < 0.0f) {
    set(x, y, w, h);
    return;
  }
  // The current scissor in the current transform's space; a rotated one becomes its bounding box.
  math::Transform m = state.scissor.xform;
  m *= state.xform.inverse();
  const float ex = state.scissor.extent[0];
  const float ey = state.scissor.extent[1];
  // Half extents of the box around the turned scissor: a quarter turn of extents 50 and 25 gives
  // 25 and 50.
  const float tex = ex * std::abs(m[0]) + ey * std::abs(m[2]);
  const float tey = ex * std::abs(m[1]) + ey * std::abs(m[3]);
  const float ax = m[4] - tex;
  const float ay = m[5] - tey;
  // Overlap of the two boxes: a scissor from 0 to 100 met by one from 80 to 130 leaves 80 to 100.
  // If they are disjoint, the maximum falls below the minimum and the size becomes 0.
  const float minx = std::max(ax, x);
  const float miny = std::max(ay, y);
  const float maxx = std::min(ax + tex * 2.0f, x + w);
  const float maxy = std::min(ay + tey * 2.0f, y + h);
  set(minx, miny, std::max(0.0f, maxx - minx), std::max(0.0f, maxy - miny));
}

Result<> Context::draw_glyphs_by_id(renderer::Renderer& renderer, std::span<const GlyphPosition> glyphs) {
  const State& state = this->state();
  Paint paint = state.fill;
  paint.image = fonts_.atlas_image();
  paint.ramp.reset();  // glyphs take their colour from the paint's inner colour
  multiply_alpha(paint, state.alpha);
  if (!draw_cache_enabled_) {
    scaled_glyphs_.assign(glyphs.begin(), glyphs.end());
    return draw_glyphs_now(renderer, paint);
  }
  // The atlas generation stands for where the run's glyphs sit in the atlas.
  begin_key(4, paint);
  std::vector<std::uint32_t>& key = draw_cache_.key();
  push_size(key, state.font_id);
  key.push_back(bits(state.font_size));
  key.push_back(state.font_hinting ? 1 : 0);
  // Glyph positions are still untransformed in the key, unlike path points, so the transform has
  // to be part of it.
  push_transform(key, state.xform);
  push_size(key, fonts_.generation());
  for (const GlyphPosition& g : glyphs) {
    key.push_back(bits(g.x));
    key.push_back(bits(g.y));
    key.push_back(g.id);
  }
  const Result<bool> replayed = draw_cache_.replay_or_record(renderer);
  if (!replayed) return std::unexpected(replayed.error());
  if (*replayed) return {};
  // Drawing scales these positions in place, so they must be copied afresh for each draw.
  scaled_glyphs_.assign(glyphs.begin(), glyphs.end());
  Result<> drawn = draw_glyphs_now(renderer, paint);
  draw_cache_.keep(renderer, drawn.has_value());
  return drawn;
}

Result<> Context::draw_glyphs_now(renderer::Renderer& renderer, const Paint& paint) {
  const State& state = this->state();
  // The scale is rounded up to a hundredth, so nearby scales share one glyph size: 1.231 and 1.239
  // both become 1.24, which is 2.48 at pixel ratio 2.
  const float s = device_pixel_ratio_ * std::ceil(state.xform.average_scale() / 0.01f) * 0.01f;
  const float inv_s = 1.0f / s;
  // Under a transform that neither turns nor skews, each glyph is placed at its own device
  // position, so that its bitmap lands on whole pixels wherever the run's origin lies and its
  // fraction picks the subpixel step; a bitmap drawn between pixels would be sampled blurred.
  // Other transforms carry the bitmaps laid out in the run's own space.
  const math::Transform& m = state.xform;
  const bool axis_aligned = m[1] == 0 && m[2] == 0 && m[0] > 0 && m[3] > 0;
  const float inv_dpr = 1.0f / device_pixel_ratio_;
  for (GlyphPosition& g : scaled_glyphs_) {
    if (axis_aligned) {
      const math::Point d = m.apply({g.x, g.y});
      g.x = d.x * device_pixel_ratio_;
      g.y = d.y * device_pixel_ratio_;
    } else {
      g.x *= s;
      g.y *= s;
    }
  }

  // A run is drawn in pieces when the atlas fills up in its middle (see Fonts::layout_glyphs_by_id).
  std::size_t start = 0;
  // The body runs at least once, even for an empty run. Each piece is drawn before the next layout
  // call, which reuses `glyph_rects_`.
  do {
    auto consumed = fonts_.layout_glyphs_by_id(renderer, state.font_id, std::span(scaled_glyphs_).subspan(start),
                                               state.font_size * s, glyph_rects_, state.font_hinting,
                                               fonts::contrast_class(paint.inner_color.r, paint.inner_color.g,
                                                                     paint.inner_color.b));
    if (!consumed) return std::unexpected(std::move(consumed.error()));
    start += *consumed;

    std::vector<cache::Vertex>& vertices = cache_.vertices_mut();
    vertices.clear();
    const auto corner = [&](float x, float y, float u, float v) {
      // Undoes the scaling done before layout: axis-aligned corners already went through the
      // transform and need only the pixel ratio removed, while the others return to the run's
      // space and are transformed here.
      const math::Point p = axis_aligned ? math::Point{x * inv_dpr, y * inv_dpr} : m.apply({x * inv_s, y * inv_s});
      vertices.push_back({p.x, p.y, u, v});
    };
    // Each glyph becomes two triangles, six vertices in all, which share the diagonal from (x0,
    // y0) to (x1, y1) and wind the same way.
    for (const fonts::GlyphRect& r : glyph_rects_) {
      corner(r.x0, r.y0, r.s0, r.t0);
      corner(r.x1, r.y1, r.s1, r.t1);
      corner(r.x1, r.y0, r.s1, r.t0);
      corner(r.x0, r.y0, r.s0, r.t0);
      corner(r.x0, r.y1, r.s0, r.t1);
      corner(r.x1, r.y1, r.s1, r.t1);
    }
    // A failure ends the run here, with the pieces before it already handed to the renderer.
    if (auto drawn = renderer.triangles(paint, state.composite, state.scissor, vertices); !drawn) return drawn;
  } while (start < scaled_glyphs_.size());
  return {};
}

}  // namespace quenna::context
