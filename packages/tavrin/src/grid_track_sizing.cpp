// The grid track sizing algorithm (CSS Grid §12.3 to §12.8) for one axis.

#include <algorithm>
#include <cmath>

#include "tavrin/compute.h"
#include "tavrin/grid_internal.h"
#include "tavrin/resolve.h"

namespace tavrin::grid {

// Turns the sizing functions of one axis's grid tracks into used sizes, written into each track's
// base_size. TrackSizer first reduces every track to a TrackInfo at the same index, then grows
// base sizes and growth limits from item contributions, fills the free space, sizes the flexible
// tracks and stretches the auto ones. These steps share the tracks' working fields and must run in
// that order, since each starts from the sizes the last one left. Item contributions are measured
// on first use and cached in the items. The two free functions at the top sum finished tracks with
// their gaps, and the sizer uses them for free space and for an item's area in the other axis.
float tracks_extent(const std::vector<GridTrack>& tracks, float gap) {
  float sum = 0.0f;
  int counted = 0;
  for (const GridTrack& t : tracks) {
    if (t.collapsed) continue;
    sum += t.base_size;
    ++counted;
  }
  return sum + gap * static_cast<float>(std::max(0, counted - 1));
}

// Sums the tracks between the placement's two lines. Lines outside the track list and collapsed
// tracks add neither size nor gap, so three spanned tracks of 50 with the middle one collapsed and
// a gap of 10 give 110. An area with nothing to count is 0.
float area_size(const std::vector<GridTrack>& tracks, int first_line, const AxisPlacement& p, float gap) {
  float sum = 0.0f;
  int counted = 0;
  for (int line = p.start; line < p.end; ++line) {
    const int i = line - first_line;
    if (i < 0 || i >= static_cast<int>(tracks.size()) || tracks[static_cast<std::size_t>(i)].collapsed) continue;
    sum += tracks[static_cast<std::size_t>(i)].base_size;
    ++counted;
  }
  return sum + gap * static_cast<float>(std::max(0, counted - 1));
}

namespace {

using MinKind = MinTrackSizingFunction::Kind;
using MaxKind = MaxTrackSizingFunction::Kind;

// A track's sizing functions with percentages of an indefinite basis read as auto.
struct TrackInfo {
  MinKind min = MinKind::Auto;
  MaxKind max = MaxKind::Auto;
  float min_fixed = 0.0f;
  float max_fixed = 0.0f;
  // Stays infinite when the fit-content argument does not resolve, and the track then grows like a
  // max-content one.
  float fit_limit = infinity;
  float flex = 0.0f;

  // Holds for every minimum kind but Fixed, so a percentage that fell back to auto also counts as
  // intrinsic.
  [[nodiscard]] bool min_intrinsic() const { return min != MinKind::Fixed; }
  [[nodiscard]] bool max_intrinsic() const {
    return max == MaxKind::Auto || max == MaxKind::MinContent || max == MaxKind::MaxContent ||
           max == MaxKind::FitContent;
  }
  [[nodiscard]] bool flexible() const { return max == MaxKind::Fraction; }
  // The maximums that take part in the max-content step of growing limits. MinContent is left out
  // because its limit must not follow the max-content size.
  [[nodiscard]] bool max_is_max_content() const {
    return max == MaxKind::Auto || max == MaxKind::MaxContent || max == MaxKind::FitContent;
  }
};

// Resolves one track's functions against the basis. A fixed value that does not resolve turns into
// Auto here, so the later steps can test the kind alone. Negative results are floored at zero.
TrackInfo track_info(const TrackSizingFunction& f, OptFloat basis, const CalcResolver& calc) {
  TrackInfo info;
  info.min = f.min.kind;
  if (info.min == MinKind::Fixed) {
    if (const OptFloat v = resolve(f.min.fixed, basis, calc))
      info.min_fixed = std::max(0.0f, *v);
    else
      info.min = MinKind::Auto;
  }
  info.max = f.max.kind;
  if (info.max == MaxKind::Fixed) {
    if (const OptFloat v = resolve(f.max.fixed, basis, calc))
      info.max_fixed = std::max(0.0f, *v);
    else
      info.max = MaxKind::Auto;
  } else if (info.max == MaxKind::FitContent) {
    if (const OptFloat v = resolve(f.max.fixed, basis, calc)) info.fit_limit = std::max(0.0f, *v);
  } else if (info.max == MaxKind::Fraction) {
    // NaN is tested first because clamp would let it through. The upper bound keeps sums of flex
    // factors finite.
    info.flex = std::isnan(f.max.fraction) ? 0.0f : std::clamp(f.max.fraction, 0.0f, 1e9f);
    // A flexible maximum with a flexible minimum is not valid CSS; the minimum acts as auto.
  }
  return info;
}

class TrackSizer {
 public:
  // Keeps references to the tracks, items and sizing, so all three must outlive the sizer. The
  // track list must not change length afterwards, because info_ is matched to it by index.
  TrackSizer(LayoutTree& tree, std::vector<GridTrack>& tracks, int first_line, std::vector<GridItem>& items,
             const AxisSizing& sizing)
      : tree_(tree), tracks_(tracks), first_line_(first_line), items_(items), s_(sizing) {
    info_.reserve(tracks.size());
    for (const GridTrack& t : tracks) info_.push_back(track_info(t.sizing, s_.percent_basis, tree));
  }

  void run() {
    initialise_tracks();
    // The items may carry values cached by an earlier sizing, for the other axis or for other
    // track sizes. Without the reset, the getters would return those instead of measuring again.
    for (GridItem& item : items_) {
      item.min_content_contribution.reset();
      item.max_content_contribution.reset();
      item.minimum_contribution.reset();
    }
    resolve_intrinsic_track_sizes();
    maximise_tracks();
    expand_flexible_tracks();
    stretch_auto_tracks();
  }

 private:
  // §12.4
  void initialise_tracks() {
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      GridTrack& t = tracks_[i];
      const TrackInfo& info = info_[i];
      // This flag and the sizes persist in the tracks between runs, so each run sets them afresh.
      t.infinitely_growable = false;
      if (t.collapsed) {
        t.base_size = 0.0f;
        t.growth_limit = 0.0f;
        continue;
      }
      // A fixed minimum wins over a table row height. Any other minimum starts at that height, or
      // at zero when there is none.
      t.base_size = info.min == MinKind::Fixed ? info.min_fixed : table_row_minimum(i);
      // Infinity means "no limit yet". Intrinsic and flexible maximums start this way and become
      // finite by the end of the intrinsic step.
      t.growth_limit = info.max == MaxKind::Fixed ? info.max_fixed : infinity;
      // The growth limit is never left below the base size. A minimum of 100 with a maximum of 60
      // therefore gives a track with both values at 100.
      if (t.growth_limit < t.base_size) t.growth_limit = t.base_size;
    }
  }

  // A table row's length height is where its base size starts: the row is at least that tall,
  // and its cells' contributions (spanning ones included) still raise it.
  [[nodiscard]] float table_row_minimum(std::size_t i) const {
    // Percentage and auto heights give zero here. Percentage rows are handled later, when a
    // table's extra height is shared out. A calc that needs a percentage basis also gives zero, as
    // it is resolved without one.
    if (i >= s_.row_heights.size()) return 0.0f;
    const Dimension& h = s_.row_heights[i];
    if (h.kind() != Dimension::Kind::Length && h.kind() != Dimension::Kind::Calc) return 0.0f;
    return std::max(0.0f, resolve(h, std::nullopt, tree_).value_or(0.0f));
  }

  // These two hold only while the inner size is unknown. With a definite size the constraint is
  // ignored.
  [[nodiscard]] bool under_min_content() const { return !s_.inner_size && s_.constraint.is_min_content(); }
  [[nodiscard]] bool under_max_content() const { return !s_.inner_size && s_.constraint.is_max_content(); }

  // The line must lie within the tracks. There is no range check here, unlike in area_size, and a
  // line before the first would wrap round to a huge index.
  [[nodiscard]] std::size_t index_of(int line) const { return static_cast<std::size_t>(line - first_line_); }

  // A collapsed flexible track does not count, so an item whose only flexible track is collapsed
  // is sized with the ordinary items.
  [[nodiscard]] bool crosses_flexible(const GridItem& item) const {
    const AxisPlacement& p = placement_of(item, s_.axis);
    for (int l = p.start; l < p.end; ++l) {
      if (info_[index_of(l)].flexible() && !tracks_[index_of(l)].collapsed) return true;
    }
    return false;
  }

  // --- Item contributions -------------------------------------------------------------------

  [[nodiscard]] OptFloat other_area(const GridItem& item) const {
    if (!s_.other_tracks) return std::nullopt;
    return area_size(*s_.other_tracks, s_.other_first_line, placement_of(item, other_axis(s_.axis)), s_.other_gap);
  }

  [[nodiscard]] float margin_in_axis(const GridItem& item) const {
    return s_.axis == AbsoluteAxis::Horizontal ? horizontal_sum(item.margin_used) : vertical_sum(item.margin_used);
  }

  // The item's size in the other axis while it is measured in this one: its own, or its area's
  // when it stretches.
  [[nodiscard]] OptFloat known_other_size(const GridItem& item, OptFloat area) const {
    const AbsoluteAxis other = other_axis(s_.axis);
    const BoxSizes sizes = resolve_box_sizes(
        *item.style, other == AbsoluteAxis::Horizontal ? OptSize{area, std::nullopt} : OptSize{std::nullopt, area},
        item.pb, tree_);
    // A size from the style wins over stretching.
    if (const OptFloat own = axis_of(sizes.size, other)) return own;
    if (!area) return std::nullopt;
    const bool horizontal = other == AbsoluteAxis::Horizontal;
    const bool stretch = horizontal ? item.justify_self == AlignSelf::Stretch : item.align_self == AlignSelf::Stretch;
    const bool auto_margin =
        horizontal ? (!item.margin.left || !item.margin.right) : (!item.margin.top || !item.margin.bottom);
    // An auto margin takes up the free space itself, so such an item is not stretched and its size
    // stays unknown.
    if (!stretch || auto_margin) return std::nullopt;
    const float margins = horizontal ? horizontal_sum(item.margin_used) : vertical_sum(item.margin_used);
    // The stretched size is the area less the margins, held between the min and max sizes. An area
    // of 200 with margins of 20 and a max size of 150 gives 150.
    return std::max(maybe_clamp(*area - margins, axis_of(sizes.min_size, other), axis_of(sizes.max_size, other)),
                    axis_of(item.pb, other));
  }

  // Asks for the item's size in the sized axis only. Its known and parent sizes in that axis are
  // left empty, because the tracks that would define them are what is being computed.
  float measure(const GridItem& item, AvailableSpace space) {
    const OptFloat area = other_area(item);
    const OptFloat other_known = known_other_size(item, area);
    const bool horizontal = s_.axis == AbsoluteAxis::Horizontal;
    const OptSize known = horizontal ? OptSize{std::nullopt, other_known} : OptSize{other_known, std::nullopt};
    const AvailableSpace other_space = area ? AvailableSpace::definite(*area) : AvailableSpace::max_content();
    const Size<AvailableSpace> available =
        horizontal ? Size<AvailableSpace>{space, other_space} : Size<AvailableSpace>{other_space, space};
    const OptSize parent = horizontal ? OptSize{std::nullopt, area} : OptSize{area, std::nullopt};
    return measure_child_axis(tree_, item.node, known, parent, available, SizingMode::InherentSize, s_.axis);
  }

  // Measures once per run and then answers from the cache. The value is an outer size with
  // margins, so callers that need the box alone take the margins off again.
  float min_content_contribution(GridItem& item) {
    if (!item.min_content_contribution) {
      item.min_content_contribution = measure(item, AvailableSpace::min_content()) + margin_in_axis(item);
    }
    return *item.min_content_contribution;
  }
  float max_content_contribution(GridItem& item) {
    if (!item.max_content_contribution) {
      item.max_content_contribution = measure(item, AvailableSpace::max_content()) + margin_in_axis(item);
    }
    return *item.max_content_contribution;
  }

  // §6.6: the automatic minimum size of a grid item, and from it the minimum contribution.
  float minimum_contribution(GridItem& item) {
    if (item.minimum_contribution) return *item.minimum_contribution;
    const Style& style = *item.style;
    // Resolved with no parent size, so a percentage size or min size counts as unset unless it can
    // be resolved without a basis.
    const BoxSizes sizes = resolve_box_sizes(style, {}, item.pb, tree_);
    const float pb = axis_of(item.pb, s_.axis);
    float result;
    // With a definite size of its own, the item's min-content contribution already reflects that
    // size.
    if (axis_of(sizes.size, s_.axis)) {
      result = min_content_contribution(item);
    } else {
      float used_min;
      if (const OptFloat min = axis_of(sizes.min_size, s_.axis)) {
        used_min = *min;
      } else if (is_scroll_container(s_.axis == AbsoluteAxis::Horizontal ? style.overflow.x : style.overflow.y)) {
        used_min = 0.0f;
      } else {
        const AxisPlacement& p = placement_of(item, s_.axis);
        bool spans_auto_min = false;
        bool all_fixed_max = true;
        // The gaps inside the span belong to the room the item can fill, so they are part of the
        // fixed total.
        float fixed_sum = s_.gap * static_cast<float>(p.span() - 1);
        for (int l = p.start; l < p.end; ++l) {
          const TrackInfo& info = info_[index_of(l)];
          spans_auto_min = spans_auto_min || info.min == MinKind::Auto;
          if (info.max == MaxKind::Fixed)
            fixed_sum += info.max_fixed;
          else
            all_fixed_max = false;
        }
        // The content-based minimum needs at least one auto minimum in the span. An item spanning
        // several tracks with a flexible one among them gets zero instead, while a single-track
        // item in a flexible track keeps its content size.
        if (spans_auto_min && !(p.span() > 1 && crosses_flexible(item))) {
          used_min = min_content_contribution(item) - margin_in_axis(item);
          used_min = maybe_min(used_min, axis_of(sizes.max_size, s_.axis));
          // When every spanned maximum is fixed, the content minimum may not exceed the room they
          // give. Two tracks of at most 100 with a gap of 10 and margins of 20 cap it at 190.
          if (all_fixed_max) used_min = std::min(used_min, std::max(0.0f, fixed_sum - margin_in_axis(item)));
        } else {
          used_min = 0.0f;
        }
      }
      result = std::max(used_min, pb) + margin_in_axis(item);
    }
    item.minimum_contribution = result;
    return result;
  }

  // The limited min-content contribution: capped by fixed maximums, floored at the minimum.
  float limited_min_content_contribution(GridItem& item) {
    const AxisPlacement& p = placement_of(item, s_.axis);
    // One track without a finite maximum makes the whole limit infinite, and later additions leave
    // it so. Two fixed maximums of 100 and a gap of 10 give 210, which cuts a min-content
    // contribution of 260 to 210 unless the item's minimum is larger.
    float limit = s_.gap * static_cast<float>(p.span() - 1);
    for (int l = p.start; l < p.end; ++l) {
      const TrackInfo& info = info_[index_of(l)];
      if (info.max == MaxKind::Fixed)
        limit += info.max_fixed;
      else if (info.max == MaxKind::FitContent && std::isfinite(info.fit_limit))
        limit += info.fit_limit;
      else
        limit = infinity;
    }
    return std::max(std::min(min_content_contribution(item), limit), minimum_contribution(item));
  }

  // --- §12.5 ----------------------------------------------------------------------------------

  enum class Contribution { Minimum, MinContent, MaxContent };
  // Chooses which track value is grown: the base size or the growth limit.
  enum class Target { Base, Growth };

  // The flag matters for the Minimum kind alone. It switches to the limited contribution when the
  // container itself is being measured under a min-content or max-content constraint.
  float contribution(GridItem& item, Contribution kind, bool limited_for_auto) {
    switch (kind) {
      case Contribution::Minimum:
        return limited_for_auto ? limited_min_content_contribution(item) : minimum_contribution(item);
      case Contribution::MinContent:
        return min_content_contribution(item);
      case Contribution::MaxContent:
        return max_content_contribution(item);
    }
    return 0.0f;
  }

  // Works from the simplest items to the hardest: those in one track, then wider ones by rising
  // span, then those crossing a flexible track. Wider items thus ask only for what the narrower
  // ones have not already provided.
  void resolve_intrinsic_track_sizes() {
    std::vector<GridItem*> single;
    std::vector<GridItem*> spanning;
    std::vector<GridItem*> flexible;
    for (GridItem& item : items_) {
      if (crosses_flexible(item))
        flexible.push_back(&item);
      else if (placement_of(item, s_.axis).span() == 1)
        single.push_back(&item);
      else
        spanning.push_back(&item);
    }
    size_single_span_items(single);
    // The loop below cuts the list into runs of equal span, which works only if equal spans are
    // adjacent. The stable sort keeps the items' order within a run.
    std::stable_sort(spanning.begin(), spanning.end(), [&](const GridItem* a, const GridItem* b) {
      return placement_of(*a, s_.axis).span() < placement_of(*b, s_.axis).span();
    });
    for (std::size_t begin = 0; begin < spanning.size();) {
      std::size_t end = begin;
      const int span = placement_of(*spanning[begin], s_.axis).span();
      while (end < spanning.size() && placement_of(*spanning[end], s_.axis).span() == span) ++end;
      const std::vector<GridItem*> group(spanning.begin() + static_cast<std::ptrdiff_t>(begin),
                                         spanning.begin() + static_cast<std::ptrdiff_t>(end));
      size_spanning_group(group, false);
      begin = end;
    }
    // These items form one group whatever their span, and single-track items are among them.
    if (!flexible.empty()) size_spanning_group(flexible, true);
    // A limit still infinite here was not set by any item. It becomes the base size, so maximising
    // can copy limits into base sizes without spreading infinity.
    for (GridTrack& t : tracks_) {
      if (!std::isfinite(t.growth_limit)) t.growth_limit = t.base_size;
    }
  }

  // §12.5 step 2.
  void size_single_span_items(const std::vector<GridItem*>& items) {
    // Minus one marks a track for which no item has set a limit. Zero cannot serve, since an empty
    // item may rightly ask for a limit of zero.
    std::vector<float> limit_from_items(tracks_.size(), -1.0f);
    for (GridItem* item : items) {
      const std::size_t i = index_of(placement_of(*item, s_.axis).start);
      GridTrack& t = tracks_[i];
      const TrackInfo& info = info_[i];
      if (t.collapsed) continue;
      switch (info.min) {
        case MinKind::MinContent:
          t.base_size = std::max(t.base_size, min_content_contribution(*item));
          break;
        case MinKind::MaxContent:
          t.base_size = std::max(t.base_size, max_content_contribution(*item));
          break;
        case MinKind::Auto:
          t.base_size = std::max(t.base_size, (under_min_content() || under_max_content())
                                                  ? limited_min_content_contribution(*item)
                                                  : minimum_contribution(*item));
          break;
        case MinKind::Fixed:
          break;
      }
      float& limit = limit_from_items[i];
      switch (info.max) {
        case MaxKind::MinContent:
          limit = std::max(limit, min_content_contribution(*item));
          break;
        case MaxKind::MaxContent:
        case MaxKind::Auto:
          limit = std::max(limit, max_content_contribution(*item));
          break;
        case MaxKind::FitContent:
          // Each item is capped at the fit-content limit before the maximum is taken. With a limit
          // of 200, items of 150 and 320 give 200.
          limit = std::max(limit, std::min(max_content_contribution(*item), info.fit_limit));
          break;
        default:
          break;
      }
    }
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      GridTrack& t = tracks_[i];
      // Replaces the infinite starting limit in one go after all items have been seen. Tracks
      // without items keep infinity for now, so that spanning items can still set it.
      if (limit_from_items[i] >= 0.0f && info_[i].max_intrinsic()) t.growth_limit = limit_from_items[i];
      // The base size may have passed the limit, as with a fit-content track whose minimum
      // contribution is above its cap. The limit is then raised to match.
      if (t.growth_limit < t.base_size) t.growth_limit = t.base_size;
    }
  }

  // §12.5 step 3 (or step 4 for items crossing flexible tracks, which grow only flexible tracks'
  // base sizes, in proportion to their flex factors).
  void size_spanning_group(const std::vector<GridItem*>& group, bool flexible) {
    const bool constrained = under_min_content() || under_max_content();
    auto only_flexible = [&](std::size_t i) { return !flexible || info_[i].flexible(); };
    // 3.1 intrinsic minimums.
    distribute(group, Target::Base, Contribution::Minimum, constrained, flexible,
               [&](std::size_t i) { return only_flexible(i) && info_[i].min_intrinsic(); });
    // 3.2 content-based minimums.
    distribute(group, Target::Base, Contribution::MinContent, false, flexible, [&](std::size_t i) {
      return only_flexible(i) && (info_[i].min == MinKind::MinContent || info_[i].min == MinKind::MaxContent);
    });
    // 3.3 max-content minimums.
    distribute(group, Target::Base, Contribution::MaxContent, false, flexible, [&](std::size_t i) {
      return only_flexible(i) &&
             (info_[i].min == MinKind::MaxContent || (info_[i].min == MinKind::Auto && under_max_content()));
    });
    // The base passes can push a track past its limit. The limits must catch up before the growth
    // passes measure what they cover.
    for (GridTrack& t : tracks_) {
      if (t.growth_limit < t.base_size) t.growth_limit = t.base_size;
    }
    // Growth passes are skipped for flexible tracks, whose final size comes from their flex
    // factor.
    if (flexible) return;
    // 3.5 intrinsic maximums; tracks whose limit becomes finite here may keep growing in 3.6.
    std::vector<bool> was_infinite(tracks_.size());
    // Taken before the pass, because afterwards a limit just made finite looks like one that was
    // finite all along.
    for (std::size_t i = 0; i < tracks_.size(); ++i) was_infinite[i] = !std::isfinite(tracks_[i].growth_limit);
    distribute(group, Target::Growth, Contribution::MinContent, false, false,
               [&](std::size_t i) { return info_[i].max_intrinsic(); });
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      if (was_infinite[i] && std::isfinite(tracks_[i].growth_limit)) tracks_[i].infinitely_growable = true;
    }
    // 3.6 max-content maximums.
    distribute(group, Target::Growth, Contribution::MaxContent, false, false,
               [&](std::size_t i) { return info_[i].max_is_max_content(); });
    for (GridTrack& t : tracks_) {
      // The mark is good for the pass just made. Leaving it set would lift the limits of these
      // tracks for the next group too.
      t.infinitely_growable = false;
      if (t.growth_limit < t.base_size) t.growth_limit = t.base_size;
    }
  }

  template <class Affected>
  void distribute(const std::vector<GridItem*>& group, Target target, Contribution kind, bool limited_for_auto,
                  bool by_flex, Affected&& affected_track) {
    for (GridTrack& t : tracks_) t.planned_increase = 0.0f;
    bool any = false;
    std::vector<std::size_t> affected;
    for (GridItem* item : group) {
      const AxisPlacement& p = placement_of(*item, s_.axis);
      affected.clear();
      for (int l = p.start; l < p.end; ++l) {
        const std::size_t i = index_of(l);
        if (!tracks_[i].collapsed && affected_track(i)) affected.push_back(i);
      }
      if (affected.empty()) continue;
      float covered = 0.0f;
      int counted = 0;
      // Counts every track the item spans that is not collapsed, not just the affected ones,
      // because the others already hold part of the item.
      for (int l = p.start; l < p.end; ++l) {
        const GridTrack& t = tracks_[index_of(l)];
        if (t.collapsed) continue;
        ++counted;
        covered +=
            target == Target::Base ? t.base_size : (std::isfinite(t.growth_limit) ? t.growth_limit : t.base_size);
      }
      covered += s_.gap * static_cast<float>(std::max(0, counted - 1));
      const float wanted = contribution(*item, kind, limited_for_auto);
      const float spread = wanted - covered;
      if (spread <= 0.0f) continue;
      distribute_item(affected, spread, target, kind, by_flex);
      any = true;
    }
    if (!any) return;
    for (GridTrack& t : tracks_) {
      if (t.planned_increase <= 0.0f) continue;
      if (target == Target::Base) {
        t.base_size += t.planned_increase;
      } else if (!std::isfinite(t.growth_limit)) {
        // An infinite limit cannot be added to. It starts from the base size, which is also what
        // was counted as covered for it.
        t.growth_limit = t.base_size + t.planned_increase;
      } else {
        t.growth_limit += t.planned_increase;
      }
    }
  }

  [[nodiscard]] float affected_size(const GridTrack& t, Target target) const {
    if (target == Target::Base) return t.base_size;
    return std::isfinite(t.growth_limit) ? t.growth_limit : t.base_size;
  }

  // Says how far a track may grow in the limited round. A fit-content track stops at its cap, but
  // the result is not below its present size, so the room left is not negative before sharing
  // starts.
  [[nodiscard]] float limit_of(std::size_t i, Target target) const {
    const GridTrack& t = tracks_[i];
    if (target == Target::Base) {
      if (info_[i].max == MaxKind::FitContent)
        return std::max(t.base_size, std::min(t.growth_limit, info_[i].fit_limit));
      return t.growth_limit;
    }
    if (info_[i].max == MaxKind::FitContent) return std::max(affected_size(t, target), info_[i].fit_limit);
    // A limit that became finite in the min-content pass may still grow freely in the max-content
    // pass that follows it.
    if (t.infinitely_growable || !std::isfinite(t.growth_limit)) return infinity;
    return t.growth_limit;
  }

  // §12.5.1 for one item: share the extra space among the affected tracks up to their limits,
  // then past them.
  void distribute_item(const std::vector<std::size_t>& affected, float spread, Target target, Contribution kind,
                       bool by_flex) {
    float flex_sum = 0.0f;
    for (std::size_t i : affected) flex_sum += info_[i].flex;
    // Flex factors weigh the shares only when they sum to at least 1. Factors 1 and 3 split 80
    // into 20 and 60, while 0.2 and 0.3 split it equally.
    const bool weighted = by_flex && flex_sum >= 1.0f;
    auto weight = [&](std::size_t i) { return weighted ? info_[i].flex : 1.0f; };
    for (std::size_t i : affected) tracks_[i].item_incurred_increase = 0.0f;

    float remaining = share_up_to_limits(affected, spread, target, weight, true);
    // All affected tracks have reached their limits and the item still does not fit. The rest goes
    // to the tracks whose maximum may give way, which depends on the value being grown and the
    // contribution asked for.
    if (remaining > 0.0f) {
      std::vector<std::size_t> beyond;
      for (std::size_t i : affected) {
        const TrackInfo& info = info_[i];
        bool takes;
        if (target == Target::Growth) {
          takes = !(info.max == MaxKind::FitContent &&
                    affected_size(tracks_[i], target) + tracks_[i].item_incurred_increase >= info.fit_limit);
        } else if (kind == Contribution::MaxContent) {
          takes = info.max == MaxKind::Auto || info.max == MaxKind::MaxContent ||
                  (info.max == MaxKind::FitContent &&
                   affected_size(tracks_[i], target) + tracks_[i].item_incurred_increase < info.fit_limit);
        } else {
          takes = info.max_intrinsic();
        }
        if (takes) beyond.push_back(i);
      }
      // With no such track, all affected ones take the excess, so the item's contribution is still
      // met. Two tracks with fixed maximums can pass those maximums this way.
      if (beyond.empty()) beyond = affected;
      share_up_to_limits(beyond, remaining, target, weight, false);
    }
    for (std::size_t i : affected) {
      // The largest increase wins, not the sum, since items of one group may share the same room.
      tracks_[i].planned_increase = std::max(tracks_[i].planned_increase, tracks_[i].item_incurred_increase);
    }
  }

  // Shares `space` among the tracks in proportion to their weights, each stopping at its limit
  // when `limited`. Returns what could not be placed.
  template <class Weight>
  float share_up_to_limits(const std::vector<std::size_t>& tracks, float space, Target target, Weight&& weight,
                           bool limited) {
    std::vector<std::size_t> open = tracks;
    // The small threshold stops rounding remainders from keeping the loop alive. The room test
    // below uses the same one.
    while (space > 1e-4f && !open.empty()) {
      float weight_sum = 0.0f;
      for (std::size_t i : open) weight_sum += weight(i);
      // Tracks with a flex factor of zero may be the only ones still open. They can take nothing,
      // and dividing by their sum would fail.
      if (weight_sum <= 0.0f) break;
      float unit = space / weight_sum;
      if (limited) {
        for (std::size_t i : open) {
          const float room =
              limit_of(i, target) - affected_size(tracks_[i], target) - tracks_[i].item_incurred_increase;
          unit = std::min(unit, std::max(0.0f, room) / weight(i));
        }
      }
      std::vector<std::size_t> still_open;
      for (std::size_t i : open) {
        const float give = unit * weight(i);
        tracks_[i].item_incurred_increase += give;
        space -= give;
        const float room = limit_of(i, target) - affected_size(tracks_[i], target) - tracks_[i].item_incurred_increase;
        if (!limited || room > 1e-4f) still_open.push_back(i);
      }
      if (!limited) break;
      open.swap(still_open);
    }
    return limited ? std::max(0.0f, space) : 0.0f;
  }

  // --- §12.6 to §12.8 -------------------------------------------------------------------------

  [[nodiscard]] float free_space() const {
    if (s_.inner_size) return *s_.inner_size - tracks_extent(tracks_, s_.gap);
    if (under_min_content()) return 0.0f;
    return infinity;
  }

  void maximise_tracks() {
    const float free = free_space();
    if (!std::isfinite(free)) {
      // With unlimited space every track reaches its limit, and all limits are finite by now.
      for (GridTrack& t : tracks_) t.base_size = t.growth_limit;
      return;
    }
    if (free <= 0.0f) return;
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      if (!tracks_[i].collapsed) all.push_back(i);
    }
    for (std::size_t i : all) tracks_[i].item_incurred_increase = 0.0f;
    share_up_to_limits(
        all, free, Target::Base, [](std::size_t) { return 1.0f; }, true);
    for (std::size_t i : all) tracks_[i].base_size += tracks_[i].item_incurred_increase;
  }

  // §12.7.1 "find the size of an fr" over the given tracks filling `space`.
  [[nodiscard]] float find_fr_size(const std::vector<std::size_t>& tracks, float space) const {
    std::vector<bool> inflexible(tracks_.size(), false);
    for (;;) {
      float leftover = space;
      float flex_sum = 0.0f;
      int counted = 0;
      for (std::size_t i : tracks) {
        if (tracks_[i].collapsed) continue;
        ++counted;
        if (info_[i].flexible() && !inflexible[i])
          flex_sum += info_[i].flex;
        else
          leftover -= tracks_[i].base_size;
      }
      leftover -= s_.gap * static_cast<float>(std::max(0, counted - 1));
      // A flex sum below 1 is read as 1, so the tracks need not fill the space. One 0.5fr track in
      // 200 gives an fr of 200 and a track of 100.
      const float fr = leftover / std::max(flex_sum, 1.0f);
      bool changed = false;
      for (std::size_t i : tracks) {
        if (info_[i].flexible() && !inflexible[i] && !tracks_[i].collapsed &&
            tracks_[i].base_size > fr * info_[i].flex) {
          inflexible[i] = true;
          changed = true;
        }
      }
      if (!changed) return std::max(0.0f, fr);
    }
  }

  // Finds one fr size for the whole axis and applies it. A definite size is filled directly, and a
  // min-content constraint gives zero. Otherwise the fr must be large enough for the flexible
  // tracks' base sizes and for the max-content size of each item crossing them.
  void expand_flexible_tracks() {
    std::vector<std::size_t> all;
    bool any_flexible = false;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      all.push_back(i);
      any_flexible = any_flexible || (info_[i].flexible() && !tracks_[i].collapsed);
    }
    if (!any_flexible) return;
    float fr = 0.0f;
    if (s_.inner_size) {
      fr = find_fr_size(all, *s_.inner_size);
    } else if (under_min_content()) {
      fr = 0.0f;
    } else {
      for (std::size_t i : all) {
        if (!info_[i].flexible() || tracks_[i].collapsed) continue;
        // A base size of 120 asks for an fr of 60 at 2fr. At 0.5fr it asks for 120, not 240,
        // because factors below 1 are not divided by.
        fr = std::max(fr, info_[i].flex > 1.0f ? tracks_[i].base_size / info_[i].flex : tracks_[i].base_size);
      }
      for (GridItem& item : items_) {
        if (!crosses_flexible(item)) continue;
        const AxisPlacement& p = placement_of(item, s_.axis);
        std::vector<std::size_t> spanned;
        for (int l = p.start; l < p.end; ++l) spanned.push_back(index_of(l));
        fr = std::max(fr, find_fr_size(spanned, max_content_contribution(item)));
      }
      // The fr found from the content may leave the grid outside its minimum or maximum size. It
      // is then computed again as if that bound were the definite size.
      const float used = extent_with_fr(fr);
      if (s_.inner_min && used < *s_.inner_min)
        fr = find_fr_size(all, *s_.inner_min);
      else if (s_.inner_max && used > *s_.inner_max)
        fr = find_fr_size(all, *s_.inner_max);
    }
    for (std::size_t i : all) {
      if (info_[i].flexible() && !tracks_[i].collapsed) {
        // The fr share can only raise a track. At zero fr the tracks keep the sizes their contents
        // gave them.
        tracks_[i].base_size = std::max(tracks_[i].base_size, fr * info_[i].flex);
        tracks_[i].growth_limit = std::max(tracks_[i].growth_limit, tracks_[i].base_size);
      }
    }
  }

  // Predicts the total size for a given fr without changing the tracks, so the bounds can be
  // tested before the result is applied.
  [[nodiscard]] float extent_with_fr(float fr) const {
    float sum = 0.0f;
    int counted = 0;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
      if (tracks_[i].collapsed) continue;
      ++counted;
      sum += info_[i].flexible() ? std::max(tracks_[i].base_size, fr * info_[i].flex) : tracks_[i].base_size;
    }
    return sum + s_.gap * static_cast<float>(std::max(0, counted - 1));
  }

  void stretch_auto_tracks() {
    // An unset distribution acts as stretch. Any other value leaves the free space for alignment.
    if (s_.distribution && *s_.distribution != AlignContent::Stretch) return;
    // With no definite size, the tracks still stretch to fill the minimum size if there is one.
    const OptFloat space = s_.inner_size ? s_.inner_size : s_.inner_min;
    if (!space) return;
    const float free = *space - tracks_extent(tracks_, s_.gap);
    if (free <= 0.0f) return;
    if (s_.proportional_stretch && s_.axis == AbsoluteAxis::Vertical) {
      stretch_table_row_groups(free);
    } else {
      stretch_auto_tracks_in(0, tracks_.size(), free, s_.proportional_stretch);
    }
  }

  [[nodiscard]] bool stretches(std::size_t i) const { return !tracks_[i].collapsed && info_[i].max == MaxKind::Auto; }

  // Shares `free` out among the auto tracks of [begin, end): equally, or in proportion to their
  // sizes when `proportional` and any of them has a size.
  void stretch_auto_tracks_in(std::size_t begin, std::size_t end, float free, bool proportional) {
    std::size_t count = 0;
    float sizes = 0.0f;
    for (std::size_t i = begin; i < end; ++i) {
      if (stretches(i)) {
        ++count;
        sizes += tracks_[i].base_size;
      }
    }
    if (count == 0) return;
    // Zero sizes give no proportions and would lead to a division by zero, so the shares become
    // equal.
    proportional = proportional && sizes > 0.0f;
    for (std::size_t i = begin; i < end; ++i) {
      if (stretches(i)) {
        tracks_[i].base_size += proportional ? free * tracks_[i].base_size / sizes : free / static_cast<float>(count);
      }
    }
  }

  // A table's extra height goes to its row groups first, then inside each group to its rows, as
  // browsers grow tables (CSS Tables 3 leaves this open): only body groups grow when there is
  // one; each takes a share in proportion to its height (its rows and the spacing between them),
  // or an equal share when all of them are empty.
  void stretch_table_row_groups(float free) {
    struct Range {
      std::size_t begin, end;
      bool body;
      float size;
    };
    std::vector<Range> groups;
    std::size_t next = 0;
    // Stands in for the row groups when none are given, as one body group over all tracks up to
    // the limit of its row count. It is a named local because the span in the loop points to it.
    const TableRowGroup whole{static_cast<std::uint16_t>(std::min<std::size_t>(tracks_.size(), 65535)), true};
    for (const TableRowGroup& g : s_.row_groups.empty() ? std::span(&whole, 1) : s_.row_groups) {
      const std::size_t end = std::min(tracks_.size(), next + g.rows);
      // Skips groups without rows and groups past the last track. The size below subtracts 1 from
      // an unsigned row count, so it needs at least one row.
      if (end == next) continue;
      float size = s_.gap * static_cast<float>(end - next - 1);
      for (std::size_t i = next; i < end; ++i) size += tracks_[i].base_size;
      groups.push_back({next, end, g.body, size});
      next = end;
    }
    const bool any_body = std::ranges::any_of(groups, &Range::body);
    // Dropping the other groups before the total is taken lets the body groups share all of the
    // extra height. Without a body group, every group stays in.
    std::erase_if(groups, [&](const Range& g) { return any_body && !g.body; });
    float total = 0.0f;
    for (const Range& g : groups) total += g.size;
    for (const Range& g : groups) {
      // Body groups of 100 and 300 with 80 to share get 20 and 60.
      const float share = total > 0.0f ? free * g.size / total : free / static_cast<float>(groups.size());
      if (share > 0.0f) stretch_table_rows_in(g.begin, g.end, share, g.size + share);
    }
  }

  // Shares `free` out among the rows [begin, end) of a row group `group_height` tall, as browsers
  // grow rows: percentage rows first, in order, each up to its percentage of the group's height
  // while space is left; then the rows without a height of their own, in proportion to their
  // heights (equally when all are empty); with none of those, every row in proportion to its height.
  void stretch_table_rows_in(std::size_t begin, std::size_t end, float free, float group_height) {
    auto height_kind = [&](std::size_t i) {
      // Rows beyond the given heights count as auto.
      return i < s_.row_heights.size() ? s_.row_heights[i].kind() : Dimension::Kind::Auto;
    };
    for (std::size_t i = begin; i < end && free > 0.0f; ++i) {
      if (!stretches(i) || height_kind(i) != Dimension::Kind::Percent) continue;
      // The percentage is taken of the group's height after growth, since the caller passes the
      // size with the share added. A row at half of a 200 tall group with a base size of 40 wants
      // 60 more, but gets 30 if that is all that is left.
      const float wanted = s_.row_heights[i].value() * group_height - tracks_[i].base_size;
      const float grow = std::clamp(wanted, 0.0f, free);
      tracks_[i].base_size += grow;
      free -= grow;
    }
    if (free <= 0.0f) return;
    std::vector<std::size_t> unsized;
    std::vector<std::size_t> all;
    for (std::size_t i = begin; i < end; ++i) {
      if (!stretches(i)) continue;
      all.push_back(i);
      if (height_kind(i) == Dimension::Kind::Auto) unsized.push_back(i);
    }
    // Percentage rows come in again through the full list when no row is without a height. If no
    // row here can stretch, both lists are empty and the space stays unused.
    grow_in_proportion(unsized.empty() ? all : unsized, free);
  }

  // Adds `free` to the tracks in proportion to their sizes, or in equal shares when all are empty.
  void grow_in_proportion(const std::vector<std::size_t>& tracks, float free) {
    if (tracks.empty()) return;
    // The sum is taken before any track grows. Each share then depends on the old sizes, whatever
    // the order of the updates.
    float sizes = 0.0f;
    for (std::size_t i : tracks) sizes += tracks_[i].base_size;
    for (std::size_t i : tracks) {
      tracks_[i].base_size += sizes > 0.0f ? free * tracks_[i].base_size / sizes : free / static_cast<float>(tracks.size());
    }
  }

  LayoutTree& tree_;
  std::vector<GridTrack>& tracks_;
  int first_line_;
  std::vector<GridItem>& items_;
  const AxisSizing& s_;
  // One entry per track in the same order, filled once in the constructor.
  std::vector<TrackInfo> info_;
};

}  // namespace

// The sizes are left in the tracks passed in, and the items keep the contributions measured on the
// way.
void size_tracks(LayoutTree& tree, std::vector<GridTrack>& tracks, int first_line, std::vector<GridItem>& items,
                 const AxisSizing& sizing) {
  TrackSizer(tree, tracks, first_line, items, sizing).run();
}

}  // namespace tavrin::grid
