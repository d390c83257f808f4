// The explicit grid (track lists, repeat() and line names) and the placement of items on it
// (CSS Grid §7 and §8).

#include <algorithm>
#include <cmath>
#include <optional>

#include "tavrin/grid_internal.h"
#include "tavrin/resolve.h"

namespace tavrin::grid {

namespace {

void append_names(std::vector<std::string>& into, const std::vector<std::string>& names) {
  for (const std::string& n : names) into.push_back(n);
}

// Lets the name lists be shorter than the track list: an index past the end yields a shared empty
// list, static so that the returned reference stays valid after the call.
const std::vector<std::string>& names_at(const std::vector<std::vector<std::string>>& names, std::size_t i) {
  static const std::vector<std::string> none;
  return i < names.size() ? names[i] : none;
}

// Takes long long so that callers can add a line, a span and a count first and clamp afterwards,
// without overflowing int on the way.
int clamp_line(long long line) { return static_cast<int>(std::clamp<long long>(line, -max_lines, max_lines)); }

}  // namespace

// Flattens the track list into one entry per track and keeps line_names one longer than tracks,
// since n tracks have n + 1 lines. A new line is opened with each track, and names are appended to
// the last open line, so names from adjoining places merge: repeat(2, [a] 100px [b]) gives {a},
// {b, a}, {b}.
ExplicitAxis expand_track_list(const std::vector<GridTemplateComponent>& list,
                               const std::vector<std::vector<std::string>>& names, int auto_count) {
  ExplicitAxis axis;
  axis.line_names.emplace_back();
  append_names(axis.line_names.back(), names_at(names, 0));
  auto push_track = [&](const TrackSizingFunction& t, bool auto_fit) {
    axis.tracks.push_back(t);
    axis.from_auto_fit.push_back(auto_fit);
    // Opens the line after this track. The names appended next belong to it, so the track has to
    // be pushed before its trailing names are added.
    axis.line_names.emplace_back();
  };
  for (std::size_t c = 0; c < list.size(); ++c) {
    // The explicit grid holds at most max_lines tracks. Components past that point are dropped
    // together with their names.
    if (static_cast<int>(axis.tracks.size()) >= max_lines) break;
    const GridTemplateComponent& component = list[c];
    if (component.kind == GridTemplateComponent::Kind::Single) {
      push_track(component.single, false);
    } else {
      const GridTemplateRepetition& r = component.repeat;
      // A fixed count below 1 is raised to 1, as auto_repeat_count also does, so that the two
      // agree on how many tracks there are. auto-fill and auto-fit both use auto_count.
      const int count = r.count.kind == RepetitionCount::Kind::Count ? std::max<int>(1, r.count.count) : auto_count;
      const bool auto_fit = r.count.kind == RepetitionCount::Kind::AutoFit;
      for (int k = 0; k < count && !r.tracks.empty(); ++k) {
        // The first names of a repetition land on the line that ended the previous one, because no
        // new line is opened between them.
        append_names(axis.line_names.back(), names_at(r.line_names, 0));
        for (std::size_t t = 0; t < r.tracks.size(); ++t) {
          if (static_cast<int>(axis.tracks.size()) >= max_lines) break;
          push_track(r.tracks[t], auto_fit);
          append_names(axis.line_names.back(), names_at(r.line_names, t + 1));
        }
        if (static_cast<int>(axis.tracks.size()) >= max_lines) break;
      }
    }
    append_names(axis.line_names.back(), names_at(names, c + 1));
  }
  return axis;
}

// Finds how many repetitions of the auto-fill or auto-fit part fit beside the other tracks. With
// 100px repeat(auto-fill, 50px), a gap of 10 and an inner size of 400, fixed is 100 and a
// repetition takes 60, so the count is 300 / 60 = 5: six tracks and five gaps fill 400 exactly.
int auto_repeat_count(const std::vector<GridTemplateComponent>& list, float gap, OptFloat inner_size,
                      OptFloat inner_max, OptFloat inner_min, const CalcResolver& calc) {
  const GridTemplateRepetition* repeat = nullptr;
  float other_sum = 0.0f;
  int other_count = 0;
  // A track counts as its maximum when that is a definite length, else its minimum when that is.
  auto track_size = [&](const TrackSizingFunction& t, OptFloat basis) -> float {
    if (t.max.kind == MaxTrackSizingFunction::Kind::Fixed) {
      if (const OptFloat v = resolve(t.max.fixed, basis, calc)) return *v;
    }
    if (t.min.kind == MinTrackSizingFunction::Kind::Fixed) {
      if (const OptFloat v = resolve(t.min.fixed, basis, calc)) return *v;
    }
    // Tracks with no definite length on either side, such as 1fr, add nothing but their gap.
    return 0.0f;
  };
  // Percentages resolve against the size, or failing that the maximum. A minimum alone gives no
  // basis here, though it still sets the count further down.
  const OptFloat basis = inner_size ? inner_size : inner_max;
  for (const GridTemplateComponent& c : list) {
    if (c.kind == GridTemplateComponent::Kind::Repeat && c.repeat.count.kind != RepetitionCount::Kind::Count) {
      if (!repeat) repeat = &c.repeat;
      // Left out of other_sum and other_count, because its size is what gets multiplied by the
      // result.
      continue;
    }
    if (c.kind == GridTemplateComponent::Kind::Single) {
      other_sum += track_size(c.single, basis);
      ++other_count;
    } else {
      const int count = std::max<int>(1, c.repeat.count.count);
      for (const TrackSizingFunction& t : c.repeat.tracks)
        other_sum += track_size(t, basis) * static_cast<float>(count);
      other_count += count * static_cast<int>(c.repeat.tracks.size());
    }
  }
  if (!repeat || repeat->tracks.empty()) return 1;
  float repeat_sum = 0.0f;
  for (const TrackSizingFunction& t : repeat->tracks) repeat_sum += track_size(t, basis);
  const auto repeat_tracks = static_cast<float>(repeat->tracks.size());
  // Each repetition brings one gap per track. The gap too many this makes for the whole axis is
  // taken off in fixed.
  const float per_repetition = repeat_sum + gap * repeat_tracks;
  // Counted in whole repetitions: a three-track repetition may occur at most max_lines / 3 times.
  const int limit = std::max(1, max_lines / static_cast<int>(repeat->tracks.size()));
  // Keeps the divisions below from dividing by zero when the repeated tracks and the gap are all
  // zero.
  if (per_repetition <= 0.0f) return 1;
  // Fixed tracks and their gaps, plus one gap less than there are tracks in all.
  const float fixed = other_sum + gap * static_cast<float>(other_count) - gap;
  const OptFloat space = inner_size ? inner_size : inner_max;
  if (space) {
    const float count = std::floor((*space - fixed) / per_repetition);
    // The minimum is taken while still in float, since converting a huge quotient to int would be
    // undefined. A space too small for even one repetition still gives 1.
    return std::clamp(static_cast<int>(std::min(count, static_cast<float>(limit))), 1, limit);
  }
  if (inner_min) {
    // Rounds up, as the tracks must reach the minimum rather than stay within it. In the example
    // above, a minimum of 300 gives 200 / 60 = 3.33, so 4 repetitions, 340 wide.
    const float count = std::ceil((*inner_min - fixed) / per_repetition);
    return std::clamp(static_cast<int>(std::min(count, static_cast<float>(limit))), 1, limit);
  }
  return 1;
}

// Makes area names available to the ordinary name lookup, so it has to run after expand_track_list
// has sized line_names and before any placement is resolved. Area lines are 1-based and the lists
// 0-based: rows 2 to 4 of "main" put "main-start" at index 1 and "main-end" at index 3.
void add_area_line_names(const std::vector<GridTemplateArea>& areas, ExplicitAxis& rows, ExplicitAxis& columns) {
  auto add = [](ExplicitAxis& axis, int line, const std::string& name) {
    if (line < 0) return;
    // Names on lines outside the explicit grid are dropped. Extending line_names here would break
    // its match with the number of tracks.
    if (static_cast<std::size_t>(line) >= axis.line_names.size()) return;
    axis.line_names[static_cast<std::size_t>(line)].push_back(name);
  };
  for (const GridTemplateArea& area : areas) {
    add(rows, area.row_start - 1, area.name + "-start");
    add(rows, area.row_end - 1, area.name + "-end");
    add(columns, area.column_start - 1, area.name + "-start");
    add(columns, area.column_end - 1, area.name + "-end");
  }
}

namespace {

// Line lookup in one axis of the explicit grid.
class AxisLines {
 public:
  // Keeps only a reference, so the axis must outlive this object. Lines are 0-based: 0 to
  // explicit_end() are explicit, negative ones lie before the grid.
  explicit AxisLines(const ExplicitAxis& axis) : axis_(axis) {}
  [[nodiscard]] int explicit_end() const { return static_cast<int>(axis_.tracks.size()); }

  [[nodiscard]] std::vector<int> lines_named(const std::string& name) const {
    std::vector<int> out;
    for (std::size_t i = 0; i < axis_.line_names.size(); ++i) {
      const auto& names = axis_.line_names[i];
      // A line that carries the name twice counts once, and the result is in ascending order,
      // which named() and named_span() depend on.
      if (std::find(names.begin(), names.end(), name) != names.end()) out.push_back(static_cast<int>(i));
    }
    return out;
  }

  // "<integer>": counted from the first explicit line, or from the last for negative integers.
  [[nodiscard]] int numbered(int n) const {
    return clamp_line(n > 0 ? n - 1LL : static_cast<long long>(explicit_end()) + 1 + n);
  }

  // "<name> <integer>": the nth line of that name, every implicit line counting as named when the
  // explicit grid has too few.
  [[nodiscard]] int named(const std::string& name, int n) const {
    const std::vector<int> lines = lines_named(name);
    const auto have = static_cast<long long>(lines.size());
    if (n > 0) {
      if (n <= have) return lines[static_cast<std::size_t>(n - 1)];
      return clamp_line(explicit_end() + (n - have));
    }
    const long long k = -static_cast<long long>(n);
    if (k <= have) return lines[static_cast<std::size_t>(have - k)];
    return clamp_line(-(k - have));
  }

  // "<name>" alone: the line "<name>-start" (or "-end"), else "<name> 1".
  [[nodiscard]] int name_alone(const std::string& name, bool is_start) const {
    const std::vector<int> area_lines = lines_named(name + (is_start ? "-start" : "-end"));
    if (!area_lines.empty()) return area_lines.front();
    return named(name, 1);
  }

  // "span <name> <n>" from a definite line, forwards (to find an end) or backwards.
  [[nodiscard]] int named_span(const std::string& name, int n, int from, bool forwards) const {
    const std::vector<int> lines = lines_named(name);
    int found = 0;
    if (forwards) {
      for (int line : lines) {
        if (line > from && ++found == n) return line;
      }
      return clamp_line(static_cast<long long>(std::max(from, explicit_end())) + (n - found));
    }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (*it < from && ++found == n) return *it;
    }
    return clamp_line(static_cast<long long>(std::min(from, 0)) - (n - found));
  }

 private:
  const ExplicitAxis& axis_;
};

bool is_definite(const GridPlacement& p) {
  return (p.kind == GridPlacement::Kind::Line && p.line != 0) || p.kind == GridPlacement::Kind::NamedLine;
}
bool is_span(const GridPlacement& p) {
  return p.kind == GridPlacement::Kind::Span || p.kind == GridPlacement::Kind::NamedSpan;
}
int span_count(const GridPlacement& p) { return std::clamp<int>(p.span, 1, max_lines); }

int line_of(const AxisLines& lines, const GridPlacement& p, bool is_start) {
  if (p.kind == GridPlacement::Kind::Line) return lines.numbered(p.line);
  if (p.line == 0) return lines.name_alone(p.name, is_start);
  return lines.named(p.name, p.line);
}

struct ResolvedAxis {
  // Half-open range of lines, at least one track long. When it is set, span is not read.
  std::optional<AxisPlacement> definite;
  int span = 1;
};

// CSS Grid §8.3 and §8.4: one axis of an item's placement.
ResolvedAxis resolve_axis(const Line<GridPlacement>& p, const AxisLines& lines) {
  const bool start_definite = is_definite(p.start);
  const bool end_definite = is_definite(p.end);
  ResolvedAxis r;
  if (start_definite && end_definite) {
    int a = line_of(lines, p.start, true);
    int b = line_of(lines, p.end, false);
    // Lines in the wrong order are exchanged and equal ones widened to one track: 4 / 2 becomes
    // {1, 3}, and 2 / 2 becomes {1, 2}.
    if (a > b) std::swap(a, b);
    if (a == b) b = a + 1;
    r.definite = AxisPlacement{a, b};
  } else if (start_definite) {
    const int a = line_of(lines, p.start, true);
    int b = a + 1;
    if (p.end.kind == GridPlacement::Kind::Span) b = clamp_line(static_cast<long long>(a) + span_count(p.end));
    if (p.end.kind == GridPlacement::Kind::NamedSpan) b = lines.named_span(p.end.name, span_count(p.end), a, true);
    // The maximum keeps one track when clamping has pulled the end back onto the start.
    r.definite = AxisPlacement{a, std::max(b, a + 1)};
  } else if (end_definite) {
    const int b = line_of(lines, p.end, false);
    int a = b - 1;
    if (p.start.kind == GridPlacement::Kind::Span) a = clamp_line(static_cast<long long>(b) - span_count(p.start));
    if (p.start.kind == GridPlacement::Kind::NamedSpan) {
      a = lines.named_span(p.start.name, span_count(p.start), b, false);
    }
    r.definite = AxisPlacement{std::min(a, b - 1), b};
  } else {
    // An auto-placed item spans its span; a named span counts as 1.
    if (p.start.kind == GridPlacement::Kind::Span)
      r.span = span_count(p.start);
    else if (p.end.kind == GridPlacement::Kind::Span)
      r.span = span_count(p.end);
  }
  return r;
}

// Which cells are taken, per line of the axis that auto-placement adds tracks to.
class Occupancy {
 public:
  // The first major line of the area that is taken, with the end of the taken cells there: the
  // searches jump past them rather than step cell by cell.
  struct Conflict {
    int major_line;
    int minor_end;
  };
  [[nodiscard]] std::optional<Conflict> conflict(const AxisPlacement& major, const AxisPlacement& minor) const {
    for (int m = major.start; m < major.end; ++m) {
      const auto* row = find(m);
      if (!row) continue;
      std::optional<int> end;
      for (const AxisPlacement& taken : *row) {
        // Ranges are half-open, so {1, 3} and {3, 4} only touch. Taking the furthest end skips no
        // free place, as any start before it still overlaps that range. The end also lies past
        // minor.start, so a search that jumps there moves forward.
        if (taken.start < minor.end && minor.start < taken.end) end = std::max(end.value_or(taken.end), taken.end);
      }
      if (end) return Conflict{m, *end};
    }
    return std::nullopt;
  }
  void mark(const AxisPlacement& major, const AxisPlacement& minor) {
    // Ranges are stored as they come, overlapping or not, since items with definite positions may
    // share cells.
    for (int m = major.start; m < major.end; ++m) row_at(m).push_back(minor);
  }

 private:
  [[nodiscard]] const std::vector<AxisPlacement>* find(int m) const {
    const long long i = static_cast<long long>(m) - origin_;
    if (i < 0 || i >= static_cast<long long>(rows_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(i)];
  }
  std::vector<AxisPlacement>& row_at(int m) {
    if (rows_.empty()) origin_ = m;
    if (m < origin_) {
      rows_.insert(rows_.begin(), static_cast<std::size_t>(origin_ - m), {});
      origin_ = m;
    }
    const auto i = static_cast<std::size_t>(m - origin_);
    if (i >= rows_.size()) rows_.resize(i + 1);
    return rows_[i];
  }
  // The line that rows_[0] stands for; it may be negative.
  int origin_ = 0;
  std::vector<std::vector<AxisPlacement>> rows_;
};

}  // namespace

Line<std::optional<int>> resolve_definite_lines(const Line<GridPlacement>& placement, const ExplicitAxis& axis,
                                                bool /*is_row*/, const std::vector<GridTemplateArea>& /*areas*/) {
  // Unlike resolve_axis, this leaves a side empty when neither a line nor a span settles it, and
  // does not widen equal lines to one track.
  const AxisLines lines(axis);
  Line<std::optional<int>> out;
  if (is_definite(placement.start)) out.start = line_of(lines, placement.start, true);
  if (is_definite(placement.end)) out.end = line_of(lines, placement.end, false);
  if (out.start && !out.end && is_span(placement.end)) {
    out.end = placement.end.kind == GridPlacement::Kind::Span
                  ? clamp_line(static_cast<long long>(*out.start) + span_count(placement.end))
                  : lines.named_span(placement.end.name, span_count(placement.end), *out.start, true);
  }
  if (out.end && !out.start && is_span(placement.start)) {
    out.start = placement.start.kind == GridPlacement::Kind::Span
                    ? clamp_line(static_cast<long long>(*out.end) - span_count(placement.start))
                    : lines.named_span(placement.start.name, span_count(placement.start), *out.end, false);
  }
  if (out.start && out.end && *out.start > *out.end) std::swap(out.start, out.end);
  return out;
}

// Writes a row and a column range to each item, in three passes that depend on the item order, and
// returns the lines the grid then covers. Row flow with 2 columns puts three auto items at (0, 0),
// (0, 1) and (1, 0): the third meets the second, jumps to column 2, no longer fits and wraps.
ImplicitExtent place_items(std::vector<GridItem>& items, const Style& container, const ExplicitAxis& rows,
                           const ExplicitAxis& columns) {
  const bool column_flow =
      container.grid_auto_flow == GridAutoFlow::Column || container.grid_auto_flow == GridAutoFlow::ColumnDense;
  const bool dense =
      container.grid_auto_flow == GridAutoFlow::RowDense || container.grid_auto_flow == GridAutoFlow::ColumnDense;
  const AxisLines row_lines(rows);
  const AxisLines column_lines(columns);

  // The axis along which auto-placement adds tracks ("major") and the one it fills ("minor").
  struct Pending {
    std::size_t index;
    ResolvedAxis major;
    ResolvedAxis minor;
  };
  std::vector<Pending> pending;
  pending.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ResolvedAxis r = resolve_axis(items[i].style->grid_row, row_lines);
    const ResolvedAxis c = resolve_axis(items[i].style->grid_column, column_lines);
    pending.push_back(column_flow ? Pending{i, c, r} : Pending{i, r, c});
  }
  auto major_of = [&](GridItem& item) -> AxisPlacement& { return column_flow ? item.column : item.row; };
  auto minor_of = [&](GridItem& item) -> AxisPlacement& { return column_flow ? item.row : item.column; };

  Occupancy occupancy;
  // The extent starts as the explicit grid and only grows, so tracks without items stay included.
  int minor_min = 0;
  int minor_max = column_flow ? row_lines.explicit_end() : column_lines.explicit_end();
  int major_min = 0;
  int major_max = column_flow ? column_lines.explicit_end() : row_lines.explicit_end();
  auto place = [&](const Pending& p, AxisPlacement major, AxisPlacement minor) {
    GridItem& item = items[p.index];
    major_of(item) = major;
    minor_of(item) = minor;
    // Later searches see an item only through this mark, so positions must be set through place().
    occupancy.mark(major, minor);
    major_min = std::min(major_min, major.start);
    major_max = std::max(major_max, major.end);
    minor_min = std::min(minor_min, minor.start);
    minor_max = std::max(minor_max, minor.end);
  };

  // Step 1: items with a definite position in both axes.
  for (const Pending& p : pending) {
    // Placed first so that the automatic items flow around them. No conflict check is made, so
    // they may overlap each other.
    if (p.major.definite && p.minor.definite) place(p, *p.major.definite, *p.minor.definite);
  }
  // Step 2: items locked to a major track, placed along it.
  std::vector<std::pair<int, int>> major_cursors;
  for (const Pending& p : pending) {
    if (!p.major.definite || p.minor.definite) continue;
    const AxisPlacement major = *p.major.definite;
    int start = minor_min;
    if (!dense) {
      for (const auto& [line, cursor] : major_cursors) {
        // In sparse flow a later item does not go back before an earlier one in the same track.
        // Entries are appended rather than replaced, hence the maximum over those with this line.
        if (line == major.start) start = std::max(start, cursor);
      }
    }
    while (start < max_lines) {
      const auto c = occupancy.conflict(major, {start, start + p.minor.span});
      if (!c) break;
      // The major track is locked, so there is no wrapping: a full row pushes the item into
      // implicit columns and place() widens the minor axis.
      start = c->minor_end;
    }
    place(p, major, {start, start + p.minor.span});
    if (!dense) major_cursors.emplace_back(major.start, start + p.minor.span);
  }
  // Step 3: the minor axis is wide enough for the widest auto-placed item.
  for (const Pending& p : pending) {
    // Without this, an item wider than the grid would fail the fit test below on each line until
    // max_lines. Two columns and an item spanning 3 make minor_max 3.
    if (!p.minor.definite)
      minor_max = std::max(minor_max, minor_min + p.minor.span);
    else {
      minor_min = std::min(minor_min, p.minor.definite->start);
      minor_max = std::max(minor_max, p.minor.definite->end);
    }
  }
  // Step 4: everything else, with the auto-placement cursor.
  int cursor_major = major_min;
  int cursor_minor = minor_min;
  for (const Pending& p : pending) {
    if (p.major.definite) continue;
    const int major_span = p.major.span;
    // Dense flow searches from the beginning for each item and so fills holes left earlier. Sparse
    // flow carries the cursor on.
    if (dense) {
      cursor_major = major_min;
      cursor_minor = minor_min;
    }
    if (p.minor.definite) {
      const AxisPlacement minor = *p.minor.definite;
      // The cursor may not move backwards within a line: with the cursor at row 0, column 2, an
      // item fixed to column 1 starts at row 1.
      if (!dense && minor.start < cursor_minor) ++cursor_major;
      cursor_minor = minor.start;
      while (cursor_major < max_lines) {
        const auto c = occupancy.conflict({cursor_major, cursor_major + major_span}, minor);
        if (!c) break;
        cursor_major = c->major_line + 1;  // every start up to the taken line covers it
      }
      place(p, {cursor_major, cursor_major + major_span}, minor);
      continue;
    }
    const int minor_span = p.minor.span;
    for (;;) {
      // Wraps when the item would stick out: with 3 columns, a cursor at 2 and a span of 2, 4
      // exceeds 3, so the search goes on at the start of the next line.
      if (cursor_minor + minor_span > minor_max) {
        ++cursor_major;
        cursor_minor = minor_min;
        if (cursor_major >= max_lines) break;
        continue;
      }
      const auto c =
          occupancy.conflict({cursor_major, cursor_major + major_span}, {cursor_minor, cursor_minor + minor_span});
      if (!c) break;
      cursor_minor = c->minor_end;
    }
    // The cursor stays at the start of the placed item. The next search meets its mark and jumps
    // past it.
    place(p, {cursor_major, cursor_major + major_span}, {cursor_minor, cursor_minor + minor_span});
  }

  // Rows come first in the extent whatever the flow, so the major and minor ranges are turned back
  // here.
  ImplicitExtent extent;
  if (column_flow) {
    extent = {minor_min, minor_max, major_min, major_max};
  } else {
    extent = {major_min, major_max, minor_min, minor_max};
  }
  return extent;
}

}  // namespace tavrin::grid
