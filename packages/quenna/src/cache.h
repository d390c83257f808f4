#pragma once

// Path flattening and tessellation: the vector context's command list becomes flattened
// polylines, and those become vertex lists for the GPU back end: for a fill a fan of interior
// vertices per sub-path and an optional antialiasing fringe strip, for a stroke one triangle strip
// per sub-path with its joins and caps. The lists are cleared and reused, never shrunk, so steady
// frames allocate nothing here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quenna/command.h"
#include "quenna/math.h"

namespace quenna::cache {

// Bits of PathPoint::flags.
enum PointFlags : std::uint8_t { CORNER = 1, LEFT = 2, BEVEL = 4, INNER_BEVEL = 8 };

// One flattened point, in device space.
struct PathPoint {
  float x = 0, y = 0;
  float dx = 0, dy = 0;    // unit direction to the next point of the sub-path (the last to the first)
  float dmx = 0, dmy = 0;  // join extrusion
  float len = 0;           // length of the segment to the next point
  std::uint8_t flags = 0;  // PointFlags
};

// x, y in device pixels; u across the stroke or fringe (0 outer edge, 0.5 centre, 1 opposite edge);
// v is 1 except at the antialiased end of a butt or square cap.
struct Vertex {
  float x = 0, y = 0, u = 0, v = 0;
  friend constexpr bool operator==(const Vertex&, const Vertex&) = default;
};

// One sub-path: its points and its ranges in the vertex list.
struct Path {
  std::size_t first = 0;  // index of its first point
  std::size_t count = 0;  // number of points
  std::size_t num_bevel = 0;
  std::size_t fill = 0, num_fill = 0;      // fill vertices
  std::size_t stroke = 0, num_stroke = 0;  // fringe or stroke strip; num_stroke 0 when absent
  bool closed = false;
  context::Solidity solidity = context::Solidity::Solid;
  bool convex = false;
  bool solidity_given = false;  // set by a Solidity command (otherwise taken from the drawing order)
  bool drawn = false;           // a segment (a line, a curve or a close) follows its move
};

// Appends the vertices of one bevelled join at p1 (8 with the BEVEL flag, 10 without).
Vertex* bevel_join(Vertex* dst, const PathPoint& p0, const PathPoint& p1, float lw, float rw, float lu, float ru);

class PathCache {
 public:
  // Empties the points and paths (the context's begin_path).
  void clear();

  // Rebuilds points and paths from the commands; computes directions, lengths and bounds.
  //
  // Each sub-path keeps its solidity: one given by a Solidity command, or else one taken from the
  // order its points are drawn in: the first sub-path with an area sets the solid orientation and
  // a sub-path drawn the other way round is a hole. Solid paths are then turned anticlockwise on
  // screen and holes clockwise, so the stencil's non-zero winding fills exactly what the drawn
  // paths enclose (an outline ring or an inset shadow keeps its hole).
  //
  // Without `orient` the points keep the order they are drawn in, as a dashed stroke needs: its
  // dashes start where each sub-path does.
  void flatten_paths(std::span<const context::Command> commands, float dist_tol, float tess_tol, bool orient = true);
  // Readies flattened paths for a stroke:
  // - a sub-path that drew something but collapsed to a point (`M x y h0`, `M x y z`, a dash of no
  //   length) becomes a dot: a path of one point whose caps draw it, facing `dot_direction` (the
  //   user space's x axis; a dash faces along its path);
  // - with a dash pattern (lengths alternately on and off, an even number of them, none negative,
  //   their sum positive; device pixels) every sub-path is cut into its dashes, the pattern
  //   starting anew at each sub-path, `dash_offset` into it. A closed sub-path whose first and last
  //   dash meet at its start joins them there, and one drawn whole stays closed. A pattern that
  //   would cut more than `max_dashes` dashes leaves the paths whole, as does an invalid one.
  void prepare_stroke(std::span<const float> dash_pattern, float dash_offset, math::Point dot_direction, float dist_tol,
                      std::size_t max_dashes = dash_limit);
  // The most dashes a stroke is cut into, and the most vertices their caps may take together (a
  // wide round cap takes dozens): beyond either the stroke is drawn solid.
  static constexpr std::size_t dash_limit = 250'000;
  static constexpr std::size_t dash_vertex_limit = 3'000'000;
  // The vertices the two caps of an open sub-path take at most, for half-width w.
  [[nodiscard]] static std::size_t cap_vertices(context::LineCap cap, float w, float tess_tol);
  // Recursive cubic flattening from (x1, y1) through two controls to (x4, y4); appends to the
  // current sub-path.
  void tesselate_bezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int level,
                        std::uint8_t flags, float tess_tol);
  // Join extrusions, point flags, bevel counts and convexity for a stroke of half-width w. A path
  // is convex when all its turns go left and it winds around once (a star drawn in one stroke
  // turns left throughout but crosses itself). A round or bevel join whose mitre would stand out
  // less than `flat_tol` beyond it is mitred, and an inner bevel whose vertices lie within
  // `flat_tol` of the mitre's is left out: the joins cannot be told apart, and the mitre takes two
  // vertices where the others take eight or more (the joins between the short steps of a
  // flattened curve).
  void calculate_joins(float w, context::LineJoin join, float miter_limit, float flat_tol = 0);
  // Fill vertices, and fringe strips when w > 0.
  void expand_fill(float w, context::LineJoin join, float miter_limit, float fringe);
  // Stroke strips of half-width w.
  void expand_stroke(context::LineCap cap, context::LineJoin join, float w, float fringe, float miter_limit,
                     float tess_tol);

  [[nodiscard]] std::span<const PathPoint> points() const { return points_; }
  [[nodiscard]] std::span<const Path> paths() const { return paths_; }
  [[nodiscard]] std::span<const Vertex> vertices() const { return vertices_; }
  // The vertex list, also filled by glyph runs.
  [[nodiscard]] std::vector<Vertex>& vertices_mut() { return vertices_; }
  // min x, min y, max x, max y of the points of the last flattening.
  [[nodiscard]] const std::array<float, 4>& bounds() const { return bounds_; }

 private:
  void add_path();
  void add_point(float x, float y, std::uint8_t flags, float tolerance);
  void finish_paths(float dist_tol, bool orient);
  // Cuts the paths into their dashes → false (the paths left whole) when positions stop advancing.
  bool cut_dashes(std::span<const float> pattern, float dash_offset, float dist_tol);
  void assign_solidity();
  // Resizes the vertex list to the sum of each path's budget → its start, or null (and an empty
  // list) when there are no paths.
  template <class Budget>
  Vertex* prepare_vertices(Budget&& per_path);
  Vertex* round_join(Vertex* dst, const PathPoint& p0, const PathPoint& p1, float lw, float rw, float lu, float ru,
                     std::size_t ncap);

  std::vector<PathPoint> points_;
  std::vector<Path> paths_;
  std::vector<Vertex> vertices_;
  std::vector<float> areas_;  // scratch: signed area of each path during flattening
  std::vector<PathPoint> dash_points_;  // scratch of cut_dashes, swapped with the lists
  std::vector<Path> dash_paths_;
  std::array<float, 4> bounds_{0, 0, 0, 0};
};

}  // namespace quenna::cache
