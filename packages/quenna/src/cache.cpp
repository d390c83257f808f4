/*
 * Turns drawing commands into the vertices of fills and strokes. Flattening reduces the commands
 * to sub-paths of straight segments with unit directions and lengths; a stroke may then be cut
 * into dashes; an expansion classifies the joins, sizes one shared vertex list and writes the
 * paths into it, leaving in each path the ranges it occupies. The order matters, since each stage
 * reads what the one before left in the shared points and paths. Throughout, y points down and
 * (dy, -dx) is the normal to the left of the direction of travel.
 */
#include "quenna/cache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "kestrin_common/fatal.h"

namespace quenna::cache {

using context::Command;
using context::LineCap;
using context::LineJoin;
using context::Solidity;

namespace {

constexpr float pi = std::numbers::pi_v<float>;
// Round caps and joins are split into at most this many steps per half circle (a guard for
// degenerate tolerances; ordinary strokes need a few dozen at most).
constexpr std::size_t max_cap_divisions = 1024;

// Writes one vertex and returns the place for the next. It checks no bounds: room comes from the
// budget that `prepare_vertices` reserved, so whoever adds a `put` to a join or cap must raise the
// matching budget.
Vertex* put(Vertex* dst, float x, float y, float u, float v) {
  *dst = {x, y, u, v};
  return dst + 1;
}

// Divides (dx, dy) by its length when the length exceeds 1e-6; answers the length.
float normalize(float& dx, float& dy) {
  const float d = std::sqrt(dx * dx + dy * dy);
  // A vector this short keeps its value, which avoids a division by zero for coinciding points.
  if (d > 1e-6f) {
    const float id = 1.0f / d;
    dx *= id;
    dy *= id;
  }
  return d;
}

// Compares squared distances to save the root. The comparison is strict, so with a tolerance of 0
// even identical points count as different.
bool points_equal(float x1, float y1, float x2, float y2, float tolerance) {
  const float dx = x2 - x1;
  const float dy = y2 - y1;
  return dx * dx + dy * dy < tolerance * tolerance;
}

// Twice the signed area of the triangle (a, b, c), positive for an anticlockwise turn on screen.
float triangle_area2(const PathPoint& a, const PathPoint& b, const PathPoint& c) {
  return (c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y);
}

// Sums signed triangles fanned out from the first point; parts outside a concave outline cancel
// out. The sign gives the direction: a 10 by 10 square yields 100 when drawn anticlockwise on
// screen and -100 clockwise. Fewer than three points give 0.
float polygon_area(std::span<const PathPoint> pts) {
  float area = 0;
  for (std::size_t i = 2; i < pts.size(); ++i) area += triangle_area2(pts[0], pts[i - 1], pts[i]);
  return area * 0.5f;
}

// Divisions of a half circle of radius r that keep its chords within tolerance of the arc.
std::size_t curve_divisions(float r, float tolerance) {
  // A chord that spans the angle da strays from the arc by about the tolerance. For r = 10 and a
  // tolerance of 0.25, acos(10 / 10.25) is about 0.221, da about 0.443, and pi / da about 7.1,
  // which rounds up to 8.
  const float da = std::acos(r / (r + tolerance)) * 2.0f;
  const float divisions = std::ceil(pi / da);
  // At least 2, because the cap and join loops divide by the count minus 1.
  if (!(divisions >= 2.0f)) return 2;  // also NaN
  // A tolerance of 0 makes da 0 and the quotient infinite; comparing before the conversion keeps
  // such a value out of the integer cast.
  return divisions >= float(max_cap_divisions) ? max_cap_divisions : std::size_t(divisions);
}

// The two outer points of a join on the side of width w: the segments' own offsets at an inner
// bevel, otherwise the mitred extrusion for both.
void choose_bevel(bool inner_bevel, const PathPoint& p0, const PathPoint& p1, float w, float& x0, float& y0,
                  float& x1, float& y1) {
  // Positive w gives the left side, negative w the right. At an inner bevel the two points differ,
  // one per segment; otherwise both are the same mitre point.
  if (inner_bevel) {
    x0 = p1.x + p0.dy * w;
    y0 = p1.y - p0.dx * w;
    x1 = p1.x + p1.dy * w;
    y1 = p1.y - p1.dx * w;
  } else {
    x0 = p1.x + p1.dmx * w;
    y0 = p1.y + p1.dmy * w;
    x1 = p1.x + p1.dmx * w;
    y1 = p1.y + p1.dmy * w;
  }
}

// Starts a strip with two pairs across the line: the outer one at v = 0, then one a distance aa
// further in at v = 1, so v ramps over the fringe. d moves the inner pair back from the end point,
// against the direction of travel; a negative d moves it into the line.
Vertex* butt_cap_start(Vertex* dst, const PathPoint& p, float dx, float dy, float w, float d, float aa, float u0,
                       float u1) {
  const float px = p.x - dx * d;
  const float py = p.y - dy * d;
  const float dlx = dy;
  const float dly = -dx;
  dst = put(dst, px + dlx * w - dx * aa, py + dly * w - dy * aa, u0, 0);
  dst = put(dst, px - dlx * w - dx * aa, py - dly * w - dy * aa, u1, 0);
  dst = put(dst, px + dlx * w, py + dly * w, u0, 1);
  return put(dst, px - dlx * w, py - dly * w, u1, 1);
}

// The mirror image of the start cap: the pair at v = 1 comes first, as it continues the strip of
// the line's body, and the pair at v = 0 ends it.
Vertex* butt_cap_end(Vertex* dst, const PathPoint& p, float dx, float dy, float w, float d, float aa, float u0,
                     float u1) {
  const float px = p.x + dx * d;
  const float py = p.y + dy * d;
  const float dlx = dy;
  const float dly = -dx;
  dst = put(dst, px + dlx * w, py + dly * w, u0, 1);
  dst = put(dst, px - dlx * w, py - dly * w, u1, 1);
  dst = put(dst, px + dlx * w + dx * aa, py + dly * w + dy * aa, u0, 0);
  return put(dst, px - dlx * w + dx * aa, py - dly * w + dy * aa, u1, 0);
}

// Walks the half circle behind the point from the right edge to the left, alternating arc points
// with the centre so that the strip acts as a fan. The last pair spans the full width and hands
// over to the body. That makes 2 * ncap + 2 vertices, the figure `cap_vertices` counts on.
Vertex* round_cap_start(Vertex* dst, const PathPoint& p, float dx, float dy, float w, std::size_t ncap, float u0,
                        float u1) {
  const float dlx = dy;
  const float dly = -dx;
  for (std::size_t i = 0; i < ncap; ++i) {
    // Dividing by ncap - 1 makes the first angle 0 and the last pi, so the arc meets both edges
    // exactly.
    const float a = float(i) / float(ncap - 1) * pi;
    const float ax = std::cos(a) * w;
    const float ay = std::sin(a) * w;
    dst = put(dst, p.x - dlx * ax - dx * ay, p.y - dly * ax - dy * ay, u0, 1);
    dst = put(dst, p.x, p.y, 0.5f, 1);
  }
  dst = put(dst, p.x + dlx * w, p.y + dly * w, u0, 1);
  return put(dst, p.x - dlx * w, p.y - dly * w, u1, 1);
}

// The full-width pair comes first here, to finish the body; the fan then goes round ahead of the
// point. The vertex count is the same as for the start cap.
Vertex* round_cap_end(Vertex* dst, const PathPoint& p, float dx, float dy, float w, std::size_t ncap, float u0,
                      float u1) {
  const float dlx = dy;
  const float dly = -dx;
  dst = put(dst, p.x + dlx * w, p.y + dly * w, u0, 1);
  dst = put(dst, p.x - dlx * w, p.y - dly * w, u1, 1);
  for (std::size_t i = 0; i < ncap; ++i) {
    const float a = float(i) / float(ncap - 1) * pi;
    const float ax = std::cos(a) * w;
    const float ay = std::sin(a) * w;
    dst = put(dst, p.x, p.y, 0.5f, 1);
    dst = put(dst, p.x - dlx * ax + dx * ay, p.y - dly * ax + dy * ay, u0, 1);
  }
  return dst;
}

// Stops the program if an expansion wrote past the budget it computed (a broken invariant).
void check_budget(const Vertex* cursor, const std::vector<Vertex>& vertices) {
  if (cursor > vertices.data() + vertices.size()) kestrin_common::fatal("path tessellation exceeded its vertex budget");
}

}  // namespace

// Continues a strip through a corner that cannot use a single pair of mitre points. The side the
// path turns towards goes through `choose_bevel`; the other is either cut flat (BEVEL) or, when
// only the inner side needed treatment, still brought to its mitre point. Repeated vertices
// produce triangles without area, which let the strip change direction. It writes 8 vertices with
// BEVEL and 10 without, and the budgets of both expansions must cover the larger number.
Vertex* bevel_join(Vertex* dst, const PathPoint& p0, const PathPoint& p1, float lw, float rw, float lu, float ru) {
  const float dlx0 = p0.dy;
  const float dly0 = -p0.dx;
  const float dlx1 = p1.dy;
  const float dly1 = -p1.dx;
  const bool inner = (p1.flags & INNER_BEVEL) != 0;
  if (p1.flags & LEFT) {
    float lx0, ly0, lx1, ly1;
    choose_bevel(inner, p0, p1, lw, lx0, ly0, lx1, ly1);
    dst = put(dst, lx0, ly0, lu, 1);
    dst = put(dst, p1.x - dlx0 * rw, p1.y - dly0 * rw, ru, 1);
    if (p1.flags & BEVEL) {
      dst = put(dst, lx0, ly0, lu, 1);
      dst = put(dst, p1.x - dlx0 * rw, p1.y - dly0 * rw, ru, 1);
      dst = put(dst, lx1, ly1, lu, 1);
      dst = put(dst, p1.x - dlx1 * rw, p1.y - dly1 * rw, ru, 1);
    } else {
      // Only the inner side is bevelled, so the outer mitre corner is filled by triangles that
      // hang on the path point itself, with u = 0.5 for the middle of the line.
      const float rx0 = p1.x - p1.dmx * rw;
      const float ry0 = p1.y - p1.dmy * rw;
      dst = put(dst, p1.x, p1.y, 0.5f, 1);
      dst = put(dst, p1.x - dlx0 * rw, p1.y - dly0 * rw, ru, 1);
      dst = put(dst, rx0, ry0, ru, 1);
      dst = put(dst, rx0, ry0, ru, 1);
      dst = put(dst, p1.x, p1.y, 0.5f, 1);
      dst = put(dst, p1.x - dlx1 * rw, p1.y - dly1 * rw, ru, 1);
    }
    dst = put(dst, lx1, ly1, lu, 1);
    return put(dst, p1.x - dlx1 * rw, p1.y - dly1 * rw, ru, 1);
  }
  float rx0, ry0, rx1, ry1;
  // On a right turn the inner side is the right one, hence the negative width.
  choose_bevel(inner, p0, p1, -rw, rx0, ry0, rx1, ry1);
  dst = put(dst, p1.x + dlx0 * lw, p1.y + dly0 * lw, lu, 1);
  dst = put(dst, rx0, ry0, ru, 1);
  if (p1.flags & BEVEL) {
    dst = put(dst, p1.x + dlx0 * lw, p1.y + dly0 * lw, lu, 1);
    dst = put(dst, rx0, ry0, ru, 1);
    dst = put(dst, p1.x + dlx1 * lw, p1.y + dly1 * lw, lu, 1);
    dst = put(dst, rx1, ry1, ru, 1);
  } else {
    const float lx0 = p1.x + p1.dmx * lw;
    const float ly0 = p1.y + p1.dmy * lw;
    dst = put(dst, p1.x + dlx0 * lw, p1.y + dly0 * lw, lu, 1);
    dst = put(dst, p1.x, p1.y, 0.5f, 1);
    dst = put(dst, lx0, ly0, lu, 1);
    dst = put(dst, lx0, ly0, lu, 1);
    dst = put(dst, p1.x + dlx1 * lw, p1.y + dly1 * lw, lu, 1);
    dst = put(dst, p1.x, p1.y, 0.5f, 1);
  }
  dst = put(dst, p1.x + dlx1 * lw, p1.y + dly1 * lw, lu, 1);
  return put(dst, rx1, ry1, ru, 1);
}

void PathCache::clear() {
  points_.clear();
  paths_.clear();
}

// A path owns the run of points that starts at `first`. Points are only appended to the newest
// path, which keeps each run contiguous.
void PathCache::add_path() {
  Path path;
  path.first = points_.size();
  paths_.push_back(path);
}

void PathCache::add_point(float x, float y, std::uint8_t flags, float tolerance) {
  // A point before any path has nowhere to go and is dropped, so a line without a preceding move
  // draws nothing.
  if (paths_.empty()) return;
  Path& path = paths_.back();
  // Only points of the same path are merged; a new path may start exactly where the previous one
  // ended.
  if (path.count > 0 && !points_.empty()) {
    PathPoint& last = points_.back();
    if (points_equal(last.x, last.y, x, y, tolerance)) {
      // The earlier position stays, but a corner landing on a smooth point makes it a corner.
      last.flags |= flags;
      return;
    }
  }
  PathPoint point;
  point.x = x;
  point.y = y;
  point.flags = flags;
  points_.push_back(point);
  path.count += 1;
}

// Splits the curve at its middle until a piece is flat enough, then adds only that piece's end
// point. The start point must therefore be in the list already. Going through the first half
// before the second keeps the points in drawing order.
void PathCache::tesselate_bezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                 int level, std::uint8_t flags, float tess_tol) {
  // Bounds the recursion: levels 0 to 10 allow at most 2^10 = 1024 pieces.
  if (level > 10) return;
  const float dx = x4 - x1;
  const float dy = y4 - y1;
  // d2 and d3 are the control points' distances from the chord multiplied by its length, so the
  // test compares the squared sum of the distances with the tolerance without a division. For a
  // chord of 10 with both controls 0.2 away, d2 = d3 = 2, and 16 < 0.25 * 100 accepts it. A curve
  // that ends where it starts has 0 on both sides, and the strict comparison splits it.
  const float d2 = std::abs((x2 - x4) * dy - (y2 - y4) * dx);
  const float d3 = std::abs((x3 - x4) * dy - (y3 - y4) * dx);
  if ((d2 + d3) * (d2 + d3) < tess_tol * (dx * dx + dy * dy)) {
    add_point(x4, y4, flags, tess_tol);
    return;
  }
  const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
  const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
  const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
  const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
  const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
  const float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
  // The end of the first half lies inside the curve, so it gets no CORNER flag; only the curve's
  // own end passes the caller's flags on.
  tesselate_bezier(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, 0, tess_tol);
  tesselate_bezier(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, flags, tess_tol);
}

// Replaces the cached points and paths with those of the commands, then lets `finish_paths` close,
// orient and measure them. With `orient`, paths are also turned to suit their solidity, as the
// fill's fringe needs.
void PathCache::flatten_paths(std::span<const Command> commands, float dist_tol, float tess_tol, bool orient) {
  points_.clear();
  paths_.clear();
  // Records that something was drawn even if its points all merge into one. `prepare_stroke` uses
  // this to tell a line of no length, which gets a dot, from a bare move, which gets nothing.
  const auto drawn = [&] {
    if (!paths_.empty()) paths_.back().drawn = true;
  };
  for (const Command& command : commands) {
    switch (command.kind) {
      case Command::Kind::MoveTo:
        add_path();
        add_point(command.p0.x, command.p0.y, CORNER, dist_tol);
        break;
      case Command::Kind::LineTo:
        add_point(command.p0.x, command.p0.y, CORNER, dist_tol);
        drawn();
        break;
      case Command::Kind::BezierTo:
        if (!points_.empty()) {
          // The curve starts from the last point kept, which may lie a little off the requested
          // position if that one was merged.
          const PathPoint last = points_.back();
          tesselate_bezier(last.x, last.y, command.p0.x, command.p0.y, command.p1.x, command.p1.y, command.p2.x,
                           command.p2.y, 0, CORNER, tess_tol);
          drawn();
        }
        break;
      case Command::Kind::Close:
        if (!paths_.empty()) paths_.back().closed = true;
        drawn();
        break;
      case Command::Kind::Solidity:
        if (!paths_.empty()) {
          paths_.back().solidity = command.solidity;
          // Marks the choice as explicit, so that `assign_solidity` leaves it alone.
          paths_.back().solidity_given = true;
        }
        break;
    }
  }
  finish_paths(dist_tol, orient);
}

// Guesses solid or hole from the drawing direction. The first path with an area and no explicit
// choice counts as solid, and later ones are solid if they run the same way, holes if they run the
// other. Areas of 100, -9 and 4 give solid, hole, solid. Paths without an area keep what they had.
void PathCache::assign_solidity() {
  std::optional<bool> solid_is_positive;
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    Path& path = paths_[i];
    if (path.solidity_given || areas_[i] == 0.0f || std::isnan(areas_[i])) continue;
    const bool positive = areas_[i] > 0.0f;
    if (!solid_is_positive) solid_is_positive = positive;
    path.solidity = positive == *solid_is_positive ? Solidity::Solid : Solidity::Hole;
  }
}

void PathCache::finish_paths(float dist_tol, bool orient) {
  constexpr float big = std::numeric_limits<float>::max();
  // An inverted box that the first point replaces; it stays inverted when no path keeps a point.
  bounds_ = {big, big, -big, -big};

  areas_.assign(paths_.size(), 0.0f);
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    Path& path = paths_[i];
    if (path.count == 0) continue;
    const PathPoint& first = points_[path.first];
    const PathPoint& last = points_[path.first + path.count - 1];
    // A path that returns to its start loses the repeated point and counts as closed. For a path
    // of one point, first and last are the same, so its count drops to 0; the point itself stays
    // in the list for `prepare_stroke`.
    if (points_equal(last.x, last.y, first.x, first.y, dist_tol)) {
      path.count -= 1;
      path.closed = true;
    }
    if (orient && path.count > 2) areas_[i] = polygon_area(std::span(points_).subspan(path.first, path.count));
  }
  // Needs the areas of all paths, which is why measuring and reversing are separate loops.
  assign_solidity();

  for (std::size_t i = 0; i < paths_.size(); ++i) {
    Path& path = paths_[i];
    if (path.count == 0) continue;
    PathPoint* pts = points_.data() + path.first;
    if (orient && path.count > 2) {
      const float area = areas_[i];
      // Afterwards solids run anticlockwise and holes clockwise, so the filled side is on the left
      // in both cases. With areas -100 and 9, the first is solid and the second a hole, and both
      // get reversed. This must happen before the directions below are computed, as they point to
      // the next point.
      if ((path.solidity == Solidity::Solid && area < 0.0f) || (path.solidity == Solidity::Hole && area > 0.0f)) {
        std::reverse(pts, pts + path.count);
      }
    }
    // Begins with the last point and the first, so the last point's direction leads back to the
    // start even for an open path.
    PathPoint* p0 = pts + path.count - 1;
    PathPoint* p1 = pts;
    for (std::size_t j = 0; j < path.count; ++j) {
      p0->dx = p1->x - p0->x;
      p0->dy = p1->y - p0->y;
      p0->len = normalize(p0->dx, p0->dy);
      bounds_[0] = std::min(bounds_[0], p0->x);
      bounds_[1] = std::min(bounds_[1], p0->y);
      bounds_[2] = std::max(bounds_[2], p0->x);
      bounds_[3] = std::max(bounds_[3], p0->y);
      p0 = p1++;
    }
  }
}

// Room for both caps of an open path. With 8 divisions a round cap writes 18 vertices, so the two
// need 36; the other caps write 4 each.
std::size_t PathCache::cap_vertices(LineCap cap, float w, float tess_tol) {
  return cap == LineCap::Round ? (curve_divisions(w, tess_tol) * 2 + 2) * 2 : 12;
}

// Runs between flattening and `expand_stroke`. It first restores lines that collapsed to a point
// as dots facing `dot_direction`, then cuts dashes if the pattern is usable. An unusable pattern
// is no error: the paths stay whole.
void PathCache::prepare_stroke(std::span<const float> dash_pattern, float dash_offset, math::Point dot_direction,
                               float dist_tol, std::size_t max_dashes) {
  for (Path& path : paths_) {
    if (path.count != 0 || !path.drawn) continue;
    // The point it collapsed to is still the path's first.
    path.count = 1;
    path.closed = false;
    PathPoint& p = points_[path.first];
    p.dx = dot_direction.x;
    p.dy = dot_direction.y;
    p.len = 0;
  }
  // Entries alternate between dash and gap, so an odd count is not accepted.
  if (dash_pattern.empty() || dash_pattern.size() % 2 != 0) return;
  double period = 0;
  for (const float d : dash_pattern) {
    // Written as a negation so that NaN is turned away along with negative values.
    if (!(d >= 0) || !std::isfinite(d)) return;
    period += d;
  }
  if (!(period > 0) || !std::isfinite(dash_offset)) return;
  // The work is bounded: a pattern too fine for the paths' length draws them whole.
  double length = 0;
  for (const Path& path : paths_) {
    if (path.count < 2) continue;
    // The closing segment counts only for a closed path, although the last point has a length in
    // either case.
    const std::size_t segments = path.closed ? path.count : path.count - 1;
    for (std::size_t i = 0; i < segments; ++i) length += points_[path.first + i].len;
  }
  // Estimates the dashes before any work is done: a length of 100 with the pattern 4, 1 and one
  // path gives 100 / 5 * 1 + 1 = 21.
  const double dashes = length / period * double(dash_pattern.size() / 2) + double(paths_.size());
  if (!(dashes <= double(max_dashes))) return;
  cut_dashes(dash_pattern, dash_offset, dist_tol);
}

// Builds the dashes in separate lists and swaps them in at the very end, so returning false leaves
// the original paths untouched. Entries with an even index are dashes, odd ones gaps. Each path
// starts the pattern anew at the same place. The caller must have checked that the pattern is
// finite, not negative and of positive length.
bool PathCache::cut_dashes(std::span<const float> pattern, float dash_offset, float dist_tol) {
  const std::size_t n = pattern.size();
  double period = 0;
  for (const float d : pattern) period += d;
  // Where each sub-path starts in the pattern: the entry and what is left of it. A dash of no
  // length at the very start is drawn (as a dot); one that the offset lands at the end of is not.
  double phase = std::fmod(double(dash_offset), period);
  // `fmod` keeps the sign of the offset. For the pattern 4, 2, offsets of -1 and 5 both give phase
  // 5: past the dash of 4, so the path starts in the gap with 1 left.
  if (phase < 0) phase += period;
  std::size_t start_index = 0;
  // One pass over the entries suffices; the bound also ends the search when rounding has left the
  // phase equal to the whole period.
  for (std::size_t guard = 0; guard < n; ++guard) {
    if (phase < pattern[start_index] || (phase == 0 && pattern[start_index] == 0)) break;
    phase -= pattern[start_index];
    start_index = (start_index + 1) % n;
  }
  const float start_left = std::max(0.0f, float(double(pattern[start_index]) - phase));

  dash_points_.clear();
  dash_paths_.clear();
  // Opens a new dash at the end of the scratch lists. Only the newest dash is ever extended, so
  // its points stay together.
  const auto begin_dash = [&](float x, float y) {
    Path dash;
    dash.first = dash_points_.size();
    dash.drawn = true;
    dash_paths_.push_back(dash);
    PathPoint point;
    point.x = x;
    point.y = y;
    point.flags = CORNER;
    dash_points_.push_back(point);
    dash_paths_.back().count = 1;
  };
  const auto extend_dash = [&](float x, float y) {
    // Steps below the tolerance add nothing, so a dash that gets nowhere keeps a single point and
    // is treated as a dot.
    if (points_equal(dash_points_.back().x, dash_points_.back().y, x, y, dist_tol)) return;
    PathPoint point;
    point.x = x;
    point.y = y;
    point.flags = CORNER;
    dash_points_.push_back(point);
    dash_paths_.back().count += 1;
  };
  // A dash of one point is a dot facing along the segment it lies on.
  const auto end_dash = [&](float dx, float dy) {
    if (dash_paths_.back().count != 1) return;
    PathPoint& p = dash_points_.back();
    p.dx = dx;
    p.dy = dy;
  };

  for (const Path& path : paths_) {
    const PathPoint* pts = points_.data() + path.first;
    if (path.count == 1) {  // a dot shows where the pattern starts on
      if (start_index % 2 == 0) {
        begin_dash(pts[0].x, pts[0].y);
        end_dash(pts[0].dx, pts[0].dy);
      }
      continue;
    }
    if (path.count < 2) continue;
    const std::size_t first_dash = dash_paths_.size();
    std::size_t index = start_index;
    // `left` is the rest of the current entry and carries over from segment to segment, so dashes
    // run round corners.
    float left = start_left;
    bool on = index % 2 == 0;
    const bool started_on = on;
    std::size_t boundaries = 0;
    if (on) begin_dash(pts[0].x, pts[0].y);
    const std::size_t segments = path.closed ? path.count : path.count - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      const PathPoint& a = pts[i];
      const PathPoint& b = pts[(i + 1) % path.count];
      float t = 0;
      // With the pattern 4, 2 and a segment of 10, the dash ends at 4 and the next begins at 6.
      // There 4 < 10 - 6 is false, so the loop stops, `left` drops to 0, and the dash ends at the
      // start of the next segment, if there is one.
      while (left < a.len - t) {  // the dash or gap ends inside this segment
        // Within the dash limit every step moves on in 32 bits (a dash is at least a two-
        // millionth of the length); a caller's larger limit could reach steps that do not.
        if (left > 0 && !(t + left > t)) return false;
        t += left;
        const float x = a.x + a.dx * t, y = a.y + a.dy * t;
        if (on) {
          extend_dash(x, y);
          end_dash(a.dx, a.dy);
        } else {
          begin_dash(x, y);
        }
        on = !on;
        index = (index + 1) % n;
        left = pattern[index];
        boundaries += 1;
      }
      left -= a.len - t;
      if (on) extend_dash(b.x, b.y);
    }
    if (on) end_dash(pts[segments - 1].dx, pts[segments - 1].dy);
    // Only a closed path whose start and end both lie in a dash needs its ends joined.
    if (!path.closed || !started_on || !on) continue;
    if (boundaries == 0) {
      // Drawn whole: the closed path itself (its start point came round again at the end).
      Path& whole = dash_paths_.back();
      if (whole.count > 1 && points_equal(dash_points_.back().x, dash_points_.back().y, pts[0].x, pts[0].y, dist_tol)) {
        dash_points_.pop_back();
        whole.count -= 1;
      }
      whole.closed = true;
      continue;
    }
    // The last dash runs on into the first across the start point: one dash, the first's points
    // copied after the last's, in the first's place.
    Path merged = dash_paths_.back();
    dash_paths_.pop_back();
    const Path head = dash_paths_[first_dash];
    // Skips the first dash's opening point, as the last dash has already run up to it.
    for (std::size_t j = 1; j < head.count; ++j) {
      const PathPoint p = dash_points_[head.first + j];
      if (points_equal(dash_points_.back().x, dash_points_.back().y, p.x, p.y, dist_tol)) continue;
      dash_points_.push_back(p);
      merged.count += 1;
    }
    dash_paths_[first_dash] = merged;
  }

  // Directions and lengths, each point's to the next (the last's to the first, as flattening has).
  for (const Path& dash : dash_paths_) {
    // A dot keeps the direction `end_dash` gave it; measuring from the point to itself would wipe
    // that out.
    if (dash.count < 2) continue;
    PathPoint* pts = dash_points_.data() + dash.first;
    for (std::size_t j = 0; j < dash.count; ++j) {
      PathPoint& p = pts[j];
      const PathPoint& next = pts[(j + 1) % dash.count];
      p.dx = next.x - p.x;
      p.dy = next.y - p.y;
      p.len = normalize(p.dx, p.dy);
    }
  }
  // The previous lists become the scratch lists of the next call, which reuses their memory.
  points_.swap(dash_points_);
  paths_.swap(dash_paths_);
  return true;
}

// Gives each point its mitre vector and the flags that choose its join, and each path its count of
// special joins and whether it is convex. It must run before the budget is computed, since the
// budget depends on `num_bevel`.
void PathCache::calculate_joins(float w, LineJoin join, float miter_limit, float flat_tol) {
  const float iw = w > 0.0f ? 1.0f / w : 0.0f;
  for (Path& path : paths_) {
    path.num_bevel = 0;
    if (path.count == 0) {
      path.convex = true;
      continue;
    }
    PathPoint* pts = points_.data() + path.first;
    PathPoint* p0 = pts + path.count - 1;
    PathPoint* p1 = pts;
    std::size_t left_turns = 0;
    // Sign changes of the segments' x direction around the path: a polygon whose every turn goes
    // left winds once around when its direction turns through one full circle, which crosses the
    // vertical twice; a star drawn in one stroke turns through two or more.
    int first_sign = 0, last_sign = 0, sign_changes = 0;
    for (std::size_t j = 0; j < path.count; ++j) {
      const int sign = (p1->dx > 0) - (p1->dx < 0);
      if (sign != 0) {
        if (last_sign == 0) first_sign = sign;
        else if (sign != last_sign) sign_changes += 1;
        last_sign = sign;
      }
      const float dlx0 = p0->dy;
      const float dly0 = -p0->dx;
      const float dlx1 = p1->dy;
      const float dly1 = -p1->dx;
      // The mean of the two unit normals has length cos(θ/2) for a turn θ; dividing by its square
      // gives the mitre length 1 / cos(θ/2). At a right angle the mean might be (0.5, -0.5), dmr2
      // is 0.5, and the result is (1, -1), about 1.41 long. The cap of 600 limits the spike, and
      // at a near reversal the tiny mean is left as it is.
      p1->dmx = (dlx0 + dlx1) * 0.5f;
      p1->dmy = (dly0 + dly1) * 0.5f;
      const float dmr2 = p1->dmx * p1->dmx + p1->dmy * p1->dmy;
      if (dmr2 > 1e-6f) {
        const float scale = std::min(1.0f / dmr2, 600.0f);
        p1->dmx *= scale;
        p1->dmy *= scale;
      }
      // Drops the flags of an earlier run, as they depend on width and join; only CORNER comes
      // from flattening.
      p1->flags = (p1->flags & CORNER) ? CORNER : 0;
      const float cross = p1->dx * p0->dy - p0->dx * p1->dy;
      if (cross > 0.0f) {
        left_turns += 1;
        p1->flags |= LEFT;
      }
      // With θ the turn, cos²(θ/2) = dmr2. Outside, the mitre reaches w / cos(θ/2) from the corner,
      // a bevel w·cos(θ/2); inside, the mitre's vertex lies w·tan(θ/2) from each segment's own
      // offset, which an inner bevel takes instead.
      const float c = std::sqrt(dmr2);
      // The room for the inner mitre, in widths: the shorter neighbouring segment. With w = 5 and
      // a right angle between segments of 5, the limit is 1.01 and 0.5 * 1.02 < 1 asks for an
      // inner bevel; with segments of 10, the limit is 2 and 0.5 * 4 keeps the mitre.
      const float limit = std::max(1.01f, std::min(p0->len, p1->len) * iw);
      if (dmr2 * limit * limit < 1.0f && !(w * std::sqrt(std::max(0.0f, 1.0f - dmr2)) < flat_tol * c)) {
        p1->flags |= INNER_BEVEL;
      }
      if (p1->flags & CORNER) {
        // Compares how far mitre and bevel reach; where they differ by less than the tolerance, a
        // round or bevel join is not worth its extra vertices.
        const bool flat = w * (1.0f - dmr2) < flat_tol * c;
        // The first test means 1 / cos(θ/2) > miter_limit. A right angle reaches 1.41, so a limit
        // of 1.4 bevels it and a limit of 4 does not. Round joins set BEVEL as well;
        // `expand_stroke` then picks the shape.
        if (dmr2 * miter_limit * miter_limit < 1.0f || (join != LineJoin::Miter && !flat)) p1->flags |= BEVEL;
      }
      // The expansions test these same two flags; if the conditions drifted apart, the budget
      // would no longer match the vertices written.
      if (p1->flags & (BEVEL | INNER_BEVEL)) path.num_bevel += 1;
      p0 = p1++;
    }
    // Compares across the seam, where the last segment meets the first.
    if (first_sign != 0 && last_sign != first_sign) sign_changes += 1;
    // A straight run is no left turn, so a point in the middle of an edge already makes a path
    // count as not convex.
    path.convex = left_turns == path.count && sign_changes <= 2;
  }
}

// Sizes the vertex list to the sum of the paths' budgets and returns its start, or null when there
// are no paths. The budgets are upper limits, so the tail of the list may stay unused; the ranges
// stored in each path say what counts. The pointer holds until the list is next resized.
template <class Budget>
Vertex* PathCache::prepare_vertices(Budget&& per_path) {
  if (paths_.empty()) {
    vertices_.clear();
    return nullptr;
  }
  std::size_t budget = 0;
  for (const Path& path : paths_) budget += per_path(path);
  // A list that must grow is let go first: its old vertices are not needed, and a huge path
  // then does not hold the old and the new list at once.
  if (budget > vertices_.capacity()) std::vector<Vertex>().swap(vertices_);
  vertices_.resize(budget);
  return vertices_.data();
}

// Writes for each path the fill outline and, if w is positive, a strip along its edge for the soft
// fringe. It expects oriented paths, with the filled area on the left: the outline then shrinks by
// half a fringe and the strip reaches outwards.
void PathCache::expand_fill(float w, LineJoin join, float miter_limit, float fringe) {
  const bool has_fringe = w > 0.0f;
  calculate_joins(w, join, miter_limit);
  Vertex* const base = prepare_vertices([&](const Path& path) {
    // A plain point takes one outline vertex and two in the strip. A bevelled one takes at most 2
    // + 10 = 12, within 3 + 11 = 14. The final 3 covers the pair that closes the strip.
    return has_fringe ? 3 * path.count + 11 * path.num_bevel + 3 : path.count + path.num_bevel + 1;
  });
  if (base == nullptr) return;
  Vertex* dst = base;

  const float woff = fringe * 0.5f;
  // For a single convex path the strip begins where the outline ends, at u = 0.5. With w and
  // fringe both 1, it spans 0.5 inside to 0.5 outside; otherwise it reaches 1.5 inwards and u runs
  // from 0.
  const bool convex = paths_.size() == 1 && paths_[0].convex;
  const float lw = convex ? woff : w + woff;
  const float rw = w - woff;
  const float lu = convex ? 0.5f : 0.0f;
  const float ru = 1.0f;

  for (Path& path : paths_) {
    const PathPoint* pts = points_.data() + path.first;
    path.fill = std::size_t(dst - base);
    if (has_fringe) {
      const PathPoint* p0 = path.count > 0 ? pts + path.count - 1 : pts;
      const PathPoint* p1 = pts;
      for (std::size_t j = 0; j < path.count; ++j) {
        // On a right turn the left side is the outer one, so a bevel there needs two points; on a
        // left turn the inner mitre point serves.
        if ((p1->flags & BEVEL) && !(p1->flags & LEFT)) {
          dst = put(dst, p1->x + p0->dy * woff, p1->y - p0->dx * woff, 0.5f, 1);
          dst = put(dst, p1->x + p1->dy * woff, p1->y - p1->dx * woff, 0.5f, 1);
        } else {
          dst = put(dst, p1->x + p1->dmx * woff, p1->y + p1->dmy * woff, 0.5f, 1);
        }
        p0 = p1++;
      }
    } else {
      for (std::size_t j = 0; j < path.count; ++j) dst = put(dst, pts[j].x, pts[j].y, 0.5f, 1);
    }
    path.num_fill = std::size_t(dst - base) - path.fill;

    if (has_fringe) {
      path.stroke = std::size_t(dst - base);
      const PathPoint* p0 = path.count > 0 ? pts + path.count - 1 : pts;
      const PathPoint* p1 = pts;
      for (std::size_t j = 0; j < path.count; ++j) {
        if (p1->flags & (BEVEL | INNER_BEVEL)) {
          dst = bevel_join(dst, *p0, *p1, lw, rw, lu, ru);
        } else {
          dst = put(dst, p1->x + p1->dmx * lw, p1->y + p1->dmy * lw, lu, 1);
          dst = put(dst, p1->x - p1->dmx * rw, p1->y - p1->dmy * rw, ru, 1);
        }
        p0 = p1++;
      }
      // Close the strip with the positions of its first two vertices.
      const Vertex first = base[path.stroke];
      const Vertex second = base[path.stroke + 1];
      dst = put(dst, first.x, first.y, lu, 1);
      dst = put(dst, second.x, second.y, ru, 1);
      path.num_stroke = std::size_t(dst - base) - path.stroke;
    } else {
      // Resets the range, which may still hold values from an earlier expansion.
      path.stroke = 0;
      path.num_stroke = 0;
    }
  }
  check_budget(dst, vertices_);
}

// The counterpart of `bevel_join` for round joins: the outer side follows an arc between the two
// segments' normals, fanned around the path point, while the inner side goes through
// `choose_bevel`. It writes 2n + 4 vertices for n steps.
Vertex* PathCache::round_join(Vertex* dst, const PathPoint& p0, const PathPoint& p1, float lw, float rw, float lu,
                              float ru, std::size_t ncap) {
  const float dlx0 = p0.dy;
  const float dly0 = -p0.dx;
  const float dlx1 = p1.dy;
  const float dly1 = -p1.dx;
  const bool inner = (p1.flags & INNER_BEVEL) != 0;
  const auto steps = [&](float sweep) {
    const float n = std::ceil(sweep / pi * float(ncap));
    if (!(n >= 2.0f)) return std::size_t{2};
    // Takes the share of the half circle's steps that the turn needs, 4 of 8 for a right angle.
    // Never more than ncap, because the budget reserves that many.
    return std::min(ncap, n >= float(max_cap_divisions) ? max_cap_divisions : std::size_t(n));
  };
  if (p1.flags & LEFT) {
    float lx0, ly0, lx1, ly1;
    choose_bevel(inner, p0, p1, lw, lx0, ly0, lx1, ly1);
    const float a0 = std::atan2(-dly0, -dlx0);
    float a1 = std::atan2(-dly1, -dlx1);
    // `atan2` jumps at half a turn, so the end angle is shifted to make the arc run the short way:
    // from -170° to 100° becomes -170° to -260°, a sweep of 90°.
    if (a1 > a0) a1 -= pi * 2;
    dst = put(dst, lx0, ly0, lu, 1);
    dst = put(dst, p1.x - dlx0 * rw, p1.y - dly0 * rw, ru, 1);
    const std::size_t n = std::max<std::size_t>(2, steps(a0 - a1));
    for (std::size_t i = 0; i < n; ++i) {
      const float a = a0 + float(i) / float(n - 1) * (a1 - a0);
      dst = put(dst, p1.x, p1.y, 0.5f, 1);
      dst = put(dst, p1.x + std::cos(a) * rw, p1.y + std::sin(a) * rw, ru, 1);
    }
    dst = put(dst, lx1, ly1, lu, 1);
    return put(dst, p1.x - dlx1 * rw, p1.y - dly1 * rw, ru, 1);
  }
  float rx0, ry0, rx1, ry1;
  choose_bevel(inner, p0, p1, -rw, rx0, ry0, rx1, ry1);
  const float a0 = std::atan2(dly0, dlx0);
  float a1 = std::atan2(dly1, dlx1);
  // A right turn sweeps towards growing angles, so the shift goes the other way.
  if (a1 < a0) a1 += pi * 2;
  dst = put(dst, p1.x + dlx0 * rw, p1.y + dly0 * rw, lu, 1);
  dst = put(dst, rx0, ry0, ru, 1);
  const std::size_t n = std::max<std::size_t>(2, steps(a1 - a0));
  for (std::size_t i = 0; i < n; ++i) {
    const float a = a0 + float(i) / float(n - 1) * (a1 - a0);
    dst = put(dst, p1.x + std::cos(a) * lw, p1.y + std::sin(a) * lw, lu, 1);
    dst = put(dst, p1.x, p1.y, 0.5f, 1);
  }
  dst = put(dst, p1.x + dlx1 * rw, p1.y + dly1 * rw, lu, 1);
  return put(dst, rx1, ry1, ru, 1);
}

// Writes one strip per path, reaching w to either side plus half a fringe. Closed paths join at
// every point and end on their first pair; open ones get caps at both ends. Dots and dashes must
// already be prepared by `prepare_stroke`.
void PathCache::expand_stroke(LineCap cap, LineJoin join, float w, float fringe, float miter_limit, float tess_tol) {
  const float aa = fringe;
  // Taken before w grows by the fringe; `cap_vertices` gets the same w, so the reserved and the
  // drawn cap steps agree.
  const std::size_t ncap = curve_divisions(w, tess_tol);
  const std::size_t caps = cap_vertices(cap, w, tess_tol);
  w += aa * 0.5f;
  // Without a fringe both edges get the 0.5 of the centre vertices, so u is constant across the
  // line; otherwise it runs from 0 on the left to 1 on the right.
  const float u0 = aa == 0.0f ? 0.5f : 0.0f;
  const float u1 = aa == 0.0f ? 0.5f : 1.0f;

  calculate_joins(w, join, miter_limit, tess_tol);
  Vertex* const base = prepare_vertices([&](const Path& path) {
    // A plain point takes 2 vertices. `bevel_join` writes up to 10, within (1 + 5) * 2 = 12, and
    // `round_join` up to 2 * ncap + 4, within (1 + ncap + 2) * 2. The last + 1 pays for the
    // closing pair.
    std::size_t budget = join == LineJoin::Round ? (path.count + path.num_bevel * (ncap + 2) + 1) * 2
                                                 : (path.count + path.num_bevel * 5 + 1) * 2;
    if (!path.closed) budget += caps;
    return budget;
  });
  if (base == nullptr) return;
  Vertex* dst = base;

  // The cap at an end point, with the unit direction of the segment that ends or starts there.
  const auto add_cap = [&](bool start, const PathPoint& p, const PathPoint& toward) {
    // Measured from the neighbour, because the last point's stored direction leads back to the
    // first point. At the end the neighbour lies behind, so the sign is flipped to face along the
    // path again.
    float dx = toward.x - p.x;
    float dy = toward.y - p.y;
    normalize(dx, dy);
    if (!start) dx = -dx, dy = -dy;
    const auto butt = start ? butt_cap_start : butt_cap_end;
    switch (cap) {
      // w already includes half a fringe. A butt cap's ramp straddles the end point, half a fringe
      // to each side; a square cap's outer pair lies exactly w beyond it.
      case LineCap::Butt: dst = butt(dst, p, dx, dy, w, -aa * 0.5f, aa, u0, u1); break;
      case LineCap::Square: dst = butt(dst, p, dx, dy, w, w - aa, aa, u0, u1); break;
      case LineCap::Round:
        dst = start ? round_cap_start(dst, p, dx, dy, w, ncap, u0, u1) : round_cap_end(dst, p, dx, dy, w, ncap, u0, u1);
        break;
    }
  };

  for (Path& path : paths_) {
    const PathPoint* pts = points_.data() + path.first;
    path.fill = 0;
    path.num_fill = 0;
    path.stroke = std::size_t(dst - base);
    const bool loop = path.closed;
    if (!loop && path.count == 1) {  // a dot: its two caps, facing the point's direction
      const PathPoint& p = pts[0];
      const PathPoint ahead{p.x + p.dx, p.y + p.dy};
      // A butt cap adds no length, so a dot with butt caps shows nothing.
      if (cap != LineCap::Butt) {
        add_cap(true, p, ahead);
        // The end cap expects a neighbour behind it, so a made-up one is placed there.
        add_cap(false, p, PathPoint{p.x - p.dx, p.y - p.dy});
      }
      path.num_stroke = std::size_t(dst - base) - path.stroke;
      continue;
    }
    if (!loop && path.count < 2) {  // an open path needs two points to have a direction
      path.num_stroke = 0;
      continue;
    }

    const PathPoint* p0;
    const PathPoint* p1;
    std::size_t s, e;
    if (loop) {
      p0 = path.count > 0 ? pts + path.count - 1 : pts;
      p1 = pts;
      s = 0;
      e = path.count;
    } else {
      p0 = pts;
      p1 = pts + 1;
      // Only the inner points of an open path have a join. After the loop, p1 is the last point
      // and p0 the one before it, as the end cap needs; with two points the loop does not run and
      // this holds from the start.
      s = 1;
      e = path.count - 1;
      add_cap(true, *p0, *p1);
    }

    for (std::size_t j = s; j < e; ++j) {
      if (p1->flags & (BEVEL | INNER_BEVEL)) {
        if (join == LineJoin::Round) {
          dst = round_join(dst, *p0, *p1, w, w, u0, u1, ncap);
        } else {
          dst = bevel_join(dst, *p0, *p1, w, w, u0, u1);
        }
      } else {
        dst = put(dst, p1->x + p1->dmx * w, p1->y + p1->dmy * w, u0, 1);
        dst = put(dst, p1->x - p1->dmx * w, p1->y - p1->dmy * w, u1, 1);
      }
      p0 = p1++;
    }

    if (loop) {
      const Vertex first = base[path.stroke];
      const Vertex second = base[path.stroke + 1];
      // Returns to the first pair's positions so that the strip closes without a gap, with u and v
      // set anew, since a join may have begun with other values.
      dst = put(dst, first.x, first.y, u0, 1);
      dst = put(dst, second.x, second.y, u1, 1);
    } else {
      add_cap(false, *p1, *p0);
    }
    path.num_stroke = std::size_t(dst - base) - path.stroke;
  }
  check_budget(dst, vertices_);
}

}  // namespace quenna::cache
