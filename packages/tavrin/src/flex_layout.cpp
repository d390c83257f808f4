/*
 * Computes the size of a flex container and, in a full layout, the positions of its children.
 * compute_flexbox_layout builds a FlexContainer and a vector of FlexItem, then runs the helpers
 * over them in a fixed order: base sizes, container main size, lines, flexed main sizes, cross
 * sizes, positions. The helpers read fields that earlier ones left in the items, lines or
 * container, so the steps cannot be reordered freely. In-flow children may be measured several
 * times on the way, but their records are stored only in the closing pass, which a size-only call
 * does not reach.
 */
#include "tavrin/flex_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tavrin/absolute_layout.h"
#include "tavrin/alignment.h"
#include "tavrin/compute.h"
#include "tavrin/container_box.h"
#include "tavrin/resolve.h"

namespace tavrin {

namespace {


// Working record of one in-flow child. The base classes supply its identity and resolved edges;
// the remaining fields are filled in stages, and a stage may read only what earlier stages wrote.
// Sizes describe the border box unless noted, so margins are added explicitly wherever items are
// summed.
struct FlexItem : ChildRef, ItemEdges {
  // Border-box sizes of the item's styles, resolved against the container's content box.
  OptSize size;
  OptSize min_size;
  OptSize max_size;
  AlignSelf align_self = AlignSelf::Stretch;

  float grow = 0.0f;
  float shrink = 1.0f;
  float flex_basis = 0.0f;
  // The base size without padding and border. Shrinking is weighted by it, so an item that is
  // mostly padding gives up little.
  float inner_flex_basis = 0.0f;
  float min_main = 0.0f;  // the used minimum main size, automatic minimums included
  // Tells a computed minimum from the initial 0. Finding the automatic minimum can cost a child
  // measurement, so it is put off where possible.
  bool min_main_resolved = false;
  // The base size after its limits. Lines are broken with it, and it decides whether a line grows
  // or shrinks.
  float hypothetical_main = 0.0f;
  // The main size during and after flexing; the final layout passes it to the child as a known
  // dimension.
  float target_main = 0.0f;
  bool frozen = false;
  // What the clamp of the current flexing round added (positive) or took away (negative).
  float violation = 0.0f;

  // The cross size before stretching. Line sizes are derived from it.
  float hypothetical_cross = 0.0f;
  float target_cross = 0.0f;
  float baseline = 0.0f;  // from the border-box top
  // Distance from the left or top of the container's content box to the item's border box, with
  // reversed directions already accounted for.
  float offset_main = 0.0f;
  // Distance from the edge of the item's line, not of the container; the line's own offset is
  // added at the final placement.
  float offset_cross = 0.0f;
};

// A half-open range of indices into the item vector, so the vector must not be reordered or
// resized once lines exist. Reversal is handled by walking the range backwards.
struct FlexLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  float cross_size = 0.0f;
  float offset_cross = 0.0f;
};

// The container as the algorithm sees it: the direction, its box and the space for its items.
struct FlexContainer : ContainerBox {
  const Style* style = nullptr;
  bool is_row = true;
  bool is_wrap = false;
  // Set for the reversed directions. It does not swap axes or margins; it changes which side items
  // are packed to and the order in which distribute_main_space walks them.
  bool main_reversed = false;
  bool wrap_reverse = false;
  AbsoluteAxis main_axis = AbsoluteAxis::Horizontal;
  AbsoluteAxis cross_axis = AbsoluteAxis::Vertical;
  float main_gap = 0.0f;
  float cross_gap = 0.0f;

  [[nodiscard]] float main_of(Size<float> s) const { return axis_of(s, main_axis); }
  [[nodiscard]] float cross_of(Size<float> s) const { return axis_of(s, cross_axis); }
  [[nodiscard]] OptFloat main_of(const OptSize& s) const { return axis_of(s, main_axis); }
  [[nodiscard]] OptFloat cross_of(const OptSize& s) const { return axis_of(s, cross_axis); }
  // The inverse of main_of and cross_of: in a column, a main size of 30 and a cross size of 80
  // become a width of 80 and a height of 30.
  [[nodiscard]] Size<float> from_axes(float main, float cross) const {
    return is_row ? Size<float>{main, cross} : Size<float>{cross, main};
  }
  [[nodiscard]] OptSize from_axes(OptFloat main, OptFloat cross) const {
    return is_row ? OptSize{main, cross} : OptSize{cross, main};
  }
  [[nodiscard]] Line<float> main_margins(const Rect<float>& m) const {
    return is_row ? Line<float>{m.left, m.right} : Line<float>{m.top, m.bottom};
  }
  [[nodiscard]] Line<float> cross_margins(const Rect<float>& m) const {
    return is_row ? Line<float>{m.top, m.bottom} : Line<float>{m.left, m.right};
  }
  [[nodiscard]] Line<OptFloat> main_margins(const Rect<OptFloat>& m) const {
    return is_row ? Line<OptFloat>{m.left, m.right} : Line<OptFloat>{m.top, m.bottom};
  }
  [[nodiscard]] Line<OptFloat> cross_margins(const Rect<OptFloat>& m) const {
    return is_row ? Line<OptFloat>{m.top, m.bottom} : Line<OptFloat>{m.left, m.right};
  }
  [[nodiscard]] AvailableSpace main_available() const { return axis_of(available, main_axis); }
  [[nodiscard]] AvailableSpace cross_available() const { return axis_of(available, cross_axis); }
};

// Reads margin_used, where auto margins count as 0 until distribute_main_space fills them in, so
// the sum for an item can change at that step.
float main_margin_sum(const FlexContainer& c, const FlexItem& item) {
  const Line<float> m = c.main_margins(item.margin_used);
  return m.start + m.end;
}
float cross_margin_sum(const FlexContainer& c, const FlexItem& item) {
  const Line<float> m = c.cross_margins(item.margin_used);
  return m.start + m.end;
}
float outer_hypothetical_main(const FlexContainer& c, const FlexItem& item) {
  return item.hypothetical_main + main_margin_sum(c, item);
}
float outer_target_main(const FlexContainer& c, const FlexItem& item) {
  return item.target_main + main_margin_sum(c, item);
}

// Flex factors are never negative; huge ones are capped so that their sums stay finite.
float flex_factor(float f) { return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1e9f); }

// §9.2 step 3 and §4.5: the item's styles, flex base size, automatic minimum size and hypothetical
// main size.
void resolve_item_styles(LayoutTree& tree, const FlexContainer& c, FlexItem& item) {
  const Style& s = *item.style;
  // The edges must come first, because item.pb feeds the box sizes on the next line. The
  // container's inner main size may still be absent here, since it can depend on these very items.
  static_cast<ItemEdges&>(item) = resolve_item_edges(s, c.inner.width, tree);
  const BoxSizes sizes = resolve_box_sizes(s, c.inner, item.pb, tree);
  item.size = sizes.size;
  item.min_size = sizes.min_size;
  item.max_size = sizes.max_size;
  const std::optional<AlignSelf> self = s.align_self ? s.align_self : c.style->align_items;
  item.align_self = self.value_or(AlignSelf::Stretch);
  item.grow = flex_factor(s.flex_grow);
  item.shrink = flex_factor(s.flex_shrink);
}

// A cross-axis auto margin turns off both stretching and baseline alignment, because the margin
// takes the free space instead.
bool cross_margins_auto(const FlexContainer& c, const FlexItem& item) {
  const Line<OptFloat> m = c.cross_margins(item.margin);
  return !m.start || !m.end;
}

// The cross size an item is measured with while its main size is being found: its own, or the
// container's when a single line stretches it.
OptFloat measuring_cross_size(const FlexContainer& c, const FlexItem& item) {
  if (const OptFloat own = c.cross_of(item.size)) return own;
  if (!c.is_wrap && item.align_self == AlignSelf::Stretch && !cross_margins_auto(c, item)) {
    // With 200 inside the container, margins of 10 and 10 and a maximum of 150, the stretched size
    // of 180 is cut to 150. An indefinite container falls through and leaves the cross size to the
    // child.
    if (const OptFloat inner = c.cross_of(c.inner)) {
      return std::max(
          maybe_clamp(*inner - cross_margin_sum(c, item), c.cross_of(item.min_size), c.cross_of(item.max_size)),
          c.cross_of(item.pb));
    }
  }
  return std::nullopt;
}

float measure_content_main(LayoutTree& tree, const FlexContainer& c, const FlexItem& item, AvailableSpace main_space) {
  // The main size is left unknown so that the child reports it from its content. Callers apply the
  // item's own limits to the result.
  const OptSize known = c.from_axes(std::nullopt, measuring_cross_size(c, item));
  const Size<AvailableSpace> available = c.is_row ? Size<AvailableSpace>{main_space, c.cross_available()}
                                                  : Size<AvailableSpace>{c.cross_available(), main_space};
  return measure_child_axis(tree, item.node, known, c.inner, available, SizingMode::ContentSize, c.main_axis);
}

// §4.5 automatic minimum size: scroll containers have none; others cannot shrink below their
// min-content size (or their specified size when that is smaller).
void resolve_min_main(LayoutTree& tree, const FlexContainer& c, FlexItem& item) {
  // Several steps ask for the minimum; the flag makes sure that it is measured at most once per
  // item.
  if (item.min_main_resolved) return;
  const Style& s = *item.style;
  const bool main_scrolls = is_scroll_container(c.is_row ? s.overflow.x : s.overflow.y);
  if (const OptFloat min = c.main_of(item.min_size)) {
    item.min_main = *min;
  } else if (main_scrolls) {
    item.min_main = 0.0f;
  } else {
    // A min-content size of 120 with a maximum of 100 and a specified size of 80 gives an
    // automatic minimum of 80. An explicit minimum or a scrolling main axis skips this
    // measurement.
    float content =
        maybe_min(measure_content_main(tree, c, item, AvailableSpace::min_content()), c.main_of(item.max_size));
    if (const OptFloat specified = c.main_of(item.size)) content = std::min(content, *specified);
    item.min_main = content;
  }
  item.min_main = std::max(item.min_main, c.main_of(item.pb));
  item.min_main_resolved = true;
}

void determine_flex_base_size(LayoutTree& tree, const FlexContainer& c, FlexItem& item) {
  const Style& s = *item.style;
  // The basis follows box-sizing but is kept as a border-box size: a content-box basis of 100 with
  // 20 of padding and border becomes 120.
  const float adjust = s.box_sizing == BoxSizing::ContentBox ? c.main_of(item.pb) : 0.0f;
  OptFloat basis = maybe_add(resolve(s.flex_basis, c.main_of(c.inner), tree), adjust);
  if (!basis && !s.flex_basis_content) basis = c.main_of(item.size);  // flex-basis: auto uses the main size
  // Neither flex-basis nor the main size gave a value, so the content decides: at min-content when
  // the container itself is being measured that way, otherwise at max-content.
  if (!basis) {
    const AvailableSpace space =
        c.main_available().is_min_content() ? AvailableSpace::min_content() : AvailableSpace::max_content();
    basis = measure_content_main(tree, c, item, space);
  }
  item.flex_basis = std::max(*basis, c.main_of(item.pb));
  item.inner_flex_basis = item.flex_basis - c.main_of(item.pb);

  // The automatic minimum of an item sized from its content is at most that size, so it can wait
  // until the item has to shrink.
  const bool content_sized =
      s.flex_basis.is_auto() && (s.flex_basis_content || !c.main_of(item.size).has_value());
  // The minimum cannot wait when the basis may lie below it, as with a specified basis, or when an
  // explicit minimum could raise the size.
  if (!content_sized || c.main_of(item.min_size) || c.main_available().is_min_content()) {
    resolve_min_main(tree, c, item);
  }
  // Until the minimum is resolved, the lower bound is padding and border alone. The outer max lets
  // that floor win over a smaller maximum size.
  item.hypothetical_main =
      std::max(maybe_clamp(item.flex_basis, item.min_main_resolved ? OptFloat{item.min_main} : std::nullopt,
                           c.main_of(item.max_size)),
               c.main_of(item.pb));
}

// An item's contribution to the container's intrinsic main size (its margin box).
float intrinsic_contribution(LayoutTree& tree, const FlexContainer& c, FlexItem& item, bool min_content) {
  // This lasts beyond the call: the item's minimum is resolved from here on, but hypothetical_main
  // is not recomputed.
  resolve_min_main(tree, c, item);
  float size;
  if (const OptFloat specified = c.main_of(item.size)) {
    size = *specified;
  } else if (!c.is_row) {
    // In a column the base-size step has already found the item's height from its content, so that
    // result is reused instead of measuring again.
    size = item.hypothetical_main;
  } else {
    size = measure_content_main(tree, c, item,
                                min_content ? AvailableSpace::min_content() : AvailableSpace::max_content());
  }
  size = std::max(maybe_clamp(size, item.min_main, c.main_of(item.max_size)), c.main_of(item.pb));
  return size + main_margin_sum(c, item);
}

float intrinsic_main(LayoutTree& tree, const FlexContainer& c, std::vector<FlexItem>& items, bool min_content) {
  float sum = 0.0f;
  float widest = 0.0f;
  for (FlexItem& item : items) {
    const float contribution = intrinsic_contribution(tree, c, item, min_content);
    sum += contribution;
    widest = std::max(widest, contribution);
  }
  // The guard matters because size() - 1 would wrap around for an empty vector.
  if (!items.empty()) sum += c.main_gap * static_cast<float>(items.size() - 1);
  // A wrapping row under a min-content constraint breaks after every item.
  return (c.is_row && c.is_wrap && min_content) ? widest : sum;
}

// §9.2 step 4: the inner main size of the container.
float determine_container_main_size(LayoutTree& tree, const FlexContainer& c, std::vector<FlexItem>& items) {
  if (const OptFloat known = c.main_of(c.inner)) return *known;
  const AvailableSpace space = c.main_available();
  float main;
  // Columns take the sum of their items whatever height is available. Only rows adapt to a
  // min-content or definite space.
  if (!c.is_row || space.is_max_content()) {
    main = intrinsic_main(tree, c, items, false);
  } else if (space.is_min_content()) {
    main = intrinsic_main(tree, c, items, true);
  } else {
    // Fit-content: the max-content size, unless that overflows the space, but never below the
    // min-content size.
    main = intrinsic_main(tree, c, items, false);
    // With a max-content size of 500 and a min-content size of 200, a space of 600 gives 500, a
    // space of 300 gives 300 and a space of 150 gives 200. The second measurement runs only when
    // the first one overflows.
    const float available = space.value_or(0.0f);
    if (main > available) main = std::max(available, intrinsic_main(tree, c, items, true));
  }
  // The limits are border-box sizes, so the inset is added for the clamp and taken off after it:
  // 100 inside with an inset of 20 and a minimum of 150 gives 130.
  const float inset = axis_sum(c.content_inset, c.main_axis);
  return std::max(0.0f, maybe_clamp(main + inset, c.main_of(c.min_size), c.main_of(c.max_size)) - inset);
}

// §9.3 step 5.
std::vector<FlexLine> collect_lines(const FlexContainer& c, const std::vector<FlexItem>& items, float inner_main) {
  std::vector<FlexLine> lines;
  // A container without items still gets one empty line, because later steps use lines[0] and
  // lines.size() - 1.
  if (items.empty()) {
    lines.push_back({});
    return lines;
  }
  if (!c.is_wrap) {
    lines.push_back({0, items.size()});
    return lines;
  }
  std::size_t begin = 0;
  float used = 0.0f;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const float outer = outer_hypothetical_main(c, items[i]);
    const float with_gap = i == begin ? outer : used + c.main_gap + outer;
    // The first item of a line is never tested, so an item wider than the container still gets a
    // line. The tolerance keeps rounding errors from breaking a line that fits exactly. Three
    // items of 40 with a gap of 10 in a width of 100 reach 40, 90 and 140, so the third starts a
    // new line.
    if (i > begin && with_gap > inner_main + 1e-3f) {
      lines.push_back({begin, i});
      begin = i;
      used = outer;
    } else {
      used = with_gap;
    }
  }
  lines.push_back({begin, items.size()});
  return lines;
}

// §9.7: resolving flexible lengths of one line.
void resolve_flexible_lengths(const FlexContainer& c, std::vector<FlexItem>& items, const FlexLine& line,
                              float inner_main) {
  const std::size_t n = line.end - line.begin;
  if (n == 0) return;
  const float gaps = c.main_gap * static_cast<float>(n - 1);
  float hypothetical_sum = gaps;
  for (std::size_t i = line.begin; i < line.end; ++i) hypothetical_sum += outer_hypothetical_main(c, items[i]);
  // Step 1: grow or shrink.
  const bool growing = hypothetical_sum < inner_main;

  // Step 2: inflexible items are frozen at their hypothetical size.
  for (std::size_t i = line.begin; i < line.end; ++i) {
    FlexItem& item = items[i];
    item.target_main = item.hypothetical_main;
    const float factor = growing ? item.grow : item.shrink;
    // Besides items with a zero factor, this freezes those whose limits work against the chosen
    // direction: when growing, an item cut down by its maximum; when shrinking, one raised by its
    // minimum.
    item.frozen = factor == 0.0f || (growing && item.flex_basis > item.hypothetical_main) ||
                  (!growing && item.flex_basis < item.hypothetical_main);
  }

  // Step 3: initial free space.
  auto free_space = [&] {
    // Frozen items count at their target size and the others at their base size, so the result is
    // the space still to be shared among the unfrozen ones. It is negative when the line
    // overflows.
    float used = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const FlexItem& item = items[i];
      used += item.frozen ? outer_target_main(c, item) : item.flex_basis + main_margin_sum(c, item);
    }
    return inner_main - used;
  };
  // Taken once before the loop, since the rule for factor sums below 1 scales this first value and
  // not the space left in a later round.
  const float initial_free = free_space();

  // Step 4: loop until every item is frozen.
  for (std::size_t round = 0; round <= n; ++round) {
    // Each round with unfrozen items freezes at least one: a positive or negative total implies an
    // item with a violation of that sign, and otherwise all the rest are frozen. So n rounds of
    // work and one more to notice the end are enough.
    float factor_sum = 0.0f;
    bool any_unfrozen = false;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      if (items[i].frozen) continue;
      any_unfrozen = true;
      factor_sum += growing ? items[i].grow : items[i].shrink;
    }
    if (!any_unfrozen) break;

    float remaining = free_space();
    if (factor_sum < 1.0f) {
      // Factors that sum to less than 1 hand out just that fraction: a lone item with a grow
      // factor of 0.5 and 100 free takes 50 and leaves 50 empty.
      const float scaled = initial_free * factor_sum;
      if (std::abs(scaled) < std::abs(remaining)) remaining = scaled;
    }

    // Unfrozen items have a nonzero factor, so factor_sum can be divided by. Infinite space would
    // produce infinite sizes, so it goes to the branch that falls back to the base sizes.
    if (std::isfinite(remaining) && remaining != 0.0f) {
      if (growing) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
          FlexItem& item = items[i];
          if (item.frozen) continue;
          item.target_main = item.flex_basis + remaining * (item.grow / factor_sum);
        }
      } else {
        // Shrinking is weighted by factor times inner base size. Items with inner sizes of 100 and
        // 300, both with a factor of 1, that are 100 too long together lose 25 and 75. If the
        // weights sum to 0, the items keep their base size.
        float scaled_sum = 0.0f;
        for (std::size_t i = line.begin; i < line.end; ++i) {
          if (!items[i].frozen) scaled_sum += items[i].inner_flex_basis * items[i].shrink;
        }
        for (std::size_t i = line.begin; i < line.end; ++i) {
          FlexItem& item = items[i];
          if (item.frozen) continue;
          const float scaled = item.inner_flex_basis * item.shrink;
          item.target_main = scaled_sum > 0.0f ? item.flex_basis + remaining * (scaled / scaled_sum) : item.flex_basis;
        }
      }
    } else {
      for (std::size_t i = line.begin; i < line.end; ++i) {
        if (!items[i].frozen) items[i].target_main = items[i].flex_basis;
      }
    }

    // Fix min/max violations.
    float total_violation = 0.0f;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& item = items[i];
      if (item.frozen) continue;
      // For a growing line min_main may still be the initial 0 of an unresolved minimum.
      // compute_flexbox_layout resolves the minimums of an overflowing line before calling this
      // function.
      const float clamped =
          std::max(maybe_clamp(item.target_main, item.min_main, c.main_of(item.max_size)), c.main_of(item.pb));
      item.violation = clamped - item.target_main;
      item.target_main = clamped;
      total_violation += item.violation;
    }
    // Freeze over-flexed items.
    for (std::size_t i = line.begin; i < line.end; ++i) {
      // Two items with a base of 0 and a grow factor of 1 share 100 as 50 and 50. If one has a
      // maximum of 20, its violation is -30 and the total is negative, so it alone is frozen at
      // 20. The next round gives the other item the remaining 80.
      FlexItem& item = items[i];
      if (item.frozen) continue;
      if (total_violation > 0.0f)
        item.frozen = item.violation > 0.0f;
      else if (total_violation < 0.0f)
        item.frozen = item.violation < 0.0f;
      else
        item.frozen = true;
    }
  }
  for (std::size_t i = line.begin; i < line.end; ++i) items[i].frozen = true;
}

// §9.4 step 7: the hypothetical cross size (and baseline) of each item.
void determine_hypothetical_cross_size(LayoutTree& tree, const FlexContainer& c, FlexItem& item, float inner_main) {
  // An item without a cross size of its own is measured unstretched, because the line size that
  // stretching needs is derived from these measurements.
  const OptFloat own_cross = c.cross_of(item.size);
  const OptSize known = c.from_axes(item.target_main, own_cross);
  const Size<AvailableSpace> available =
      c.is_row ? Size<AvailableSpace>{AvailableSpace::definite(inner_main), c.cross_available()}
               : Size<AvailableSpace>{c.cross_available(), AvailableSpace::definite(inner_main)};
  // The input is built here because the measuring helpers return sizes alone, and this step needs
  // the first baseline too.
  LayoutInput input;
  input.run_mode = RunMode::ComputeSize;
  input.sizing_mode = SizingMode::ContentSize;
  input.axis = c.is_row ? RequestedAxis::Vertical : RequestedAxis::Horizontal;
  input.known_dimensions = known;
  input.parent_size = c.inner;
  input.available_space = available;
  const LayoutOutput out = tree.compute_child_layout(item.node, input);
  const float measured = c.cross_of(out.size);
  item.hypothetical_cross =
      std::max(maybe_clamp(measured, c.cross_of(item.min_size), c.cross_of(item.max_size)), c.cross_of(item.pb));
  // An item that reports no baseline uses its bottom edge. In a column the value goes unused,
  // since aligns_to_baseline accepts rows only.
  item.baseline = (c.is_row && out.first_baselines.y) ? *out.first_baselines.y : item.hypothetical_cross;
}

bool aligns_to_baseline(const FlexContainer& c, const FlexItem& item) {
  return c.is_row && item.align_self == AlignSelf::Baseline && !cross_margins_auto(c, item);
}

// §9.4 step 8.
// A single-line container is a nowrap one (CSS Flexbox 6): a wrapping container that happens to
// hold one line is multi-line, and its line is sized from its items and aligned by align-content.
void determine_line_cross_sizes(const FlexContainer& c, const std::vector<FlexItem>& items,
                                std::vector<FlexLine>& lines) {
  // With a definite cross size, the line of a nowrap container is as large as the container,
  // whatever its items measure.
  if (!c.is_wrap && c.cross_of(c.inner)) {
    lines[0].cross_size = *c.cross_of(c.inner);
    return;
  }
  for (FlexLine& line : lines) {
    float largest = 0.0f;
    float ascent = 0.0f;
    float descent = 0.0f;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const FlexItem& item = items[i];
      const float outer = item.hypothetical_cross + cross_margin_sum(c, item);
      if (aligns_to_baseline(c, item)) {
        // The ascent runs from the top of the margin box to the baseline, and the descent is the
        // rest of the margin box.
        const float a = item.margin_used.top + item.baseline;
        ascent = std::max(ascent, a);
        descent = std::max(descent, outer - a);
      } else {
        largest = std::max(largest, outer);
      }
    }
    // Ascent and descent may come from different items: one with 30 above and 5 below the baseline
    // and another with 10 above and 20 below need a line of 50, though neither is taller than 35.
    line.cross_size = std::max(largest, ascent + descent);
  }
  if (!c.is_wrap) {
    const float inset = axis_sum(c.content_inset, c.cross_axis);
    // The clamp must happen before items are stretched, so that they fill a container enlarged by
    // its minimum size: with 40 of content, no inset and a minimum of 100, the line becomes 100.
    lines[0].cross_size = std::max(
        0.0f, maybe_clamp(lines[0].cross_size + inset, c.cross_of(c.min_size), c.cross_of(c.max_size)) - inset);
  }
}

// §9.4 step 9: align-content: stretch (and normal) grows the lines to fill a definite cross size.
void stretch_lines(const FlexContainer& c, std::vector<FlexLine>& lines) {
  const std::optional<AlignContent> ac = c.style->align_content;
  if (ac && *ac != AlignContent::Stretch) return;
  const OptFloat inner_cross = c.cross_of(c.inner);
  if (!inner_cross || !c.is_wrap) return;
  float total = c.cross_gap * static_cast<float>(lines.size() - 1);
  for (const FlexLine& line : lines) total += line.cross_size;
  // Lines of 50 and 70 with a gap of 10 in a cross size of 200 leave 70 free, so each line grows
  // by 35, to 85 and 105. Lines that overflow are not shrunk.
  const float free = *inner_cross - total;
  if (free <= 0.0f) return;
  for (FlexLine& line : lines) line.cross_size += free / static_cast<float>(lines.size());
}

// §9.4 step 11.
void determine_used_cross_sizes(const FlexContainer& c, std::vector<FlexItem>& items,
                                const std::vector<FlexLine>& lines) {
  for (const FlexLine& line : lines) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& item = items[i];
      // Stretching needs all three conditions; otherwise the item keeps its measured size. The
      // stretched size still respects the item's limits, so it may be smaller or larger than the
      // line.
      if (item.align_self == AlignSelf::Stretch && !c.cross_of(item.size) && !cross_margins_auto(c, item)) {
        item.target_cross = std::max(maybe_clamp(line.cross_size - cross_margin_sum(c, item), c.cross_of(item.min_size),
                                                 c.cross_of(item.max_size)),
                                     c.cross_of(item.pb));
      } else {
        item.target_cross = item.hypothetical_cross;
      }
    }
  }
}

// Shared by justify-content and align-content. Start and End keep their physical side, while
// FlexStart and FlexEnd swap sides when the axis is reversed. Stretch packs like FlexStart,
// because stretch_lines has already enlarged the lines by then. A missing value also counts as
// FlexStart.
Distribution physical_distribution(std::optional<AlignContent> value, bool reversed) {
  switch (value.value_or(AlignContent::FlexStart)) {
    case AlignContent::Start:
      return Distribution::Start;
    case AlignContent::End:
      return Distribution::End;
    case AlignContent::FlexStart:
    case AlignContent::Stretch:
      return reversed ? Distribution::End : Distribution::Start;
    case AlignContent::FlexEnd:
      return reversed ? Distribution::Start : Distribution::End;
    case AlignContent::Center:
      return Distribution::Center;
    case AlignContent::SpaceBetween:
      return Distribution::SpaceBetween;
    case AlignContent::SpaceAround:
      return Distribution::SpaceAround;
    case AlignContent::SpaceEvenly:
      return Distribution::SpaceEvenly;
  }
  return Distribution::Start;
}

// §9.5 step 12: main-axis positions in each line, auto margins first, then justify-content. Items
// are placed in physical order: reversed directions place the last item first.
void distribute_main_space(const FlexContainer& c, std::vector<FlexItem>& items, const FlexLine& line,
                           float inner_main) {
  const std::size_t n = line.end - line.begin;
  if (n == 0) return;
  float used = c.main_gap * static_cast<float>(n - 1);
  std::size_t auto_margins = 0;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    used += outer_target_main(c, items[i]);
    const Line<OptFloat> m = c.main_margins(items[i].margin);
    auto_margins += (m.start ? 0 : 1) + (m.end ? 0 : 1);
  }
  float free = inner_main - used;
  if (auto_margins > 0 && free > 0.0f) {
    // A line with 100 free and two auto margins gives 50 to each, wherever they sit in the line.
    // When nothing is free, auto margins stay 0 and justify-content applies as usual.
    const float each = free / static_cast<float>(auto_margins);
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& item = items[i];
      const Line<OptFloat> m = c.main_margins(item.margin);
      // These references write into the item itself. The new margins are then included in
      // outer_target_main below and in the stored layout record.
      float& start = c.is_row ? item.margin_used.left : item.margin_used.top;
      float& end = c.is_row ? item.margin_used.right : item.margin_used.bottom;
      if (!m.start) start = each;
      if (!m.end) end = each;
    }
    // The margins have used up the free space, so justify-content has nothing left to distribute.
    free = 0.0f;
  }
  const Distribution d = physical_distribution(c.style->justify_content, c.main_reversed);
  float position = 0.0f;
  for (std::size_t k = 0; k < n; ++k) {
    // For a reversed line covering indices 2 to 4, the first position goes to item 4 and the last
    // to item 2.
    FlexItem& item = items[c.main_reversed ? line.end - 1 - k : line.begin + k];
    position += distribution_offset(d, free, n, k) + (k > 0 ? c.main_gap : 0.0f);
    const Line<float> m = c.main_margins(item.margin_used);
    // The offset points at the border box, while position advances over whole margin boxes.
    item.offset_main = position + m.start;
    position += outer_target_main(c, item);
  }
}

// Start and End are physical here, whereas FlexStart and FlexEnd swap under wrap-reverse. Stretch
// and Baseline are treated like FlexStart, which places a stretched item that its maximum size
// keeps smaller than the line.
PhysicalAlign physical_self_align(AlignSelf align, bool wrap_reverse) {
  switch (align) {
    case AlignSelf::Start:
      return PhysicalAlign::Start;
    case AlignSelf::End:
      return PhysicalAlign::End;
    case AlignSelf::FlexStart:
    case AlignSelf::Stretch:
    case AlignSelf::Baseline:
      return wrap_reverse ? PhysicalAlign::End : PhysicalAlign::Start;
    case AlignSelf::FlexEnd:
      return wrap_reverse ? PhysicalAlign::Start : PhysicalAlign::End;
    case AlignSelf::Center:
      return PhysicalAlign::Center;
  }
  return PhysicalAlign::Start;
}

// §9.6 steps 13 and 14: cross-axis auto margins and align-self within each line.
void align_items_in_line(const FlexContainer& c, std::vector<FlexItem>& items, const FlexLine& line) {
  // The largest ascent among the baseline items sets the common baseline of the line. It has to be
  // known before the first of them is placed.
  float max_ascent = 0.0f;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    if (aligns_to_baseline(c, items[i]))
      max_ascent = std::max(max_ascent, items[i].margin_used.top + items[i].baseline);
  }
  for (std::size_t i = line.begin; i < line.end; ++i) {
    FlexItem& item = items[i];
    const Line<OptFloat> m = c.cross_margins(item.margin);
    float& start = c.is_row ? item.margin_used.top : item.margin_used.left;
    float& end = c.is_row ? item.margin_used.bottom : item.margin_used.right;
    const float free = line.cross_size - item.target_cross - start - end;
    if (!m.start || !m.end) {
      // The start margin never goes negative and the end margin takes the remainder, so an item
      // too large for its line overflows at the end. With 20 free the two margins are 10 and 10;
      // with -20 they are 0 and -20.
      if (!m.start && !m.end) {
        start = std::max(free, 0.0f) / 2.0f;
        end = free - start;
      } else if (!m.start) {
        start = std::max(free, 0.0f);
      } else {
        end = free;
      }
      item.offset_cross = start;
      continue;
    }
    if (aligns_to_baseline(c, item) && !c.wrap_reverse) {
      // No margin is added because max_ascent already includes the top margins: the item with the
      // largest ascent ends up exactly at its own top margin.
      item.offset_cross = max_ascent - item.baseline;
      continue;
    }
    item.offset_cross = start + align_offset(physical_self_align(item.align_self, c.wrap_reverse), free);
  }
}

// §9.6 step 16: align-content positions the lines.
void align_lines(const FlexContainer& c, std::vector<FlexLine>& lines, float inner_cross) {
  float used = c.cross_gap * static_cast<float>(lines.size() - 1);
  for (const FlexLine& line : lines) used += line.cross_size;
  // A nowrap container has one line that already fills its cross size, so align-content has no
  // space to work with.
  const float free = c.is_wrap ? inner_cross - used : 0.0f;
  const Distribution d = physical_distribution(c.style->align_content, c.wrap_reverse);
  float position = 0.0f;
  const std::size_t n = lines.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Under wrap-reverse the last line gets the first position. The vector itself keeps its order,
    // so lines.front() still holds the first items.
    FlexLine& line = lines[c.wrap_reverse ? n - 1 - k : k];
    position += distribution_offset(d, free, n, k) + (k > 0 ? c.cross_gap : 0.0f);
    line.offset_cross = position;
    position += line.cross_size;
  }
}

FlexContainer make_container(LayoutTree& tree, const Style& style, const LayoutInput& input) {
  FlexContainer c;
  static_cast<ContainerBox&>(c) = resolve_container_box(style, input, tree);
  c.style = &style;
  c.is_row = style.flex_direction == FlexDirection::Row || style.flex_direction == FlexDirection::RowReverse;
  c.main_reversed =
      style.flex_direction == FlexDirection::RowReverse || style.flex_direction == FlexDirection::ColumnReverse;
  c.is_wrap = style.flex_wrap != FlexWrap::NoWrap;
  c.wrap_reverse = style.flex_wrap == FlexWrap::WrapReverse;
  c.main_axis = c.is_row ? AbsoluteAxis::Horizontal : AbsoluteAxis::Vertical;
  c.cross_axis = other_axis(c.main_axis);
  // Percentage gaps are resolved against the inner size known at this point. They are not resolved
  // again after the main size is determined from the items.
  const Size<float> gap = resolve_or_zero(style.gap, c.inner, tree);
  c.main_gap = c.is_row ? gap.width : gap.height;
  c.cross_gap = c.is_row ? gap.height : gap.width;
  return c;
}

// Alignment for a single item: SpaceBetween falls back to the start, while SpaceAround and
// SpaceEvenly center it.
PhysicalAlign static_justify(const FlexContainer& c) {
  switch (physical_distribution(c.style->justify_content, c.main_reversed)) {
    case Distribution::End:
      return PhysicalAlign::End;
    case Distribution::Center:
    case Distribution::SpaceAround:
    case Distribution::SpaceEvenly:
      return PhysicalAlign::Center;
    default:
      return PhysicalAlign::Start;
  }
}

}  // namespace

LayoutOutput compute_flexbox_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
  const Style& style = tree.style(node);
  const FlexContainer c0 = make_container(tree, style, input);
  // When both sizes are known, a size query can be answered without looking at the items. A full
  // layout cannot leave here, because it still has to place the children.
  if (input.run_mode == RunMode::ComputeSize && c0.known.width && c0.known.height) {
    return sized_output({*c0.known.width, *c0.known.height}, style, input.parent_size.width, tree);
  }
  // A working copy: its inner size and available space are filled in as the algorithm determines
  // them.
  FlexContainer c = c0;
  const bool perform = input.run_mode == RunMode::PerformLayout;

  // §9.1: the flex items; hidden children take no space, absolutely positioned ones come last.
  const SortedChildren children = sort_children(tree, node, perform);
  std::vector<FlexItem> items;
  items.reserve(children.in_flow.size());
  for (const ChildRef& child : children.in_flow) {
    FlexItem item;
    static_cast<ChildRef&>(item) = child;
    resolve_item_styles(tree, c, item);
    items.push_back(item);
  }
  for (FlexItem& item : items) determine_flex_base_size(tree, c, item);

  // From here on the main size is definite. Writing it into inner and available lets the child
  // measurements that follow resolve against it.
  const float inner_main = determine_container_main_size(tree, c, items);
  if (c.is_row)
    c.inner.width = inner_main;
  else
    c.inner.height = inner_main;
  axis_of(c.available, c.main_axis) = AvailableSpace::definite(inner_main);

  std::vector<FlexLine> lines = collect_lines(c, items, inner_main);
  for (const FlexLine& line : lines) {
    float hypothetical = c.main_gap * static_cast<float>(line.end - line.begin);
    for (std::size_t i = line.begin; i < line.end; ++i) hypothetical += outer_hypothetical_main(c, items[i]);
    // Minimums that were put off are resolved once the line is too long for the container and its
    // items may have to shrink. A line that only grows does without the extra measurements.
    if (hypothetical > inner_main) {
      for (std::size_t i = line.begin; i < line.end; ++i) resolve_min_main(tree, c, items[i]);
    }
    resolve_flexible_lengths(c, items, line, inner_main);
  }
  // The main sizes must be final by now, because a child's cross size can depend on them, as the
  // height of wrapped text depends on its width.
  for (FlexItem& item : items) determine_hypothetical_cross_size(tree, c, item, inner_main);
  determine_line_cross_sizes(c, items, lines);
  stretch_lines(c, lines);
  determine_used_cross_sizes(c, items, lines);
  for (const FlexLine& line : lines) {
    distribute_main_space(c, items, line, inner_main);
    align_items_in_line(c, items, line);
  }

  // §9.6 step 15: the container's cross size.
  float inner_cross;
  // An indefinite cross size comes from the sum of the lines and the gaps between them, clamped as
  // a border-box size. The items were aligned within their lines before this, so only the line
  // offsets depend on the result.
  if (const OptFloat known = c.cross_of(c.inner)) {
    inner_cross = *known;
  } else {
    float total = c.cross_gap * static_cast<float>(lines.size() - 1);
    for (const FlexLine& line : lines) total += line.cross_size;
    const float inset = axis_sum(c.content_inset, c.cross_axis);
    inner_cross = std::max(0.0f, maybe_clamp(total + inset, c.cross_of(c.min_size), c.cross_of(c.max_size)) - inset);
  }
  align_lines(c, lines, inner_cross);

  const Size<float> inner = c.from_axes(inner_main, inner_cross);
  // Padding and border are a lower bound for the box even if the inner sizes are 0.
  const Size<float> size = max_each(inner + sum_axes(c.content_inset), sum_axes(c.padding + c.border));
  // A size query ends here, before any layout is stored.
  if (!perform) return sized_output(size, style, input.parent_size.width, tree);

  // Final layout of every item at its used size.
  Size<float> content{};
  OptFloat first_baseline;
  const Point<float> origin{c.content_inset.left, c.content_inset.top};
  for (const FlexLine& line : lines) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& item = items[i];
      // Both sizes are passed as known dimensions, so the child lays out its own content in
      // exactly the box that flexing and alignment settled on.
      const Size<float> item_size = c.from_axes(item.target_main, item.target_cross);
      const LayoutOutput out = perform_child_layout(
          tree, item.node, to_opt(item_size), to_opt(inner),
          {AvailableSpace::definite(inner.width), AvailableSpace::definite(inner.height)}, SizingMode::InherentSize);
      const float main_pos = item.offset_main;
      const float cross_pos = line.offset_cross + item.offset_cross;
      // Relative positioning moves the item after the flex layout is complete and does not affect
      // its neighbours.
      const Point<float> offset = relative_offset(*item.style, inner, tree);
      const Point<float> location = c.is_row ? Point<float>{origin.x + main_pos, origin.y + cross_pos}
                                             : Point<float>{origin.x + cross_pos, origin.y + main_pos};
      const Point<float> placed{location.x + offset.x, location.y + offset.y};
      // The container's baseline comes from the first item of the first line. It uses the position
      // without the relative offset, and the bottom edge if the child reports no baseline.
      if (!first_baseline && &line == &lines.front()) {
        const float baseline = out.first_baselines.y ? *out.first_baselines.y : out.size.height;
        first_baseline = location.y + baseline;
      }
      const Point<float> far = store_child_layout(tree, {item.node, item.order, item.style}, placed, out, item.padding,
                                                  item.border, item.margin_used);
      content = max_each(content, {far.x, far.y});
    }
  }

  // §4.1: absolutely positioned children, statically placed as the sole item of the container.
  const AbsoluteContainingBlock cb = c.padding_box(size);
  for (const ChildRef& child : children.absolute) {
    const Style& child_style = *child.style;
    // The same fallback chain as for flex items, except that it ends in Start.
    const std::optional<AlignSelf> self = child_style.align_self ? child_style.align_self : style.align_items;
    const PhysicalAlign cross_align = physical_self_align(self.value_or(AlignSelf::Start), c.wrap_reverse);
    const PhysicalAlign main_align = static_justify(c);
    StaticPosition sp;
    sp.start = origin;
    // The static position is taken within the whole content box, not within a line, since these
    // children belong to no line.
    sp.area = inner;
    sp.align_x = c.is_row ? main_align : cross_align;
    sp.align_y = c.is_row ? cross_align : main_align;
    const Point<float> far = layout_absolute_child(tree, child.node, child.order, cb, sp);
    // Absolutely positioned children extend the scrollable overflow as in-flow items do, but they
    // have no effect on the container's size.
    content = max_each(content, {far.x, far.y});
  }

  return container_output(size, content, c, first_baseline, style, input.parent_size.width, tree);
}

}  // namespace tavrin
