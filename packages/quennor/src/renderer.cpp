#include "quennor/renderer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "kestrin_common/fatal.h"
#include "tarnel/native/gl.h"
#include "tarnel/window.h"

namespace quennor::nvgimpl {

namespace g = tarnel::graphics;
using quenna::cache::Path;
using quenna::cache::Vertex;
using quenna::context::CompositeOperationState;
using quenna::context::ImageId;
using quenna::context::Paint;
using quenna::context::Scissor;
using quenna::errors::QuennaError;
using quenna::errors::Result;
using quenna::math::Transform;

namespace {

// A batch is flushed early at this many vertices, so that it fits the initial vertex buffer and
// its triangle-list indices stay within 16 bits.
constexpr std::size_t vertex_budget = 21845;
constexpr std::size_t initial_index_capacity = 65535;
constexpr std::size_t max_index = 65535;
// Textures larger than this on a side are refused (beyond what GL implementations offer).
constexpr std::uint32_t max_texture_side = 16384;
constexpr float stroke_threshold = 1.0f - 0.5f / 255.0f;

void set_affine(float (&out)[16], const Transform& t) {
  std::fill(std::begin(out), std::end(out), 0.0f);
  out[0] = t[0];
  out[1] = t[1];
  out[4] = t[2];
  out[5] = t[3];
  out[8] = t[4];
  out[9] = t[5];
  out[10] = 1.0f;
}

void premultiplied(float (&out)[4], const quenna::context::Color& c) {
  out[0] = c.r * c.a;
  out[1] = c.g * c.a;
  out[2] = c.b * c.a;
  out[3] = c.a;
}

std::string not_found(ImageId image) { return "texture '" + std::to_string(image) + "' not found"; }

// The colour of a paint that has one (the same inside and outside, as solid colours and glyph and
// image tints do), premultiplied for the vertices; white otherwise.
GpuVertex vertex_color(const Paint& paint) {
  GpuVertex color;
  if (paint.inner_color == paint.outer_color) {
    const quenna::context::Color& c = paint.inner_color;
    color.r = c.r * c.a;
    color.g = c.g * c.a;
    color.b = c.b * c.a;
    color.a = c.a;
  }
  return color;
}

// The paint whose uniforms are drawn when its colour travels in the vertices: white, and for a
// plain colour also the neutral geometry, since the gradient of one colour is that colour anywhere.
Paint uniform_paint(const Paint& paint) {
  if (paint.inner_color != paint.outer_color) return paint;
  if (!paint.image) return Paint::color({1, 1, 1, 1});
  Paint white = paint;
  white.inner_color = white.outer_color = {1, 1, 1, 1};
  return white;
}

// A vertex of the path cache with the colour it is drawn in.
GpuVertex gpu_vertex(const Vertex& v, const GpuVertex& color) {
  return {v.x, v.y, v.u, v.v, color.r, color.g, color.b, color.a};
}

double milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

float cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// The first whole number ≥ v and the last ≤ v, for |v| < 2^24.
int ceil_int(float v) {
  const int i = static_cast<int>(v);
  return i + (float(i) < v);
}
int floor_int(float v) {
  const int i = static_cast<int>(v);
  return i - (float(i) > v);
}

// Whether the centre of some pixel, (i + 1/2, j + 1/2) in the target's pixels, lies in the triangle
// or near it: within a margin, along each edge's normal, that outweighs the rasteriser's rounding
// of positions to its subpixel grid. A triangle over more than a few pixels, or far out, counts as
// holding one without a look.
bool near_pixel_centre(const GpuVertex& a, const GpuVertex& b, const GpuVertex& c) {
  constexpr float margin = 1.0f / 32;
  constexpr int most_centres = 16;
  constexpr float far_out = 1 << 23;
  const float min_x = std::min({a.x, b.x, c.x}), max_x = std::max({a.x, b.x, c.x});
  const float min_y = std::min({a.y, b.y, c.y}), max_y = std::max({a.y, b.y, c.y});
  if (!(min_x > -far_out && max_x < far_out && min_y > -far_out && max_y < far_out)) return true;  // also NaN
  const int i0 = ceil_int(min_x - margin - 0.5f), i1 = floor_int(max_x + margin - 0.5f);
  const int j0 = ceil_int(min_y - margin - 0.5f), j1 = floor_int(max_y + margin - 0.5f);
  if (i1 < i0 || j1 < j0) return false;
  if ((i1 - i0 + 1) * (j1 - j0 + 1) > most_centres) return true;
  // Edges and centres relative to their start corners: small numbers, so the products stay precise.
  const float abx = b.x - a.x, aby = b.y - a.y, bcx = c.x - b.x, bcy = c.y - b.y, cax = a.x - c.x, cay = a.y - c.y;
  // Signed so that the inside is positive; a flat triangle takes either side. A centre on the
  // outer side of an edge counts while its distance d from the edge's line is within the margin:
  // with the cross product e = −d·|edge|, when e² ≤ margin²·|edge|².
  const float side = cross(abx, aby, -cax, -cay) >= 0 ? 1.0f : -1.0f;
  const float m2 = margin * margin;
  const float reach_ab = m2 * (abx * abx + aby * aby);
  const float reach_bc = m2 * (bcx * bcx + bcy * bcy);
  const float reach_ca = m2 * (cax * cax + cay * cay);
  const auto within = [](float e, float reach) { return e >= 0 || e * e <= reach; };
  for (int j = j0; j <= j1; ++j) {
    const float py = float(j) + 0.5f;
    for (int i = i0; i <= i1; ++i) {
      const float px = float(i) + 0.5f;
      if (within(side * cross(abx, aby, px - a.x, py - a.y), reach_ab) &&
          within(side * cross(bcx, bcy, px - b.x, py - b.y), reach_bc) &&
          within(side * cross(cax, cay, px - c.x, py - c.y), reach_ca)) {
        return true;
      }
    }
  }
  return false;
}

// The uniform block of a batch of gradients; slots past the batch keep what they held.
void load_batch(GradientBatchUniforms& out, const FragUniforms& common, std::span<const BatchedGradient> gradients) {
  out.common = common;
  for (std::size_t i = 0; i < gradients.size(); ++i) {
    const BatchedGradient& g = gradients[i];
    std::copy(std::begin(g.paint_mat), std::end(g.paint_mat), out.paint_mats[i]);
    std::copy(std::begin(g.inner_col), std::end(g.inner_col), out.inner_cols[i]);
    std::copy(std::begin(g.outer_col), std::end(g.outer_col), out.outer_cols[i]);
    std::copy(std::begin(g.shape), std::end(g.shape), out.shapes[i]);
  }
}

// How a fill's outline is cut to a scissor that is not turned: a rectangle (x0, y0, x1, y1) in
// device pixels, and whether the cut stands for the scissor. When the scissor's edges lie on pixel
// boundaries and its soft edge is at most a pixel wide, its mask is 1 at every pixel centre inside
// and 0 at every one outside: the cut to its rectangle does all it does. Otherwise the cut is to
// its reach, its rectangle grown by the half fringe of its soft edge with a pixel to spare, and the
// mask still shades the edge. Nothing for no scissor or a turned one.
struct ScissorCut {
  std::array<float, 4> rect;
  bool exact = false;
};
std::optional<ScissorCut> scissor_cut(const Scissor& scissor, float fringe) {
  if (scissor.extent[0] < -0.5f || scissor.extent[1] < -0.5f) return std::nullopt;
  const Transform& x = scissor.xform;
  if (x[1] != 0 || x[2] != 0) return std::nullopt;
  const float half_x = scissor.extent[0] * std::abs(x[0]);
  const float half_y = scissor.extent[1] * std::abs(x[3]);
  const std::array edges{x[4] - half_x, x[5] - half_y, x[4] + half_x, x[5] + half_y};
  if (!std::ranges::all_of(edges, [](float e) { return std::isfinite(e) && std::abs(e) < float(1 << 23); })) {
    return std::nullopt;
  }
  constexpr float on_boundary = 1.0f / 1024;
  if (fringe <= 1.0f &&
      std::ranges::all_of(edges, [](float e) { return std::abs(e - std::round(e)) <= on_boundary; })) {
    return ScissorCut{{std::round(edges[0]), std::round(edges[1]), std::round(edges[2]), std::round(edges[3])}, true};
  }
  const float spare = 0.5f * fringe + 1.0f;
  return ScissorCut{{edges[0] - spare, edges[1] - spare, edges[2] + spare, edges[3] + spare}, false};
}

// The part of a convex outline inside `rect`, clipped edge by edge (Sutherland and Hodgman); `spare`
// is scratch. Coverage coordinates are interpolated along the cut edges.
void clip_convex(std::vector<Vertex>& outline, std::vector<Vertex>& spare, const std::array<float, 4>& rect) {
  const auto lerp = [](const Vertex& a, const Vertex& b, float t) {
    return Vertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
  };
  // Each side as (axis, bound, keep below the bound).
  const std::array<std::tuple<int, float, bool>, 4> sides{
      std::tuple{0, rect[0], false}, std::tuple{1, rect[1], false}, std::tuple{0, rect[2], true},
      std::tuple{1, rect[3], true}};
  for (const auto& [axis, bound, below] : sides) {
    if (outline.size() < 3) break;
    spare.clear();
    const auto offset = [&](const Vertex& v) { return below ? bound - (axis ? v.y : v.x) : (axis ? v.y : v.x) - bound; };
    for (std::size_t i = 0; i < outline.size(); ++i) {
      const Vertex& a = outline[i];
      const Vertex& b = outline[(i + 1) % outline.size()];
      const float da = offset(a), db = offset(b);
      if (da >= 0) spare.push_back(a);
      if ((da >= 0) != (db >= 0)) spare.push_back(lerp(a, b, da / (da - db)));
    }
    outline.swap(spare);
  }
  if (outline.size() < 3) outline.clear();
}

// The uniforms of a stencil fill's first pass, which writes only the stencil.
FragUniforms stencil_uniforms() {
  FragUniforms stencil{};
  set_affine(stencil.scissor_mat, Transform::identity());
  set_affine(stencil.paint_mat, Transform::identity());
  stencil.stroke_thr = -1.0f;
  stencil.type = SHADER_SIMPLE;
  return stencil;
}

// A fill or stroke larger than this many vertices is recorded in pieces of at most this many, each
// of which fits an empty batch. Even, so that strips split at vertex pairs.
constexpr std::size_t piece_vertices = vertex_budget / 2 & ~std::size_t{1};

g::StencilFaceState stencil_face(g::CompareFunc test, g::StencilOp fail, g::StencilOp depth_fail, g::StencilOp pass) {
  return {fail, depth_fail, pass, test, 0, 0xFF, 0xFF};
}

}  // namespace

WindowMetrics window_metrics() { return {tarnel::window::screen_size, tarnel::window::dpi_scale}; }

Result<Renderer> Renderer::create(g::RenderingBackend& backend, WindowMetrics metrics) {
  Renderer renderer(std::move(metrics));
  renderer.opengl_ = backend.info().backend == g::BackendKind::OpenGl;
  for (std::size_t p = 0; p < program_paint_count; ++p) {
    for (const bool scissor : {false, true}) {
      for (const bool plain : {false, true}) {
        const Program program{ProgramPaint(p), scissor, plain};
        // The stencil pass writes no colour: one program serves it, whatever the scissor and coverage.
        if (program.paint == ProgramPaint::Stencil && (scissor || plain)) {
          renderer.programs_[program.index()] = renderer.programs_[Program{program.paint}.index()];
          continue;
        }
        const std::string vertex = vertex_source(program);
        const std::string fragment = fragment_source(program);
        auto shader = backend.new_shader(g::GlslSource{vertex, fragment}, meta(program));
        if (!shader) return std::unexpected(QuennaError::shader(g::to_string(shader.error())));
        renderer.programs_[program.index()] = *shader;
      }
    }
  }
  renderer.vertex_buffer_ = backend.new_buffer(g::BufferType::VertexBuffer, g::BufferUsage::Stream,
                                               g::BufferSource::empty(vertex_budget * sizeof(GpuVertex), sizeof(GpuVertex)));
  renderer.index_buffer_ =
      backend.new_buffer(g::BufferType::IndexBuffer, g::BufferUsage::Stream,
                         g::BufferSource::empty(initial_index_capacity * sizeof(std::uint16_t), sizeof(std::uint16_t)));
  renderer.vertex_capacity_ = vertex_budget;
  renderer.index_capacity_ = initial_index_capacity;
  // Fills the image slot of calls without an image; read but never used.
  const std::vector<std::uint8_t> placeholder(4 * 4 * 4, 0);
  g::TextureParams params;
  params.min_filter = params.mag_filter = g::FilterMode::Nearest;
  params.width = params.height = 4;
  renderer.placeholder_ = backend.new_texture(g::TextureAccess::Static, g::TextureSource::bytes(placeholder), params);
  return renderer;
}

const TextureEntry* Renderer::texture(ImageId image) const {
  if (image >= textures_.size() || !textures_[image]) return nullptr;
  return &*textures_[image];
}

FragUniforms Renderer::convert_paint(const Paint& paint, const Scissor& scissor, float width, float fringe,
                                     float stroke_thr) const {
  FragUniforms u{};
  set_affine(u.paint_mat, Transform::identity());
  premultiplied(u.inner_col, paint.inner_color);
  premultiplied(u.outer_col, paint.outer_color);

  if (scissor.extent[0] < -0.5f || scissor.extent[1] < -0.5f) {
    u.scissor_ext[0] = u.scissor_ext[1] = 1.0f;
    u.scissor_scale[0] = u.scissor_scale[1] = 1.0f;
  } else {
    const Transform& x = scissor.xform;
    set_affine(u.scissor_mat, x.inverse());
    u.scissor_ext[0] = scissor.extent[0];
    u.scissor_ext[1] = scissor.extent[1];
    u.scissor_scale[0] = std::sqrt(x[0] * x[0] + x[2] * x[2]) / fringe;
    u.scissor_scale[1] = std::sqrt(x[1] * x[1] + x[3] * x[3]) / fringe;
  }

  u.extent[0] = paint.extent[0];
  u.extent[1] = paint.extent[1];
  u.stroke_mult = (width * 0.5f + fringe * 0.5f) / fringe;
  u.stroke_thr = stroke_thr;

  if (paint.image) {
    if (const TextureEntry* entry = texture(*paint.image)) {
      u.type = paint.ramp ? SHADER_FILL_RAMP : SHADER_FILL_IMAGE;
      switch (entry->format) {
        case g::TextureFormat::Alpha8: u.tex_type = TEXTURE_ALPHA; break;
        case g::TextureFormat::Rgba8:
          u.tex_type = (entry->flags & quenna::renderer::IMAGE_PREMULTIPLIED) ? TEXTURE_RGBA_PREMULTIPLIED
                                                                              : TEXTURE_RGBA;
          break;
        default: kestrin_common::fatal("not yet implemented: Unsupported texture type");
      }
      set_affine(u.paint_mat, paint.xform.inverse());
      if (paint.ramp) {
        u.extent[0] = float(paint.ramp->spread) + (paint.ramp->radial ? 4.0f : 0.0f);
        u.extent[1] = float(entry->width);
        u.radius = paint.radius;
        u.feather = paint.feather;
      }
    } else {
      u.type = SHADER_FILL_GRADIENT;
      u.radius = 0;
      u.feather = 0;
      std::fill(std::begin(u.paint_mat), std::end(u.paint_mat), 0.0f);
      u.paint_mat[10] = 1.0f;
    }
  } else {
    u.type = SHADER_FILL_GRADIENT;
    u.radius = paint.radius;
    u.feather = paint.feather;
    set_affine(u.paint_mat, paint.xform.inverse());
  }
  return u;
}

Result<> Renderer::flush_if_needed(g::RenderingBackend& backend, std::size_t new_vertices) {
  if (vertices_.size() + new_vertices >= vertex_budget) return next_batch(backend);
  return {};
}

void Renderer::append_vertices(std::span<const Vertex> vertices, const GpuVertex& color) {
  const std::size_t start = vertices_.size();
  vertices_.resize(start + vertices.size());
  GpuVertex* out = vertices_.data() + start;
  for (const Vertex& v : vertices) *out++ = gpu_vertex(v, color);
}

// An outline without fringe, drawn aliased, covers the pixels whose centres it winds around. A
// vertex whose triangle with its neighbours holds no pixel centre changes the winding only inside
// that triangle, so leaving it out changes no pixel: the tiny steps of a flattened small radius
// mostly go, and with them a triangle each for the rasteriser to set up and shade. A vertex is
// weighed against the last vertex kept and the next one, so that every vertex left out is judged
// against the outline as it then is; the first vertex is weighed last. Three vertices always stay.
// Positions are the target's pixels: the view size the vertex stage divides by is the size of the
// window the pass covers.
void Renderer::append_outline(std::span<const Vertex> outline, const GpuVertex& color) {
  const std::size_t start = vertices_.size();
  const std::size_t n = outline.size();
  if (n < 4) {
    append_vertices(outline, color);
    return;
  }
  vertices_.push_back(gpu_vertex(outline[0], color));
  std::size_t left = n;  // vertices not yet left out
  for (std::size_t i = 1; i < n; ++i) {
    const GpuVertex v = gpu_vertex(outline[i], color);
    const GpuVertex next = gpu_vertex(outline[i + 1 < n ? i + 1 : 0], color);
    if (left > 3 && !near_pixel_centre(vertices_.back(), v, next)) {
      left -= 1;
      continue;
    }
    vertices_.push_back(v);
  }
  if (left > 3 && !near_pixel_centre(vertices_.back(), vertices_[start], vertices_[start + 1])) {
    vertices_.erase(vertices_.begin() + std::ptrdiff_t(start));
  }
}

Call Renderer::new_call(const Paint& paint, const CompositeOperationState& composite) const {
  Call call;
  call.image = paint.image;
  call.path_offset = paths_.size();
  call.composite = composite;
  call.blend = Blend::from(composite);
  return call;
}

bool Renderer::extends_last(const Call& call, std::span<const FragUniforms> uniforms) const {
  if (calls_.empty() || call.kind == CallKind::Fill) return false;
  const Call& last = calls_.back();
  const std::size_t count = uniforms.size();
  return last.kind == call.kind && last.image == call.image && last.composite == call.composite &&
         (last.gradient_count > 0) == (call.gradient_count > 0) && last.full_coverage == call.full_coverage &&
         last.gradient_count + call.gradient_count <= gradient_batch_size &&
         last.uniform_offset + count == uniforms_.size() &&
         std::memcmp(uniforms_.data() + last.uniform_offset, uniforms.data(), count * sizeof(FragUniforms)) == 0;
}

void Renderer::add_call(Call call, std::span<const FragUniforms> uniforms) {
  if (capture_.active) {
    if (call.gradient_count > 0) {
      capture_.keepable = false;
    } else {
      Call kept = call;
      kept.path_offset -= capture_.paths;
      kept.fill.offset -= capture_.indices;
      kept.strips.offset -= capture_.indices;
      kept.cover.offset -= capture_.indices;
      if (kept.cover_vertex_count > 0) kept.cover_first_vertex -= capture_.vertices;
      kept.uniform_offset = capture_.uniforms.size();
      capture_.calls.push_back(kept);
      capture_.uniforms.insert(capture_.uniforms.end(), uniforms.begin(), uniforms.end());
    }
  }
  const bool noted = keeping_ && !spilled_;
  if (noted) note_kept_draw(call, uniforms);
  if (extends_last(call, uniforms)) {
    // Both calls' indices and paths are contiguous: the later ones follow at the end of the lists.
    Call& last = calls_.back();
    last.fill.count += call.fill.count;
    last.strips.count += call.strips.count;
    last.path_count += call.path_count;
    last.cover_vertex_count += call.cover_vertex_count;
    last.gradient_count += call.gradient_count;
    if (noted) {
      CallReach& reach = call_reaches_.back();
      reach.box = bounds(reach.box, draws_.back().box);
      draw_parts_.push_back({call.fill, call.strips, draws_.back().box});
      reach.part_count += 1;
    }
    return;
  }
  call.uniform_offset = uniforms_.size();
  uniforms_.insert(uniforms_.end(), uniforms.begin(), uniforms.end());
  calls_.push_back(call);
  if (noted) {
    call_reaches_.push_back({draws_.back().box, draw_parts_.size(), 1});
    draw_parts_.push_back({call.fill, call.strips, draws_.back().box});
  }
}

std::size_t Renderer::batch_slot(const Call& call, const FragUniforms& common) const {
  return extends_last(call, std::span(&common, 1)) ? calls_.back().gradient_count : 0;
}

// Two triangles (a, b, c) and (a, d, b), as glyph rectangles come, share the vertices a and b:
// they are stored once and indexed twice, the same triangles for a third less vertex work.
void Renderer::append_triangles(std::span<const Vertex> triangles, const GpuVertex& color) {
  const std::size_t whole = triangles.size() / 3 * 3;
  std::uint16_t* out = grow_indices(whole);
  const auto put = [&](const Vertex& v) {
    vertices_.push_back(gpu_vertex(v, color));
    return std::uint16_t(vertices_.size() - 1);
  };
  std::size_t i = 0;
  for (; i + 6 <= whole; i += 6) {
    const Vertex* t = triangles.data() + i;
    if (t[3] == t[0] && t[5] == t[1]) {
      const std::uint16_t a = put(t[0]), b = put(t[1]), c = put(t[2]), d = put(t[4]);
      out[0] = a, out[1] = b, out[2] = c, out[3] = a, out[4] = d, out[5] = b;
    } else {
      for (int k = 0; k < 6; ++k) out[k] = put(t[k]);
    }
    out += 6;
  }
  for (; i < whole; ++i) *out++ = put(triangles[i]);
  // Vertices of a last incomplete triangle are kept, as the batch's list holds them, but drawn by none.
  for (; i < triangles.size(); ++i) put(triangles[i]);
}

// Triangle lists from polygons and strips. A triangle that would need an index past 16 bits is left
// out: only a single call with more vertices than that can reach it, and it is drawn in part.

std::uint16_t* Renderer::grow_indices(std::size_t count) {
  const std::size_t start = indices_.size();
  indices_.resize(start + count);
  return indices_.data() + start;
}

void Renderer::append_fan(std::size_t first, std::size_t count) {
  if (count < 3) return;
  const std::size_t last = std::min(first + count - 1, max_index);
  if (last < first + 2) return;
  std::uint16_t* out = grow_indices(3 * (last - first - 1));
  for (std::size_t j = first + 1; j < last; ++j) {
    *out++ = std::uint16_t(first);
    *out++ = std::uint16_t(j);
    *out++ = std::uint16_t(j + 1);
  }
}

// A polygon's triangles, large ones first: a chord from the first vertex to the vertex farthest
// from it, then each chain of the outline between two joined vertices cut at its middle vertex,
// leaving two chains of half the length to cut in the same way. The inside is thereby covered by a
// few large triangles and only the rim by small ones. A software rasteriser shades whole blocks of
// 4 × 4 pixels; the slivers of a fan, all meeting at one corner, each touch many blocks while
// covering few of their pixels. The triangles keep the polygon's turning direction and add up to
// its winding: the triangle (a, m, b) and the outlines a … m and m … b make up a … b. So they cover
// a convex polygon's pixels once, as a fan does, and count a stencil's winding alike.
void Renderer::append_polygon(std::size_t first, std::size_t count) {
  if (count < 3 || first + count - 1 > max_index) {
    append_fan(first, count);
    return;
  }
  const GpuVertex* v = vertices_.data() + first;
  const auto distance2 = [&](std::size_t i) {
    const float dx = v[i].x - v[0].x;
    const float dy = v[i].y - v[0].y;
    return dx * dx + dy * dy;
  };
  std::size_t far = 1;
  float far_distance2 = distance2(1);
  for (std::size_t i = 2; i < count; ++i) {
    const float d2 = distance2(i);
    if (d2 > far_distance2) far = i, far_distance2 = d2;
  }
  std::uint16_t* out = grow_indices(3 * (count - 2));
  // Chains of the outline between two vertices already joined; `count` stands for vertex 0.
  chains_.clear();
  chains_.push_back({0, far});
  chains_.push_back({far, count});
  while (!chains_.empty()) {
    const auto [a, b] = chains_.back();
    chains_.pop_back();
    if (b - a < 2) continue;
    const std::size_t cut = a + (b - a) / 2;
    *out++ = std::uint16_t(first + a);
    *out++ = std::uint16_t(first + cut);
    *out++ = std::uint16_t(first + (b == count ? 0 : b));
    chains_.push_back({a, cut});
    chains_.push_back({cut, b});
  }
}

void Renderer::append_strip(std::size_t first, std::size_t count) {
  if (count < 3) return;
  const std::size_t last = std::min(first + count - 1, max_index);
  if (last < first + 2) return;
  std::uint16_t* out = grow_indices(3 * (last - first - 1));
  bool even = true;
  for (std::size_t j = first; j + 2 <= last; ++j, even = !even) {
    *out++ = std::uint16_t(even ? j : j + 1);
    *out++ = std::uint16_t(even ? j + 1 : j);
    *out++ = std::uint16_t(j + 2);
  }
}

Result<> Renderer::fill(g::RenderingBackend& backend, const Paint& paint, const CompositeOperationState& composite,
                        const Scissor& scissor, float fringe, const std::array<float, 4>& bounds,
                        std::span<const Path> paths, std::span<const Vertex> vertices,
                        quenna::context::FillRule rule) {
  const bool convex = paths.size() == 1 && paths[0].convex;
  // Without a fringe a fill's pixels are those whose centres its outlines wind around.
  const bool aliased = std::ranges::all_of(paths, [](const Path& path) { return path.num_stroke == 0; });
  // The scissor is applied per fragment: a software rasteriser would still set up and shade every
  // block the shape covers, however little of it the scissor lets through (a shadow drawn in many
  // narrow clip strips is drawn whole in each). An aliased convex outline is therefore cut to the
  // scissor first, and drawn without it where the cut does all the scissor does, so that fills in
  // neighbouring strips share their draw. Only where the cut-off pixels would have been left as
  // they are: under source-over, a fragment the scissor masks adds nothing.
  std::optional<std::span<const Vertex>> clipped;
  const Scissor* drawn_scissor = &scissor;
  static constexpr Scissor no_scissor{};
  if (convex && aliased && composite == CompositeOperationState{}) {
    if (const auto cut = scissor_cut(scissor, fringe)) {
      const auto& r = cut->rect;
      const std::span<const Vertex> outline = vertices.subspan(paths[0].fill, paths[0].num_fill);
      const bool inside = std::ranges::all_of(
          outline, [&](const Vertex& v) { return v.x >= r[0] && v.y >= r[1] && v.x <= r[2] && v.y <= r[3]; });
      if (!inside) {
        clip_outline_.assign(outline.begin(), outline.end());
        clip_convex(clip_outline_, clip_spare_, r);
        if (clip_outline_.empty()) return {};  // nothing of it shows
        clipped = std::span<const Vertex>(clip_outline_);
      }
      if (cut->exact) drawn_scissor = &no_scissor;
    }
  }
  std::size_t needed = convex ? 0 : 4;
  for (const Path& path : paths) needed += (clipped ? clipped->size() : path.num_fill) + path.num_stroke;
  if (auto flushed = flush_if_needed(backend, needed); !flushed) return flushed;
  if (needed >= vertex_budget) {
    return fill_in_parts(backend, paint, composite, *drawn_scissor, fringe, bounds, paths, vertices, clipped, rule);
  }

  GpuVertex color = vertex_color(paint);
  const Paint drawn = uniform_paint(paint);
  Call call = new_call(paint, composite);
  call.path_count = paths.size();
  call.fill_rule = rule;
  call.full_coverage = aliased;
  call.kind = convex ? CallKind::ConvexFill : CallKind::Fill;
  // A convex gradient fill is drawn in a batch of gradients: what differs from one to the next
  // goes into the batch's tables, and its vertices name their gradient's slot.
  FragUniforms u = convert_paint(drawn, *drawn_scissor, fringe, fringe, -1.0f);
  const bool batched = convex && program_for(u, false).paint == ProgramPaint::Gradient;
  if (batched) {
    BatchedGradient gradient;
    std::copy(std::begin(u.paint_mat), std::end(u.paint_mat), gradient.paint_mat);
    std::copy(std::begin(u.inner_col), std::end(u.inner_col), gradient.inner_col);
    std::copy(std::begin(u.outer_col), std::end(u.outer_col), gradient.outer_col);
    gradient.shape[0] = u.extent[0];
    gradient.shape[1] = u.extent[1];
    gradient.shape[2] = u.radius;
    gradient.shape[3] = u.feather;
    std::fill(std::begin(u.paint_mat), std::end(u.paint_mat), 0.0f);
    std::fill(std::begin(u.inner_col), std::end(u.inner_col), 0.0f);
    std::fill(std::begin(u.outer_col), std::end(u.outer_col), 0.0f);
    u.extent[0] = u.extent[1] = u.radius = u.feather = 0;
    call.gradient_offset = gradients_.size();
    call.gradient_count = 1;
    color = {};
    color.r = float(batch_slot(call, u));
    gradients_.push_back(gradient);
  }
  for (const Path& path : paths) {
    PathRange range;
    if (path.num_fill > 0) {
      range.fill_offset = vertices_.size();
      const std::span<const Vertex> outline = clipped ? *clipped : vertices.subspan(path.fill, path.num_fill);
      if (aliased) {
        append_outline(outline, color);
      } else {
        append_vertices(outline, color);
      }
      range.fill_count = vertices_.size() - range.fill_offset;
    }
    if (path.num_stroke > 0) {
      range.stroke_offset = vertices_.size();
      range.stroke_count = path.num_stroke;
      append_vertices(vertices.subspan(path.stroke, path.num_stroke), color);
    }
    paths_.push_back(range);
  }
  const std::span<const PathRange> ranges = std::span(paths_).subspan(call.path_offset);

  if (convex) {
    call.fill.offset = indices_.size();
    for (const PathRange& r : ranges) append_polygon(r.fill_offset, r.fill_count);
    for (const PathRange& r : ranges) append_strip(r.stroke_offset, r.stroke_count);
    call.fill.count = indices_.size() - call.fill.offset;
    add_call(call, std::span(&u, 1));
    return {};
  }

  append_cover_vertices(call, bounds, color);
  const FragUniforms uniforms[2] = {stencil_uniforms(), u};

  call.fill.offset = indices_.size();
  for (const PathRange& r : ranges) append_polygon(r.fill_offset, r.fill_count);
  call.fill.count = indices_.size() - call.fill.offset;
  call.strips.offset = indices_.size();
  for (const PathRange& r : ranges) append_strip(r.stroke_offset, r.stroke_count);
  call.strips.count = indices_.size() - call.strips.offset;
  append_cover_indices(call);
  add_call(call, uniforms);
  return {};
}

// The cover rectangle over the bounds, drawn where the stencil says the paths enclose.
void Renderer::append_cover_vertices(Call& call, const std::array<float, 4>& bounds, const GpuVertex& color) {
  call.cover_first_vertex = vertices_.size();
  call.cover_vertex_count = 4;
  const Vertex cover[] = {{bounds[2], bounds[3], 0.5f, 1.0f}, {bounds[2], bounds[1], 0.5f, 1.0f},
                          {bounds[0], bounds[3], 0.5f, 1.0f}, {bounds[0], bounds[1], 0.5f, 1.0f}};
  append_vertices(cover, color);
}

void Renderer::append_cover_indices(Call& call) {
  const std::size_t q = call.cover_first_vertex;
  call.cover.offset = indices_.size();
  if (q + 3 <= max_index) {
    indices_.insert(indices_.end(), {std::uint16_t(q), std::uint16_t(q + 1), std::uint16_t(q + 2),
                                     std::uint16_t(q + 2), std::uint16_t(q + 1), std::uint16_t(q + 3)});
  }
  call.cover.count = indices_.size() - call.cover.offset;
}

Result<> Renderer::stroke(g::RenderingBackend& backend, const Paint& paint, const CompositeOperationState& composite,
                          const Scissor& scissor, float fringe, float stroke_width, std::span<const Path> paths,
                          std::span<const Vertex> vertices) {
  std::size_t needed = 0;
  for (const Path& path : paths) needed += path.num_stroke;
  if (auto flushed = flush_if_needed(backend, needed); !flushed) return flushed;
  if (needed >= vertex_budget) return stroke_in_parts(backend, paint, composite, scissor, fringe, stroke_width, paths, vertices);

  const GpuVertex color = vertex_color(paint);
  const Paint drawn = uniform_paint(paint);
  Call call = new_call(paint, composite);
  for (const Path& path : paths) {
    if (path.num_stroke == 0) continue;
    paths_.push_back({0, 0, vertices_.size(), path.num_stroke});
    append_vertices(vertices.subspan(path.stroke, path.num_stroke), color);
  }
  call.path_count = paths_.size() - call.path_offset;

  call.strips.offset = indices_.size();
  for (const PathRange& r : std::span(paths_).subspan(call.path_offset)) append_strip(r.stroke_offset, r.stroke_count);
  call.strips.count = indices_.size() - call.strips.offset;
  call.kind = CallKind::Stroke;
  const FragUniforms uniforms[2] = {convert_paint(drawn, scissor, stroke_width, fringe, -1.0f),
                                    convert_paint(drawn, scissor, stroke_width, fringe, stroke_threshold)};
  add_call(call, uniforms);
  return {};
}

// A shape of more vertices than a batch holds is recorded over several batches, each batch's
// indices within 16 bits:
// - a polygon in pieces, each the polygon's first vertex and a run of its outline, the runs
//   meeting at a shared vertex. The pieces' fans are the polygon's fan cut apart, so they cover
//   the pixels of a convex polygon once and add up to the stencil's winding of any other;
// - a strip in pieces split at vertex pairs, each starting with the pair the last one ended with.
// A stencil fill writes the stencil of every batch's pieces before its last batch draws the
// fringe and the cover: the stencil is kept from one batch to the next.
template <class MakeRoom>
Result<> Renderer::append_strip_pieces(std::span<const Vertex> strip, const GpuVertex& color, MakeRoom&& make_room) {
  for (std::size_t a = 0; a < strip.size();) {
    const std::size_t b = std::min(strip.size(), a + piece_vertices);
    if (auto room = make_room(b - a); !room) return room;
    PathRange range;
    range.stroke_offset = vertices_.size();
    range.stroke_count = b - a;
    paths_.push_back(range);
    append_vertices(strip.subspan(a, b - a), color);
    append_strip(range.stroke_offset, range.stroke_count);
    if (b == strip.size()) break;
    a = b - 2;
  }
  return {};
}

Result<> Renderer::fill_in_parts(g::RenderingBackend& backend, const Paint& paint,
                                 const CompositeOperationState& composite, const Scissor& scissor, float fringe,
                                 const std::array<float, 4>& bounds, std::span<const Path> paths,
                                 std::span<const Vertex> vertices, std::optional<std::span<const Vertex>> clipped,
                                 quenna::context::FillRule rule) {
  const bool convex = paths.size() == 1 && paths[0].convex;
  const bool aliased = std::ranges::all_of(paths, [](const Path& path) { return path.num_stroke == 0; });
  const GpuVertex color = vertex_color(paint);
  const FragUniforms uniforms[2] = {stencil_uniforms(),
                                    convert_paint(uniform_paint(paint), scissor, fringe, fringe, -1.0f)};
  // A convex fill draws with the paint's uniforms alone, its fans and strips in one range.
  const std::span<const FragUniforms> own = convex ? std::span(uniforms).subspan(1) : std::span(uniforms);
  Call call;
  bool in_strips = false;  // the stencil fill's fans are all recorded; its strips follow
  const auto begin_part = [&] {
    call = new_call(paint, composite);
    call.kind = convex ? CallKind::ConvexFill : CallKind::Fill;
    call.fill_rule = rule;
    call.full_coverage = aliased;
    call.fill.offset = call.strips.offset = indices_.size();
  };
  const auto close_ranges = [&] {
    call.path_count = paths_.size() - call.path_offset;
    if (in_strips) {
      call.strips.count = indices_.size() - call.strips.offset;
    } else {
      call.fill.count = indices_.size() - call.fill.offset;
      call.strips.offset = indices_.size();
    }
  };
  const auto make_room = [&](std::size_t n) -> Result<> {
    if (vertices_.size() + n < vertex_budget) return {};
    close_ranges();
    add_call(call, own);
    if (auto flushed = next_batch(backend); !flushed) return flushed;
    begin_part();
    return {};
  };

  begin_part();
  for (const Path& path : paths) {
    const std::span<const Vertex> outline = clipped ? *clipped : vertices.subspan(path.fill, path.num_fill);
    for (std::size_t s = 1; s + 1 < outline.size();) {
      const std::size_t e = std::min(outline.size() - 1, s + piece_vertices - 2);
      piece_.assign(1, outline[0]);
      piece_.insert(piece_.end(), outline.begin() + std::ptrdiff_t(s), outline.begin() + std::ptrdiff_t(e + 1));
      if (auto room = make_room(piece_.size()); !room) return room;
      PathRange range;
      range.fill_offset = vertices_.size();
      if (aliased) {
        append_outline(piece_, color);
      } else {
        append_vertices(piece_, color);
      }
      range.fill_count = vertices_.size() - range.fill_offset;
      paths_.push_back(range);
      append_polygon(range.fill_offset, range.fill_count);
      s = e;
    }
  }
  if (!convex) {
    close_ranges();
    in_strips = true;
  }
  for (const Path& path : paths) {
    if (path.num_stroke == 0) continue;
    if (auto added = append_strip_pieces(vertices.subspan(path.stroke, path.num_stroke), color, make_room); !added) {
      return added;
    }
  }
  if (!convex) {
    // The cover rectangle, drawn where the stencil of all the batches says the paths enclose.
    if (auto room = make_room(4); !room) return room;
    append_cover_vertices(call, bounds, color);
    close_ranges();
    append_cover_indices(call);
  } else {
    close_ranges();
  }
  add_call(call, own);
  return {};
}

Result<> Renderer::stroke_in_parts(g::RenderingBackend& backend, const Paint& paint,
                                   const CompositeOperationState& composite, const Scissor& scissor, float fringe,
                                   float stroke_width, std::span<const Path> paths, std::span<const Vertex> vertices) {
  const GpuVertex color = vertex_color(paint);
  const Paint drawn = uniform_paint(paint);
  const FragUniforms uniforms[2] = {convert_paint(drawn, scissor, stroke_width, fringe, -1.0f),
                                    convert_paint(drawn, scissor, stroke_width, fringe, stroke_threshold)};
  Call call;
  const auto begin_part = [&] {
    call = new_call(paint, composite);
    call.kind = CallKind::Stroke;
    call.strips.offset = indices_.size();
  };
  const auto end_part = [&] {
    call.path_count = paths_.size() - call.path_offset;
    call.strips.count = indices_.size() - call.strips.offset;
    add_call(call, uniforms);
  };
  const auto make_room = [&](std::size_t n) -> Result<> {
    if (vertices_.size() + n < vertex_budget) return {};
    end_part();
    if (auto flushed = next_batch(backend); !flushed) return flushed;
    begin_part();
    return {};
  };
  begin_part();
  for (const Path& path : paths) {
    if (path.num_stroke == 0) continue;
    if (auto added = append_strip_pieces(vertices.subspan(path.stroke, path.num_stroke), color, make_room); !added) {
      return added;
    }
  }
  end_part();
  return {};
}

Result<> Renderer::triangles(g::RenderingBackend& backend, const Paint& paint, const CompositeOperationState& composite,
                             const Scissor& scissor, std::span<const Vertex> vertices) {
  // Textured triangles read only their texture and inner colour: the colour travels in the
  // vertices, and the paint's geometry does not matter.
  GpuVertex color = vertex_color(paint);
  if (paint.inner_color != paint.outer_color) color = vertex_color(Paint::color(paint.inner_color));
  Paint drawn = Paint::color({1, 1, 1, 1});
  drawn.image = paint.image;
  FragUniforms u = convert_paint(drawn, scissor, 1.0f, 1.0f, -1.0f);
  u.type = SHADER_IMAGE;

  // A batch larger than one flush can address is recorded in pieces of whole triangles.
  constexpr std::size_t piece = (vertex_budget - 1) / 3 * 3;
  do {
    const std::span<const Vertex> part = vertices.first(std::min(vertices.size(), piece));
    vertices = vertices.subspan(part.size());
    if (auto flushed = flush_if_needed(backend, part.size()); !flushed) return flushed;

    Call call = new_call(paint, composite);
    const std::size_t b = vertices_.size();
    call.cover_first_vertex = b;
    call.fill.offset = indices_.size();
    if (b + part.size() <= max_index) {
      append_triangles(part, color);
    } else {
      append_vertices(part, color);
    }
    call.cover_vertex_count = vertices_.size() - b;
    call.fill.count = indices_.size() - call.fill.offset;
    call.kind = CallKind::Triangles;
    add_call(call, std::span(&u, 1));
  } while (!vertices.empty());
  return {};
}

g::PipelineId Renderer::cached_pipeline(g::RenderingBackend& backend, const CompositeOperationState& composite,
                                        PipelineVariant variant, const Program& program) {
  const auto key = std::tuple(composite, variant, program.index());
  if (const auto found = pipelines_.find(key); found != pipelines_.end()) return found->second;

  const Blend blend = Blend::from(composite);
  g::PipelineParams params;
  params.front_face_order = g::FrontFaceOrder::CounterClockwise;
  params.depth_test = g::Comparison::Always;
  params.depth_write = false;
  params.color_blend = blend.color;
  params.alpha_blend = blend.alpha;
  params.primitive_type = g::PrimitiveType::Triangles;
  params.cull_face = g::CullFace::Back;
  using g::CompareFunc;
  using g::StencilOp;
  switch (variant) {
    case PipelineVariant::FillStencil:
      // Front faces count up, back faces down: the non-zero winding of the paths.
      params.cull_face = g::CullFace::Nothing;
      params.color_write = {false, false, false, false};
      params.stencil_test = g::StencilState{
          stencil_face(CompareFunc::Always, StencilOp::Keep, StencilOp::Keep, StencilOp::IncrementWrap),
          stencil_face(CompareFunc::Always, StencilOp::Keep, StencilOp::Keep, StencilOp::DecrementWrap)};
      break;
    case PipelineVariant::FillFringe: {
      const auto face = stencil_face(CompareFunc::Equal, StencilOp::Keep, StencilOp::Keep, StencilOp::Keep);
      params.stencil_test = g::StencilState{face, face};
      break;
    }
    case PipelineVariant::FillCover: {
      const auto face = stencil_face(CompareFunc::NotEqual, StencilOp::Zero, StencilOp::Zero, StencilOp::Zero);
      params.stencil_test = g::StencilState{face, face};
      break;
    }
    case PipelineVariant::EvenOddStencil: {
      // Every triangle over a pixel flips the stencil's lowest bit: odd coverage leaves it set.
      params.cull_face = g::CullFace::Nothing;
      params.color_write = {false, false, false, false};
      g::StencilFaceState face = stencil_face(CompareFunc::Always, StencilOp::Keep, StencilOp::Keep, StencilOp::Invert);
      face.write_mask = 0x01;
      params.stencil_test = g::StencilState{face, face};
      break;
    }
    case PipelineVariant::EvenOddFringe: {
      g::StencilFaceState face = stencil_face(CompareFunc::Equal, StencilOp::Keep, StencilOp::Keep, StencilOp::Keep);
      face.test_mask = 0x01;
      params.stencil_test = g::StencilState{face, face};
      break;
    }
    case PipelineVariant::EvenOddCover: {
      g::StencilFaceState face = stencil_face(CompareFunc::NotEqual, StencilOp::Zero, StencilOp::Zero, StencilOp::Zero);
      face.test_mask = 0x01;
      face.write_mask = 0x01;
      params.stencil_test = g::StencilState{face, face};
      break;
    }
    case PipelineVariant::ConvexFill:
    case PipelineVariant::Stroke:
    case PipelineVariant::Triangles:
      break;
  }
  const std::vector<g::BufferLayout> layouts{g::BufferLayout{}};
  const std::vector<g::VertexAttribute> attributes{g::VertexAttribute::new_("vertex", g::VertexFormat::Float2),
                                                   g::VertexAttribute::new_("tcoord", g::VertexFormat::Float2),
                                                   g::VertexAttribute::new_("color", g::VertexFormat::Float4)};
  const g::PipelineId pipeline = backend.new_pipeline(layouts, attributes, programs_[program.index()], params);
  pipelines_.emplace(key, pipeline);
  return pipeline;
}

void Renderer::grow_buffers(g::RenderingBackend& backend, std::size_t vertex_count, std::size_t index_count) {
  if (vertex_count > vertex_capacity_) {
    const std::size_t capacity = std::max(std::bit_ceil(vertex_count), vertex_budget);
    const g::BufferId buffer = backend.new_buffer(g::BufferType::VertexBuffer, g::BufferUsage::Stream,
                                                  g::BufferSource::empty(capacity * sizeof(GpuVertex), sizeof(GpuVertex)));
    backend.delete_buffer(vertex_buffer_);
    vertex_buffer_ = buffer;
    vertex_capacity_ = capacity;
  }
  if (index_count > index_capacity_) {
    const std::size_t capacity = std::max(std::bit_ceil(index_count), initial_index_capacity);
    const g::BufferId buffer =
        backend.new_buffer(g::BufferType::IndexBuffer, g::BufferUsage::Stream,
                           g::BufferSource::empty(capacity * sizeof(std::uint16_t), sizeof(std::uint16_t)));
    backend.delete_buffer(index_buffer_);
    index_buffer_ = buffer;
    index_capacity_ = capacity;
  }
}

void Renderer::draw_range(g::RenderingBackend& backend, const IndexRange& range, std::size_t& draws) {
  draws += 1;
  if (range.count == 0) return;
  backend.draw(static_cast<std::int32_t>(range.offset), static_cast<std::int32_t>(range.count), 1);
}

void Renderer::clear_lists() {
  call_reaches_.clear();
  draw_parts_.clear();
  vertices_.clear();
  paths_.clear();
  calls_.clear();
  uniforms_.clear();
  indices_.clear();
  gradients_.clear();
}

std::size_t RecordedDraws::bytes() const {
  return sizeof(*this) + vertices.size() * sizeof(GpuVertex) + indices.size() * sizeof(std::uint16_t) +
         paths.size() * sizeof(PathRange) + calls.size() * sizeof(Call) + uniforms.size() * sizeof(FragUniforms) +
         contents.size() * sizeof(DrawContent);
}

void Renderer::begin_recording() {
  capture_.active = true;
  capture_.keepable = true;
  capture_.vertices = vertices_.size();
  capture_.indices = indices_.size();
  capture_.paths = paths_.size();
  capture_.calls.clear();
  capture_.uniforms.clear();
  capture_.contents.clear();
}

std::unique_ptr<RecordedDraws> Renderer::end_recording() {
  const bool was_active = capture_.active;
  capture_.active = false;
  // A recording larger than a batch could not be replayed within one.
  if (!was_active || !capture_.keepable || vertices_.size() - capture_.vertices >= vertex_budget) return nullptr;
  auto kept = std::make_unique<RecordedDraws>();
  kept->owner = this;
  const std::size_t v0 = capture_.vertices;
  kept->vertices.assign(vertices_.begin() + std::ptrdiff_t(v0), vertices_.end());
  kept->indices.reserve(indices_.size() - capture_.indices);
  for (std::size_t i = capture_.indices; i < indices_.size(); ++i) kept->indices.push_back(std::uint16_t(indices_[i] - v0));
  kept->paths.reserve(paths_.size() - capture_.paths);
  for (std::size_t i = capture_.paths; i < paths_.size(); ++i) {
    PathRange range = paths_[i];
    if (range.fill_count > 0) range.fill_offset -= v0;
    if (range.stroke_count > 0) range.stroke_offset -= v0;
    kept->paths.push_back(range);
  }
  kept->calls = capture_.calls;
  kept->uniforms = capture_.uniforms;
  // Noted only in kept frames; a recording made in another frame has none, and its replays work
  // their contents out anew.
  if (capture_.contents.size() == capture_.calls.size()) kept->contents = capture_.contents;
  return kept;
}

Result<bool> Renderer::replay(g::RenderingBackend& backend, const RecordedDraws& recording) {
  if (recording.owner != this || recording.vertices.size() >= vertex_budget) return false;
  if (auto flushed = flush_if_needed(backend, recording.vertices.size()); !flushed) {
    return std::unexpected(std::move(flushed.error()));
  }
  const std::size_t v0 = vertices_.size();
  if (v0 + recording.vertices.size() > max_index) return false;
  const std::size_t i0 = indices_.size();
  const std::size_t p0 = paths_.size();
  // A recording without vertices copies none: its data() may be null, which memcpy must not get.
  if (!recording.vertices.empty()) {
    vertices_.resize(v0 + recording.vertices.size());
    std::memcpy(vertices_.data() + v0, recording.vertices.data(), recording.vertices.size() * sizeof(GpuVertex));
  }
  std::uint16_t* out = grow_indices(recording.indices.size());
  for (const std::uint16_t index : recording.indices) *out++ = std::uint16_t(index + v0);
  for (PathRange range : recording.paths) {
    if (range.fill_count > 0) range.fill_offset += v0;
    if (range.stroke_count > 0) range.stroke_offset += v0;
    paths_.push_back(range);
  }
  const std::span<const FragUniforms> uniforms(recording.uniforms);
  replaying_ = &recording;
  for (std::size_t k = 0; k < recording.calls.size(); ++k) {
    replayed_call_ = k;
    Call call = recording.calls[k];
    const std::size_t end = k + 1 < recording.calls.size() ? recording.calls[k + 1].uniform_offset : uniforms.size();
    const std::span<const FragUniforms> own = uniforms.subspan(call.uniform_offset, end - call.uniform_offset);
    call.path_offset += p0;
    call.fill.offset += i0;
    call.strips.offset += i0;
    call.cover.offset += i0;
    if (call.cover_vertex_count > 0) call.cover_first_vertex += v0;
    add_call(call, own);
  }
  replaying_ = nullptr;
  return true;
}

Result<> Renderer::flush(g::RenderingBackend& backend) {
  // What a recording under way noted is drawn and gone.
  capture_.keepable = false;
  if (keeping_ && !spilled_) {
    spill(backend);
    return {};
  }
  if (!calls_.empty()) draw_lists(backend, current_lists(), {});
  clear_lists();
  return {};
}

Result<> Renderer::next_batch(g::RenderingBackend& backend) {
  if (!keeping_ || spilled_) return flush(backend);
  capture_.keepable = false;
  sealed_.push_back({std::move(vertices_), std::move(indices_), std::move(calls_), std::move(uniforms_),
                     std::move(gradients_), std::move(call_reaches_), std::move(draw_parts_)});
  clear_lists();
  return {};
}

void Renderer::draw_lists(g::RenderingBackend& backend, Lists lists, std::span<const PixelRect> clip) {
  if (lists.calls.empty()) return;
  const bool log = std::getenv("KESTRIN_QUENNA_FLUSH_LOG") != nullptr;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();

  backend.begin_pass(target_, std::nullopt, std::nullopt, g::PassAction::nothing());
  const Clock::time_point begun = Clock::now();

  const std::size_t vertex_count = lists.vertices.size(), index_count = lists.indices.size();
  grow_buffers(backend, vertex_count, index_count);
  const Clock::time_point grown = Clock::now();
  backend.buffer_update(vertex_buffer_, g::BufferSource::slice(lists.vertices));
  if (!lists.indices.empty()) backend.buffer_update(index_buffer_, g::BufferSource::slice(lists.indices));
  const Clock::time_point uploaded = Clock::now();

  const auto [screen_width, screen_height] = metrics_.screen_size();
  std::span<FragUniforms> all_uniforms = lists.uniforms;
  for (FragUniforms& u : all_uniforms) {
    u.view_size[0] = screen_width;
    u.view_size[1] = screen_height;
  }
  std::size_t draws = 0;
  const auto draw_call = [&](const Call& call) {
    const std::size_t u = call.uniform_offset;
    // A call without an image binds the placeholder, so that the image slot always holds a texture;
    // its nearest filtering is the cheapest read should a program sample it.
    g::TextureId image = placeholder_;
    if (call.image) {
      const TextureEntry* entry = texture(*call.image);
      if (entry == nullptr) kestrin_common::fatal(not_found(*call.image));
      image = entry->texture;
    }
    const g::Bindings bindings{{vertex_buffer_}, index_buffer_, {image}};
    // Each pass runs the program of the uniforms it draws with.
    const auto use = [&](PipelineVariant variant, std::size_t uniform) {
      const Program program = program_for(all_uniforms[uniform], call.full_coverage);
      backend.apply_pipeline(cached_pipeline(backend, call.composite, variant, program));
      backend.apply_bindings(bindings);
    };
    if (call.gradient_count > 0) {
      const Program fill = program_for(all_uniforms[u], call.full_coverage);
      const Program program{ProgramPaint::GradientBatch, fill.scissor, fill.plain};
      backend.apply_pipeline(cached_pipeline(backend, call.composite, PipelineVariant::ConvexFill, program));
      backend.apply_bindings(bindings);
      load_batch(batch_uniforms_, all_uniforms[u], lists.gradients.subspan(call.gradient_offset, call.gradient_count));
      backend.apply_uniforms(g::UniformsSource::table(batch_uniforms_));
      draw_range(backend, call.fill, draws);
      return;
    }
    const auto uniforms = [&](std::size_t i) { backend.apply_uniforms(g::UniformsSource::table(all_uniforms[i])); };
    const auto one_pass = [&](PipelineVariant variant, const IndexRange& range) {
      use(variant, u);
      uniforms(u);
      draw_range(backend, range, draws);
    };
    switch (call.kind) {
      case CallKind::Fill: {
        const bool even_odd = call.fill_rule == quenna::context::FillRule::EvenOdd;
        one_pass(even_odd ? PipelineVariant::EvenOddStencil : PipelineVariant::FillStencil, call.fill);
        use(even_odd ? PipelineVariant::EvenOddFringe : PipelineVariant::FillFringe, u + 1);
        uniforms(u + 1);
        draw_range(backend, call.strips, draws);
        use(even_odd ? PipelineVariant::EvenOddCover : PipelineVariant::FillCover, u + 1);
        draw_range(backend, call.cover, draws);
        break;
      }
      case CallKind::ConvexFill: one_pass(PipelineVariant::ConvexFill, call.fill); break;
      // One pass with full coverage. Without a stencil a second pass would cover the stroke's
      // inside twice and make translucent strokes more opaque than their colour.
      case CallKind::Stroke: one_pass(PipelineVariant::Stroke, call.strips); break;
      case CallKind::Triangles: one_pass(PipelineVariant::Triangles, call.fill); break;
    }
  };
  if (clip.empty()) {
    for (const Call& call : lists.calls) draw_call(call);
  } else {
    // The rectangles do not overlap: each pixel is drawn under one of them, by the calls that
    // reach it, in their order.
    const int target_height = target_box().y1;
    for (const PixelRect& r : clip) {
      backend.apply_scissor_rect(r.x0, target_height - r.y1, r.x1 - r.x0, r.y1 - r.y0);
      for (std::size_t k = 0; k < lists.calls.size(); ++k) {
        const CallReach& reach = lists.reaches[k];
        if (!reach.box.intersects(r)) continue;
        const Call& call = lists.calls[k];
        if (reach.part_count <= 1 || call.kind == CallKind::Fill) {
          draw_call(call);
          continue;
        }
        // Of a call that many draws joined, the runs of those that reach the rectangle: a
        // software rasteriser shades the vertices of every triangle drawn, scissored or not.
        const std::span<const DrawPart> parts = lists.parts.subspan(reach.first_part, reach.part_count);
        for (std::size_t i = 0; i < parts.size();) {
          if (!parts[i].box.intersects(r)) {
            ++i;
            continue;
          }
          std::size_t j = i;
          while (j + 1 < parts.size() && parts[j + 1].box.intersects(r)) ++j;
          Call run = call;
          run.fill = {parts[i].fill.offset, parts[j].fill.offset + parts[j].fill.count - parts[i].fill.offset};
          run.strips = {parts[i].strips.offset, parts[j].strips.offset + parts[j].strips.count - parts[i].strips.offset};
          draw_call(run);
          i = j + 1;
        }
      }
    }
  }
  const Clock::time_point submitted = Clock::now();
  backend.end_render_pass();
  // The batch goes to the GPU now rather than at the end of the frame, so that it is drawn while
  // the next batch is recorded (a software rasteriser otherwise starts only when the frame is
  // read or finished).
  if (opengl_) tarnel::native::gl::glFlush();
  const Clock::time_point ended = Clock::now();
  batches_drawn_ += 1;

  last_flush_ = {lists.calls.size(), draws, vertex_count, index_count, index_capacity_};
  if (log) {
    std::fprintf(stderr,
                 "[quenna-flush] begin=%.2fms buffer_upload=%.2fms submit=%.2fms end=%.2fms total=%.2fms calls=%zu "
                 "draws=%zu vertices=%zu indices=%zu indices_cap=%zu\n",
                 milliseconds(begun - start), milliseconds(uploaded - grown), milliseconds(submitted - uploaded),
                 milliseconds(ended - submitted), milliseconds(ended - start), last_flush_.calls, last_flush_.draws,
                 last_flush_.vertices, last_flush_.indices, last_flush_.index_capacity);
  }
}

// --- Kept frames ---

PixelRect Renderer::target_box() const {
  const auto [width, height] = metrics_.screen_size();
  return {0, 0, static_cast<int>(std::max(0.0f, std::trunc(width))), static_cast<int>(std::max(0.0f, std::trunc(height)))};
}

void Renderer::begin_kept_frame() {
  keeping_ = true;
  spilled_ = false;
  kept_frames_ += 1;
  draws_.clear();
  sealed_.clear();
  // Draws recorded before the frame began are not in its digests: drawn with it, whole.
  if (!calls_.empty()) {
    call_reaches_.assign(calls_.size(), CallReach{target_box(), 0, 0});
    draws_.push_back({kept_frames_, target_box()});
    kept_valid_ = false;
  }
}

DrawContent Renderer::draw_content(const Call& call, std::span<const FragUniforms> uniforms) {
  // The call's vertices are the run its indices point into; its digest covers them, the indices
  // relative to the run, and everything else the draw reads but its texture's content.
  std::size_t low = std::numeric_limits<std::size_t>::max(), high = 0;
  const auto reach = [&](const IndexRange& range) {
    for (std::size_t i = range.offset; i < range.offset + range.count; ++i) {
      low = std::min<std::size_t>(low, indices_[i]);
      high = std::max<std::size_t>(high, indices_[i]);
    }
  };
  reach(call.fill);
  reach(call.strips);
  reach(call.cover);
  DrawContent content;
  Digest digest;
  digest.add(call.kind);
  digest.add(call.composite);
  digest.add(call.fill_rule);
  digest.add(call.full_coverage);
  digest.add(call.fill.count);
  digest.add(call.strips.count);
  digest.add(call.cover.count);
  digest.add(call.image.value_or(std::numeric_limits<ImageId>::max()));
  digest.add_span(uniforms);
  digest.add_span(std::span<const BatchedGradient>(gradients_).subspan(call.gradient_offset, call.gradient_count));
  if (low <= high) {
    const std::span<const GpuVertex> run = std::span<const GpuVertex>(vertices_).subspan(low, high - low + 1);
    digest.add_span(run);
    relative_indices_.clear();
    for (const IndexRange* range : {&call.fill, &call.strips, &call.cover}) {
      for (std::size_t i = range->offset; i < range->offset + range->count; ++i) {
        relative_indices_.push_back(static_cast<std::uint16_t>(indices_[i] - low));
      }
    }
    digest.add_span(std::span<const std::uint16_t>(relative_indices_));
    float x0 = run[0].x, y0 = run[0].y, x1 = run[0].x, y1 = run[0].y;
    for (const GpuVertex& v : run) {
      x0 = std::min(x0, v.x), y0 = std::min(y0, v.y);
      x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
    }
    // A pixel is drawn when its centre lies inside a triangle: within the vertices' bounds. A
    // pixel more on each side allows for the rasteriser's rounding of positions.
    constexpr float far_out = 1 << 24;
    if (!(x0 > -far_out && y0 > -far_out && x1 < far_out && y1 < far_out)) {  // also NaN
      content.unbounded = true;
    } else {
      content.box = {static_cast<int>(std::floor(x0)) - 1, static_cast<int>(std::floor(y0)) - 1,
                     static_cast<int>(std::ceil(x1)) + 1, static_cast<int>(std::ceil(y1)) + 1};
    }
  }
  content.digest = digest.value();
  return content;
}

void Renderer::note_kept_draw(const Call& call, std::span<const FragUniforms> uniforms) {
  // A replayed call draws what it drew when it was recorded: its content is known.
  const bool known = replaying_ != nullptr && replayed_call_ < replaying_->contents.size();
  const DrawContent content = known ? replaying_->contents[replayed_call_] : draw_content(call, uniforms);
  if (capture_.active) capture_.contents.push_back(content);
  Digest digest;
  digest.add(content.digest);
  if (call.image) {
    digest.add(*call.image < texture_versions_.size() ? texture_versions_[*call.image] : 0);
    // A texture made elsewhere (a guest's picture) may hold anything by the next frame.
    if (const TextureEntry* entry = texture(*call.image); entry != nullptr && entry->external) digest.add(kept_frames_);
  }
  const PixelRect target = target_box();
  KeptDraw draw;
  draw.digest = digest.value();
  if (content.unbounded) {
    draw.box = target;
  } else if (!content.box.empty()) {
    draw.box = overlap(target, content.box);
    if (draw.box.empty()) draw.box = {};
  }
  draws_.push_back(draw);
}

bool Renderer::pending_draws_from(ImageId image) const {
  const auto uses = [image](std::span<const Call> calls) {
    return std::ranges::any_of(calls, [image](const Call& call) { return call.image == image; });
  };
  if (uses(calls_)) return true;
  return std::ranges::any_of(sealed_, [&](const SealedBatch& batch) { return uses(batch.calls); });
}

void Renderer::clear_target(g::RenderingBackend& backend, std::span<const PixelRect> rects) {
  for (const PixelRect& r : rects) {
    backend.begin_pass(target_, std::nullopt, g::Rect{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0},
                       g::PassAction::clear(g::Color{0, 0, 0, 0}, 1.0f, 0));
    backend.end_render_pass();
  }
}

void Renderer::spill(g::RenderingBackend& backend) {
  spilled_ = true;
  const PixelRect whole = target_box();
  clear_target(backend, std::span(&whole, 1));
  for (SealedBatch& batch : sealed_) draw_lists(backend, batch.lists(), {});
  sealed_.clear();
  draw_lists(backend, current_lists(), {});
  clear_lists();
}

KeptFrame Renderer::end_kept_frame(g::RenderingBackend& backend) {
  KeptFrame result;
  const PixelRect whole = target_box();
  {
    std::vector<PixelRect> boxes;
    boxes.reserve(draws_.size());
    for (const KeptDraw& d : draws_) boxes.push_back(d.box);
    result.covered = covering(boxes, 12);
  }
  if (spilled_) {
    // Drawn whole already; what is left is drawn now. The frame after it is drawn whole too: the
    // glyph atlas may have been emptied and filled again in between, so that a draw reading the
    // same texels no longer means the same pixels.
    draw_lists(backend, current_lists(), {});
    clear_lists();
    result.whole = true;
    result.drawn.push_back(whole);
    kept_valid_ = false;
    keeping_ = false;
    last_draws_.swap(draws_);
    return result;
  }
  std::vector<PixelRect> changed;
  bool all = !kept_valid_;
  if (!all) {
    changed_boxes(last_draws_, draws_, changed);
    result.drawn = gathered(changed, 4);
    long long area = 0;
    for (const PixelRect& r : result.drawn) area += r.area();
    // Past half of the target, drawing it whole costs about the same and skips the culling.
    all = 2 * area > whole.area();
  }
  if (all) {
    result.whole = true;
    result.drawn.assign(1, whole);
    clear_target(backend, result.drawn);
    for (SealedBatch& batch : sealed_) draw_lists(backend, batch.lists(), {});
    draw_lists(backend, current_lists(), {});
  } else if (!result.drawn.empty()) {
    clear_target(backend, result.drawn);
    for (SealedBatch& batch : sealed_) draw_lists(backend, batch.lists(), result.drawn);
    draw_lists(backend, current_lists(), result.drawn);
  }
  sealed_.clear();
  clear_lists();
  keeping_ = false;
  kept_valid_ = true;
  last_draws_.swap(draws_);
  return result;
}

void Renderer::bump_version(ImageId image) {
  if (texture_versions_.size() <= image) texture_versions_.resize(image + 1, 0);
  texture_versions_[image] = ++versions_made_;
}

Result<ImageId> Renderer::create_texture(g::RenderingBackend& backend, quenna::renderer::TextureType type,
                                         std::uint32_t width, std::uint32_t height,
                                         quenna::renderer::ImageFlags flags,
                                         std::optional<std::span<const std::uint8_t>> data) {
  if (width > max_texture_side || height > max_texture_side) {
    return std::unexpected(QuennaError::texture("texture of " + std::to_string(width) + " x " +
                                                std::to_string(height) + " pixels is too large"));
  }
  const bool rgba = type == quenna::renderer::TextureType::Rgba;
  const std::size_t bytes = std::size_t{width} * height * (rgba ? 4 : 1);
  if (data && data->size() != bytes) {
    return std::unexpected(QuennaError::texture("texture data of " + std::to_string(data->size()) +
                                                " bytes does not fit " + std::to_string(width) + " x " +
                                                std::to_string(height) + " pixels"));
  }
  std::vector<std::uint8_t> zeros;
  if (!data) zeros.assign(bytes, 0);
  const std::span<const std::uint8_t> pixels = data ? *data : std::span<const std::uint8_t>(zeros);

  g::TextureParams params;
  params.format = rgba ? g::TextureFormat::Rgba8 : g::TextureFormat::Alpha8;
  params.wrap = g::TextureWrap::ClampToEdge;
  params.mipmap_filter = g::MipmapFilter::None;
  params.kind = g::TextureKind::Texture2D;
  const bool nearest = (flags & quenna::renderer::IMAGE_NEAREST) != 0;
  params.min_filter = params.mag_filter = nearest ? g::FilterMode::Nearest : g::FilterMode::Linear;
  params.width = width;
  params.height = height;
  params.sample_count = 1;
  const g::TextureId texture = backend.new_texture(g::TextureAccess::Static, g::TextureSource::bytes(pixels), params);
  const bool repeat_x = (flags & quenna::renderer::IMAGE_REPEAT_X) != 0;
  const bool repeat_y = (flags & quenna::renderer::IMAGE_REPEAT_Y) != 0;
  if (repeat_x || repeat_y) {
    backend.texture_set_wrap(texture, repeat_x ? g::TextureWrap::Repeat : g::TextureWrap::ClampToEdge,
                             repeat_y ? g::TextureWrap::Repeat : g::TextureWrap::ClampToEdge);
  }

  return store_texture({texture, flags, false, params.format, width, height});
}

ImageId Renderer::store_texture(const TextureEntry& entry) {
  ImageId slot = textures_.size();
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
    textures_[slot] = entry;
  } else {
    textures_.push_back(entry);
  }
  bump_version(slot);
  return slot;
}

Result<> Renderer::update_texture(g::RenderingBackend& backend, ImageId image, std::uint32_t x, std::uint32_t y,
                                  std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> data) {
  const TextureEntry* entry = texture(image);
  if (entry == nullptr) return std::unexpected(QuennaError::texture(not_found(image)));
  const std::size_t pixel = entry->format == g::TextureFormat::Alpha8 ? 1 : 4;
  if (std::uint64_t{x} + width > entry->width || std::uint64_t{y} + height > entry->height ||
      data.size() != std::size_t{width} * height * pixel) {
    return std::unexpected(QuennaError::texture("update outside texture '" + std::to_string(image) + "'"));
  }
  if ((entry->flags & quenna::renderer::IMAGE_GROWS_ONLY) == 0) {
    // Draws of this frame read the texels as they were: drawn before they change.
    if (keeping_ && !spilled_ && pending_draws_from(image)) spill(backend);
    bump_version(image);
  }
  backend.texture_update_part(entry->texture, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                              static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), data);
  return {};
}

Result<> Renderer::delete_texture(g::RenderingBackend& backend, ImageId image) {
  const TextureEntry* entry = texture(image);
  if (entry == nullptr) return std::unexpected(QuennaError::texture(not_found(image)));
  if (keeping_ && !spilled_ && pending_draws_from(image)) spill(backend);
  if (!entry->external) backend.delete_texture(entry->texture);
  textures_[image].reset();
  bump_version(image);
  free_slots_.push_back(image);
  return {};
}

Result<ImageId> Renderer::create_texture_from_raw_gl(std::uint32_t gl_texture, std::uint32_t width,
                                                     std::uint32_t height, quenna::renderer::ImageFlags flags) {
  return store_texture({g::TextureId::from_raw_gl(gl_texture), flags, true, g::TextureFormat::Rgba8, width, height});
}

// The adapter: every operation goes to the renderer with the rendering interface.

std::pair<float, float> RendererCtx::view_size() { return renderer_.metrics().screen_size(); }
float RendererCtx::device_pixel_ratio() { return renderer_.metrics().dpi_scale(); }

Result<> RendererCtx::clear_screen(const quenna::context::Color& c) {
  backend_.clear(g::Color{c.r, c.g, c.b, c.a}, std::nullopt, std::nullopt);
  return {};
}

Result<ImageId> RendererCtx::create_texture(quenna::renderer::TextureType type, std::uint32_t width,
                                            std::uint32_t height, quenna::renderer::ImageFlags flags,
                                            std::optional<std::span<const std::uint8_t>> data) {
  return renderer_.create_texture(backend_, type, width, height, flags, data);
}

Result<> RendererCtx::update_texture(ImageId image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                     std::uint32_t height, std::span<const std::uint8_t> data) {
  return renderer_.update_texture(backend_, image, x, y, width, height, data);
}

Result<> RendererCtx::delete_texture(ImageId image) { return renderer_.delete_texture(backend_, image); }

Result<ImageId> RendererCtx::create_texture_from_raw_gl(std::uint32_t gl_texture, std::uint32_t width,
                                                        std::uint32_t height, quenna::renderer::ImageFlags flags) {
  return renderer_.create_texture_from_raw_gl(gl_texture, width, height, flags);
}

Result<> RendererCtx::fill(const Paint& paint, const CompositeOperationState& composite, const Scissor& scissor,
                           float fringe, const std::array<float, 4>& bounds, std::span<const Path> paths,
                           std::span<const Vertex> vertices, quenna::context::FillRule rule) {
  return renderer_.fill(backend_, paint, composite, scissor, fringe, bounds, paths, vertices, rule);
}

Result<> RendererCtx::stroke(const Paint& paint, const CompositeOperationState& composite, const Scissor& scissor,
                             float fringe, float stroke_width, std::span<const Path> paths,
                             std::span<const Vertex> vertices) {
  return renderer_.stroke(backend_, paint, composite, scissor, fringe, stroke_width, paths, vertices);
}

Result<> RendererCtx::triangles(const Paint& paint, const CompositeOperationState& composite, const Scissor& scissor,
                                std::span<const Vertex> vertices) {
  return renderer_.triangles(backend_, paint, composite, scissor, vertices);
}

Result<> RendererCtx::flush() { return renderer_.flush(backend_); }

void RendererCtx::begin_recording() { renderer_.begin_recording(); }

std::unique_ptr<quenna::renderer::DrawRecording> RendererCtx::end_recording() { return renderer_.end_recording(); }

Result<bool> RendererCtx::replay(const quenna::renderer::DrawRecording& recording) {
  const auto* kept = dynamic_cast<const RecordedDraws*>(&recording);
  if (kept == nullptr) return false;
  return renderer_.replay(backend_, *kept);
}

}  // namespace quennor::nvgimpl
