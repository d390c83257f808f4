#pragma once

// The vector renderer's GPU back end on the window layer's rendering interface. During a frame it
// only records: every fill, stroke and triangle batch appends vertices, 16-bit indices, fragment
// uniforms and one call record to host-side lists. `flush` uploads the lists into one vertex
// buffer and one index buffer and replays the calls with the shader programs (one per paint kind) and a small
// cache of pipelines, using the stencil buffer for fills that are not convex.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "quenna/cache.h"
#include "quenna/errors.h"
#include "quenna/paint.h"
#include "quenna/renderer.h"
#include "quennor/blend.h"
#include "quennor/kept_frame_comparison.h"
#include "quennor/shader.h"
#include "tarnel/graphics/rendering_backend.h"
#include "tarnel/pixel_rect.h"

namespace quennor::nvgimpl {

// What the renderer asks of the window: its drawable size in physical pixels and its DPI scale.
struct WindowMetrics {
  std::function<std::pair<float, float>()> screen_size;
  std::function<float()> dpi_scale;
};

// The metrics of the window layer's window (`tarnel::window::screen_size` and `dpi_scale`).
[[nodiscard]] WindowMetrics window_metrics();

enum class CallKind : std::uint8_t { Fill = 0, ConvexFill = 1, Stroke = 2, Triangles = 3 };

// Pipeline variants: the three passes of a stencil fill, then convex fills, strokes and triangles,
// and the three passes of an even-odd stencil fill.
enum class PipelineVariant : std::uint8_t {
  FillStencil, FillFringe, FillCover, ConvexFill, Stroke, Triangles,
  EvenOddStencil, EvenOddFringe, EvenOddCover,
};

struct IndexRange {
  std::size_t offset = 0;
  std::size_t count = 0;
  friend constexpr bool operator==(const IndexRange&, const IndexRange&) = default;
};

// A vertex as the GPU reads it: position, coverage coordinates (u, v) and a premultiplied colour
// that multiplies the fragment. Paints of one colour carry it here, so that their uniforms do not
// depend on it and consecutive draws of different colours share one draw call; other paints
// carry white.
struct GpuVertex {
  float x = 0, y = 0, u = 0, v = 0;
  float r = 1, g = 1, b = 1, a = 1;
};

struct PathRange {
  std::size_t fill_offset = 0, fill_count = 0;
  std::size_t stroke_offset = 0, stroke_count = 0;
};

struct Call {
  std::optional<quenna::context::ImageId> image;
  std::size_t path_offset = 0, path_count = 0;
  std::size_t cover_first_vertex = 0, cover_vertex_count = 0;
  std::size_t uniform_offset = 0;
  // The gradients of a batched convex fill (none for other calls), drawn with the batch program.
  std::size_t gradient_offset = 0, gradient_count = 0;
  IndexRange fill;    // fill fans (all indices of a convex fill or a triangle batch)
  IndexRange strips;  // fringe or stroke strips
  IndexRange cover;   // the cover rectangle of a stencil fill
  quenna::context::CompositeOperationState composite;
  Blend blend;
  CallKind kind = CallKind::Fill;
  bool full_coverage = false;  // every vertex of a fill has (u, v) = (0.5, 1): it has no fringe
  quenna::context::FillRule fill_rule = quenna::context::FillRule::NonZero;  // of a stencil fill
};

struct TextureEntry {
  tarnel::graphics::TextureId texture;
  quenna::renderer::ImageFlags flags = 0;
  bool external = false;  // registered from a raw GL name: not ours to delete
  tarnel::graphics::TextureFormat format = tarnel::graphics::TextureFormat::Rgba8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What one flush did, as its log line reports it.
struct FlushStats {
  std::size_t calls = 0;
  std::size_t draws = 0;
  std::size_t vertices = 0;
  std::size_t indices = 0;
  std::size_t index_capacity = 0;
};

// What a kept frame did to its target (see `Renderer::begin_kept_frame`).
struct KeptFrame {
  // The whole target was drawn again.
  bool whole = false;
  // Where the target was cleared and drawn again; the rectangles do not overlap.
  std::vector<PixelRect> drawn;
  // Where the frame's draws lie, elsewhere the target is transparent; the boxes may overlap.
  std::vector<PixelRect> covered;
};

// What one recorded call draws, as kept frames compare it: a digest of everything it reads but
// its texture's content, and the pixels its triangles reach (not held to any target).
struct DrawContent {
  std::uint64_t digest = 0;
  PixelRect box;
  bool unbounded = false;  // its vertices reach beyond any target (or are not numbers)
};

class Renderer;

// What a run of draws appended to the lists, positions relative to where it began: its vertices,
// its indices (relative to its first vertex), its path ranges, and its calls with the uniforms each
// was added with. Replayed, it is added again as those draws would add it, joining the previous
// call as they would.
struct RecordedDraws final : quenna::renderer::DrawRecording {
  const Renderer* owner = nullptr;
  std::vector<GpuVertex> vertices;
  std::vector<std::uint16_t> indices;
  std::vector<PathRange> paths;
  std::vector<Call> calls;  // uniform_offset indexes `uniforms`; a call's uniforms end where the next call's begin
  std::vector<FragUniforms> uniforms;
  std::vector<DrawContent> contents;  // per call, when recorded in a kept frame
  [[nodiscard]] std::size_t bytes() const override;
};

class Renderer {
 public:
  // Creates the shader, the vertex and index buffers and the placeholder texture.
  [[nodiscard]] static quenna::errors::Result<Renderer> create(tarnel::graphics::RenderingBackend& backend,
                                                               WindowMetrics metrics);

  // Records one fill, stroke or triangle batch (flushing first when the batch would overflow).
  quenna::errors::Result<> fill(tarnel::graphics::RenderingBackend& backend, const quenna::context::Paint& paint,
                                const quenna::context::CompositeOperationState& composite,
                                const quenna::context::Scissor& scissor, float fringe,
                                const std::array<float, 4>& bounds, std::span<const quenna::cache::Path> paths,
                                std::span<const quenna::cache::Vertex> vertices,
                                quenna::context::FillRule rule = quenna::context::FillRule::NonZero);
  quenna::errors::Result<> stroke(tarnel::graphics::RenderingBackend& backend, const quenna::context::Paint& paint,
                                  const quenna::context::CompositeOperationState& composite,
                                  const quenna::context::Scissor& scissor, float fringe, float stroke_width,
                                  std::span<const quenna::cache::Path> paths,
                                  std::span<const quenna::cache::Vertex> vertices);
  quenna::errors::Result<> triangles(tarnel::graphics::RenderingBackend& backend, const quenna::context::Paint& paint,
                                     const quenna::context::CompositeOperationState& composite,
                                     const quenna::context::Scissor& scissor,
                                     std::span<const quenna::cache::Vertex> vertices);
  // Uploads and draws everything recorded, then empties the lists.
  quenna::errors::Result<> flush(tarnel::graphics::RenderingBackend& backend);

  // Keeping draws (see quenna::renderer::Renderer). A recording of draws that joined a batch of
  // gradients is not kept: the slot its vertices name depends on the calls before it.
  void begin_recording();
  [[nodiscard]] std::unique_ptr<RecordedDraws> end_recording();
  quenna::errors::Result<bool> replay(tarnel::graphics::RenderingBackend& backend, const RecordedDraws& recording);
  // Where flushes draw: an offscreen pass the size of the window (it needs a stencil), or the
  // window itself (none, the default).
  void set_target(std::optional<tarnel::graphics::RenderPassId> pass) { target_ = pass; }

  // Kept frames, for a target that keeps its picture from one frame to the next. Between
  // `begin_kept_frame` and `end_kept_frame` the renderer records the frame's draws without drawing
  // them, each with a digest of what it draws (its triangles' vertices and indices, its paint, blend
  // and texture) and the pixels its triangles can reach. `end_kept_frame` lines them up with the
  // last kept frame's draws: where both frames draw the same in the same order the target already
  // shows them, so only the rectangles around the draws that differ are cleared and drawn again,
  // with every draw that reaches them, in order and held to them by the scissor. Their pixels are
  // thereby exactly those of drawing the whole frame. A frame that draws what the last one drew
  // draws nothing. The first kept frame, one after `forget_kept_frame`, one whose draws had to be
  // drawn before its end (a flush asked for from outside, as before the glyph atlas is emptied)
  // and the one after it are drawn whole. A texture drawn from is part of the digest by a version
  // that changes when it is made, updated (unless it grows only) or deleted; draws of a texture the
  // renderer does not own count as changed in every frame.
  void begin_kept_frame();
  KeptFrame end_kept_frame(tarnel::graphics::RenderingBackend& backend);
  // The target's picture is gone (a new target): the next kept frame draws all of it.
  void forget_kept_frame() { kept_valid_ = false; }
  [[nodiscard]] bool keeping() const { return keeping_; }
  // Batches drawn into the target so far (a kept frame that changed nothing draws none); for tests.
  [[nodiscard]] std::uint64_t batches_drawn() const { return batches_drawn_; }
  [[nodiscard]] std::optional<tarnel::graphics::RenderPassId> target() const { return target_; }

  quenna::errors::Result<quenna::context::ImageId> create_texture(tarnel::graphics::RenderingBackend& backend,
                                                                  quenna::renderer::TextureType type,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  quenna::renderer::ImageFlags flags,
                                                                  std::optional<std::span<const std::uint8_t>> data);
  quenna::errors::Result<> update_texture(tarnel::graphics::RenderingBackend& backend, quenna::context::ImageId image,
                                          std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> data);
  quenna::errors::Result<> delete_texture(tarnel::graphics::RenderingBackend& backend, quenna::context::ImageId image);
  quenna::errors::Result<quenna::context::ImageId> create_texture_from_raw_gl(std::uint32_t gl_texture,
                                                                              std::uint32_t width,
                                                                              std::uint32_t height,
                                                                              quenna::renderer::ImageFlags flags);

  // The fragment uniforms of a paint under a scissor, for a stroke of `width` (fills pass the fringe).
  [[nodiscard]] FragUniforms convert_paint(const quenna::context::Paint& paint, const quenna::context::Scissor& scissor,
                                           float width, float fringe, float stroke_threshold) const;
  // The pipeline of a composite operation, variant and program, created on first use.
  tarnel::graphics::PipelineId cached_pipeline(tarnel::graphics::RenderingBackend& backend,
                                               const quenna::context::CompositeOperationState& composite,
                                               PipelineVariant variant, const Program& program);

  [[nodiscard]] const WindowMetrics& metrics() const { return metrics_; }
  [[nodiscard]] const TextureEntry* texture(quenna::context::ImageId image) const;
  [[nodiscard]] std::span<const Call> calls() const { return calls_; }
  [[nodiscard]] std::span<const FragUniforms> uniforms() const { return uniforms_; }
  [[nodiscard]] std::span<const GpuVertex> vertices() const { return vertices_; }
  [[nodiscard]] std::span<const std::uint16_t> indices() const { return indices_; }
  [[nodiscard]] std::span<const PathRange> path_ranges() const { return paths_; }
  [[nodiscard]] std::span<const BatchedGradient> batched_gradients() const { return gradients_; }
  [[nodiscard]] std::size_t vertex_capacity() const { return vertex_capacity_; }
  [[nodiscard]] std::size_t index_capacity() const { return index_capacity_; }
  [[nodiscard]] const FlushStats& last_flush() const { return last_flush_; }

 private:
  Renderer(WindowMetrics metrics) : metrics_(std::move(metrics)) {}
  quenna::errors::Result<> flush_if_needed(tarnel::graphics::RenderingBackend& backend, std::size_t new_vertices);
  void append_vertices(std::span<const quenna::cache::Vertex> vertices, const GpuVertex& color);
  // The vertices of an aliased fill's outline, without those that change no pixel.
  void append_outline(std::span<const quenna::cache::Vertex> outline, const GpuVertex& color);
  // A call of the paint's image and blend whose paths start at the next path range.
  [[nodiscard]] Call new_call(const quenna::context::Paint& paint,
                              const quenna::context::CompositeOperationState& composite) const;
  // Whether the call draws the same way as the last one, with the same uniforms, and can join it.
  [[nodiscard]] bool extends_last(const Call& call, std::span<const FragUniforms> uniforms) const;
  // Adds the call, or extends the previous one when it draws the same way with the same uniforms.
  void add_call(Call call, std::span<const FragUniforms> uniforms);
  // A convex gradient fill joins a batch: its gradient's slot in the batch it will be drawn in.
  [[nodiscard]] std::size_t batch_slot(const Call& call, const FragUniforms& common) const;
  // A triangle list's vertices and indices, shared vertices stored once.
  void append_triangles(std::span<const quenna::cache::Vertex> triangles, const GpuVertex& color);
  // Room for `count` more indices → where they go.
  [[nodiscard]] std::uint16_t* grow_indices(std::size_t count);
  void append_fan(std::size_t first, std::size_t count);
  void append_polygon(std::size_t first, std::size_t count);
  void append_strip(std::size_t first, std::size_t count);
  // The cover rectangle of a stencil fill: its vertices, then its indices.
  void append_cover_vertices(Call& call, const std::array<float, 4>& bounds, const GpuVertex& color);
  void append_cover_indices(Call& call);
  // A fill or stroke with more vertices than a batch holds, recorded as calls over several batches.
  quenna::errors::Result<> fill_in_parts(tarnel::graphics::RenderingBackend& backend,
                                         const quenna::context::Paint& paint,
                                         const quenna::context::CompositeOperationState& composite,
                                         const quenna::context::Scissor& scissor, float fringe,
                                         const std::array<float, 4>& bounds, std::span<const quenna::cache::Path> paths,
                                         std::span<const quenna::cache::Vertex> vertices,
                                         std::optional<std::span<const quenna::cache::Vertex>> clipped,
                                         quenna::context::FillRule rule);
  quenna::errors::Result<> stroke_in_parts(tarnel::graphics::RenderingBackend& backend,
                                           const quenna::context::Paint& paint,
                                           const quenna::context::CompositeOperationState& composite,
                                           const quenna::context::Scissor& scissor, float fringe, float stroke_width,
                                           std::span<const quenna::cache::Path> paths,
                                           std::span<const quenna::cache::Vertex> vertices);
  // Appends a triangle strip in pieces that each fit a batch, split at vertex pairs and overlapping
  // by one pair; `make_room(n)` ends the call so far and flushes when n more vertices do not fit.
  template <class MakeRoom>
  quenna::errors::Result<> append_strip_pieces(std::span<const quenna::cache::Vertex> strip, const GpuVertex& color,
                                               MakeRoom&& make_room);
  // In kept frames, what each call reaches, by the draws that joined into it: each draw's index
  // ranges and pixels, and the call's pixels in all.
  struct DrawPart {
    IndexRange fill, strips;
    PixelRect box;
  };
  struct CallReach {
    PixelRect box;
    std::size_t first_part = 0, part_count = 0;  // none: drawn whole wherever it reaches
  };
  // The lists of one batch, as they are drawn.
  struct Lists {
    std::span<const GpuVertex> vertices;
    std::span<const std::uint16_t> indices;
    std::span<const Call> calls;
    std::span<FragUniforms> uniforms;
    std::span<const BatchedGradient> gradients;
    std::span<const CallReach> reaches;  // per call, in kept frames
    std::span<const DrawPart> parts;
  };
  // A batch of a kept frame recorded before its last, drawn at the frame's end.
  struct SealedBatch {
    std::vector<GpuVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<Call> calls;
    std::vector<FragUniforms> uniforms;
    std::vector<BatchedGradient> gradients;
    std::vector<CallReach> reaches;
    std::vector<DrawPart> parts;
    [[nodiscard]] Lists lists() { return {vertices, indices, calls, uniforms, gradients, reaches, parts}; }
  };
  [[nodiscard]] Lists current_lists() {
    return {vertices_, indices_, calls_, uniforms_, gradients_, call_reaches_, draw_parts_};
  }
  // Ends the batch being recorded: drawn now, or in a kept frame put aside for the frame's end.
  quenna::errors::Result<> next_batch(tarnel::graphics::RenderingBackend& backend);
  // Draws a batch into the target; with `clip`, only the calls that reach those rectangles, each
  // rectangle under its own scissor.
  void draw_lists(tarnel::graphics::RenderingBackend& backend, Lists lists, std::span<const PixelRect> clip);
  // A kept frame that must draw before its end: the target cleared and everything so far drawn.
  void spill(tarnel::graphics::RenderingBackend& backend);
  // Whether a call of the kept frame so far draws from the texture.
  [[nodiscard]] bool pending_draws_from(quenna::context::ImageId image) const;
  // What the call just added with these uniforms draws; with its texture's version, its digest
  // and pixel reach in this kept frame.
  [[nodiscard]] DrawContent draw_content(const Call& call, std::span<const FragUniforms> uniforms);
  void note_kept_draw(const Call& call, std::span<const FragUniforms> uniforms);
  void clear_target(tarnel::graphics::RenderingBackend& backend, std::span<const PixelRect> rects);
  [[nodiscard]] PixelRect target_box() const;
  void bump_version(quenna::context::ImageId image);
  void grow_buffers(tarnel::graphics::RenderingBackend& backend, std::size_t vertex_count, std::size_t index_count);
  void draw_range(tarnel::graphics::RenderingBackend& backend, const IndexRange& range, std::size_t& draws);
  void clear_lists();
  // Puts the entry in the most recently freed slot, or a new one → its image id.
  quenna::context::ImageId store_texture(const TextureEntry& entry);

  WindowMetrics metrics_;
  std::vector<std::optional<TextureEntry>> textures_;
  std::vector<quenna::context::ImageId> free_slots_;  // most recently freed last
  tarnel::graphics::BufferId vertex_buffer_;
  tarnel::graphics::BufferId index_buffer_;
  tarnel::graphics::TextureId placeholder_;
  std::vector<Call> calls_;
  std::vector<PathRange> paths_;
  std::vector<GpuVertex> vertices_;
  std::vector<std::uint16_t> indices_;
  std::vector<FragUniforms> uniforms_;
  std::vector<BatchedGradient> gradients_;
  GradientBatchUniforms batch_uniforms_{};  // scratch of flush
  std::vector<std::pair<std::size_t, std::size_t>> chains_;  // scratch of append_polygon
  std::vector<quenna::cache::Vertex> piece_;                  // scratch of fill_in_parts
  std::vector<quenna::cache::Vertex> clip_outline_, clip_spare_;  // scratch of fill
  // The recording under way: where the lists stood when it began, and the calls added since.
  struct Capture {
    bool active = false;
    bool keepable = true;
    std::size_t vertices = 0, indices = 0, paths = 0;
    std::vector<Call> calls;
    std::vector<FragUniforms> uniforms;
    std::vector<DrawContent> contents;
  };
  Capture capture_;
  const RecordedDraws* replaying_ = nullptr;  // during `replay`: the recording and its call being added
  std::size_t replayed_call_ = 0;
  std::map<std::tuple<quenna::context::CompositeOperationState, PipelineVariant, std::size_t>,
           tarnel::graphics::PipelineId>
      pipelines_;
  std::array<tarnel::graphics::ShaderId, program_count> programs_{};  // by Program::index
  bool opengl_ = false;  // the window layer draws with OpenGL: batches are handed over with glFlush
  std::optional<tarnel::graphics::RenderPassId> target_;
  std::size_t vertex_capacity_ = 0;
  std::size_t index_capacity_ = 0;
  FlushStats last_flush_;
  std::uint64_t batches_drawn_ = 0;
  // Kept frames.
  bool keeping_ = false;     // between begin_kept_frame and end_kept_frame
  bool spilled_ = false;     // this kept frame was drawn before its end, whole
  bool kept_valid_ = false;  // last_draws_ is what the target shows
  std::uint64_t kept_frames_ = 0;
  std::vector<KeptDraw> draws_, last_draws_;
  std::vector<std::uint16_t> relative_indices_;  // scratch of note_kept_draw
  std::vector<CallReach> call_reaches_;
  std::vector<DrawPart> draw_parts_;
  std::vector<SealedBatch> sealed_;
  std::vector<std::uint64_t> texture_versions_;  // by image id
  std::uint64_t versions_made_ = 0;
};

// The renderer paired with the rendering interface for one operation: the vector context's renderer.
class RendererCtx final : public quenna::renderer::Renderer {
 public:
  RendererCtx(nvgimpl::Renderer& renderer, tarnel::graphics::RenderingBackend& backend)
      : renderer_(renderer), backend_(backend) {}

  std::pair<float, float> view_size() override;
  float device_pixel_ratio() override;
  quenna::errors::Result<> clear_screen(const quenna::context::Color& color) override;
  quenna::errors::Result<quenna::context::ImageId> create_texture(
      quenna::renderer::TextureType type, std::uint32_t width, std::uint32_t height,
      quenna::renderer::ImageFlags flags, std::optional<std::span<const std::uint8_t>> data) override;
  quenna::errors::Result<> update_texture(quenna::context::ImageId image, std::uint32_t x, std::uint32_t y,
                                          std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> data) override;
  quenna::errors::Result<> delete_texture(quenna::context::ImageId image) override;
  quenna::errors::Result<quenna::context::ImageId> create_texture_from_raw_gl(
      std::uint32_t gl_texture, std::uint32_t width, std::uint32_t height,
      quenna::renderer::ImageFlags flags) override;
  quenna::errors::Result<> fill(const quenna::context::Paint& paint,
                                const quenna::context::CompositeOperationState& composite,
                                const quenna::context::Scissor& scissor, float fringe,
                                const std::array<float, 4>& bounds, std::span<const quenna::cache::Path> paths,
                                std::span<const quenna::cache::Vertex> vertices,
                                quenna::context::FillRule rule) override;
  quenna::errors::Result<> stroke(const quenna::context::Paint& paint,
                                  const quenna::context::CompositeOperationState& composite,
                                  const quenna::context::Scissor& scissor, float fringe, float stroke_width,
                                  std::span<const quenna::cache::Path> paths,
                                  std::span<const quenna::cache::Vertex> vertices) override;
  quenna::errors::Result<> triangles(const quenna::context::Paint& paint,
                                     const quenna::context::CompositeOperationState& composite,
                                     const quenna::context::Scissor& scissor,
                                     std::span<const quenna::cache::Vertex> vertices) override;
  quenna::errors::Result<> flush() override;
  void begin_recording() override;
  [[nodiscard]] std::unique_ptr<quenna::renderer::DrawRecording> end_recording() override;
  [[nodiscard]] quenna::errors::Result<bool> replay(const quenna::renderer::DrawRecording& recording) override;

 private:
  nvgimpl::Renderer& renderer_;
  tarnel::graphics::RenderingBackend& backend_;
};

}  // namespace quennor::nvgimpl
