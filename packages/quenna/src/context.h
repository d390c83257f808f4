#pragma once

// The immediate-mode vector drawing context: a stack of drawing states, a path built from
// commands, fill and stroke of that path, scissoring, paints and glyph runs drawn from the glyph
// atlas. Each fill, stroke or glyph run becomes vertex lists handed, with its paint and blend state,
// to the renderer passed to the call. Everything runs on the window thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quenna/cache.h"
#include "quenna/command.h"
#include "quenna/errors.h"
#include "quenna/fonts.h"
#include "quenna/math.h"
#include "quenna/paint.h"
#include "quenna/renderer.h"

namespace quenna::context {

struct State {
  Paint fill = Paint::color({1, 1, 1, 1});
  Paint stroke = Paint::color({0, 0, 0, 1});
  CompositeOperationState composite;
  bool shape_antialias = true;
  float stroke_width = 1;
  float miter_limit = 10;
  LineJoin line_join = LineJoin::Miter;
  LineCap line_cap = LineCap::Butt;
  float alpha = 1;
  math::Transform xform;
  Scissor scissor;
  float font_size = 16;
  std::size_t font_id = 0;
  bool font_hinting = false;  // glyphs fitted to the pixel grid vertically
  // Strokes are dashed by these lengths in user space, alternately on and off (an even number;
  // empty: solid), starting `dash_offset` into the pattern.
  std::vector<float> dash_pattern;
  float dash_offset = 0;

  friend bool operator==(const State&, const State&) = default;
};

// A glyph to draw: position in user space and glyph id.
using GlyphPosition = fonts::PositionedGlyph;

// Draws kept across frames. A fill, stroke or glyph run is keyed by everything its recording
// depends on (its device-space commands or glyphs, paint, scissor, blend state, tolerances and,
// for glyphs, the atlas generation); when a back end that keeps recordings sees the same key again,
// the kept recording is replayed instead of flattening, tessellating or laying glyphs out anew.
// Image fills are not kept (the texture behind an id can change). A kept draw not used for
// `unused_frames` frames is dropped, and all are dropped when they hold more than `max_bytes`.
class DrawCache {
 public:
  static constexpr std::uint64_t unused_frames = 8;
  static constexpr std::size_t max_bytes = std::size_t{64} << 20;

  // The key being built for the next draw.
  [[nodiscard]] std::vector<std::uint32_t>& key() { return key_; }
  // Replays what was kept under the key and answers true; otherwise starts the renderer recording
  // and answers false: the caller draws and then calls `keep`.
  errors::Result<bool> replay_or_record(renderer::Renderer& renderer);
  // Ends the recording and keeps it under the key when the draw succeeded.
  void keep(renderer::Renderer& renderer, bool drawn);
  // Counts a frame and drops what has not been used for a while.
  void next_frame();
  void clear();

  [[nodiscard]] std::size_t size() const { return kept_.size(); }
  [[nodiscard]] std::uint64_t replays() const { return replays_; }

 private:
  struct Kept {
    std::uint64_t hash = 0;
    std::vector<std::uint32_t> key;
    std::unique_ptr<renderer::DrawRecording> recording;
    std::uint64_t used = 0;
    std::size_t bytes = 0;
  };
  // The kept draw of the key in key_ (whose hash is hash_), or none.
  [[nodiscard]] std::optional<std::size_t> find() const;
  void rebuild_index();

  // In the order they were first drawn, which is the order a steady frame draws them again: the
  // draw after the last one found is tried before the index.
  std::vector<Kept> kept_;
  // Open addressing over kept_: entry + 1, 0 for an empty slot; a power of two, at most half full.
  std::vector<std::uint32_t> index_;
  std::size_t next_ = 0;
  std::vector<std::uint32_t> key_;
  std::uint64_t hash_ = 0;  // of key_, from replay_or_record
  std::uint64_t frame_ = 0;
  std::uint64_t replays_ = 0;
  std::size_t bytes_ = 0;
};

class Context {
 public:
  // Builds the font store (whose atlas texture the renderer creates), an empty path and one
  // default state.
  [[nodiscard]] static errors::Result<Context> create(renderer::Renderer& renderer);

  // Clears with the colour when one is given; takes the tolerances from the renderer's device pixel
  // ratio; resets the state stack to one default state.
  errors::Result<> begin_frame(renderer::Renderer& renderer, std::optional<Color> clear_color);

  void save();
  void restore();
  [[nodiscard]] const State& state() const;
  [[nodiscard]] State& state_mut();
  [[nodiscard]] std::size_t state_count() const { return states_.size(); }

  // The top state's transform becomes t followed by the old transform.
  void transform(const math::Transform& t);
  void global_alpha(float alpha) { state_mut().alpha = alpha; }
  void stroke_width(float width) { state_mut().stroke_width = width; }
  void miter_limit(float limit) { state_mut().miter_limit = limit; }
  void line_cap(LineCap cap) { state_mut().line_cap = cap; }
  void line_join(LineJoin join) { state_mut().line_join = join; }
  void shape_antialias(bool enabled) { state_mut().shape_antialias = enabled; }
  void fontid(std::size_t font_id) { state_mut().font_id = font_id; }
  void font_size(float size) { state_mut().font_size = size; }
  void font_hinting(bool hinted) { state_mut().font_hinting = hinted; }
  void line_dash(std::span<const float> pattern, float offset) {
    State& state = state_mut();
    state.dash_pattern.assign(pattern.begin(), pattern.end());
    state.dash_offset = offset;
  }
  // The paint's transform is composed with the state's before it replaces the fill or stroke paint.
  void set_fill_paint(Paint paint);
  void set_stroke_paint(Paint paint);

  void begin_path();
  // Appends the command with its points mapped through the top state's transform.
  void append_command(const Command& command);
  void close_path() { append_command(Command::close()); }
  // The untransformed end point of the last MoveTo, LineTo or BezierTo.
  [[nodiscard]] math::Point last_command_point() const { return last_point_; }

  errors::Result<> fill(renderer::Renderer& renderer, FillRule rule = FillRule::NonZero);
  errors::Result<> stroke(renderer::Renderer& renderer);
  // Intersects the top state's scissor with the rectangle (in the current transform's space).
  void intersect_scissor(float x, float y, float w, float h);
  // Draws positioned glyphs of the state's font at its font size with the fill paint.
  errors::Result<> draw_glyphs_by_id(renderer::Renderer& renderer, std::span<const GlyphPosition> glyphs);

  // Whether draws are kept across frames (on by default; see DrawCache).
  void set_draw_cache(bool enabled) {
    draw_cache_enabled_ = enabled;
    if (!enabled) draw_cache_.clear();
  }
  [[nodiscard]] const DrawCache& draw_cache() const { return draw_cache_; }

  [[nodiscard]] fonts::Fonts& fonts() { return fonts_; }
  [[nodiscard]] const cache::PathCache& cache() const { return cache_; }
  [[nodiscard]] std::span<const Command> commands() const { return commands_; }
  [[nodiscard]] float tess_tol() const { return tess_tol_; }
  [[nodiscard]] float dist_tol() const { return dist_tol_; }
  [[nodiscard]] float fringe_width() const { return fringe_width_; }
  [[nodiscard]] float device_pixel_ratio() const { return device_pixel_ratio_; }

 private:
  explicit Context(fonts::Fonts fonts);
  // The start of a draw's key: what every draw depends on.
  void begin_key(std::uint32_t kind, const Paint& paint);
  void key_commands();
  errors::Result<> fill_now(renderer::Renderer& renderer, FillRule rule);
  // The stroke of the path with the paint, width, dash offset and dot direction in device space
  // and the dashes in device_dashes_.
  errors::Result<> stroke_now(renderer::Renderer& renderer, const Paint& paint, float width, float dash_offset,
                              math::Point dot);
  errors::Result<> draw_glyphs_now(renderer::Renderer& renderer, const Paint& paint);

  std::vector<Command> commands_;
  math::Point last_point_;
  std::vector<State> states_;
  cache::PathCache cache_;
  float tess_tol_ = 0;
  float dist_tol_ = 0;
  float fringe_width_ = 0;
  float device_pixel_ratio_ = 0;
  fonts::Fonts fonts_;
  std::vector<GlyphPosition> scaled_glyphs_;
  std::vector<float> device_dashes_;  // the dash pattern of a stroke in device pixels
  std::vector<fonts::GlyphRect> glyph_rects_;
  DrawCache draw_cache_;
  bool draw_cache_enabled_ = true;
};

}  // namespace quenna::context
