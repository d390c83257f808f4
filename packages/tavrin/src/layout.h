#pragma once

// What a layout call is given and what it gives back, and the per-node layout record.

#include <cmath>
#include <cstdint>
#include <limits>

#include "tavrin/geometry.h"

namespace tavrin {

// The space a box may take in one axis: a definite amount, or a min-/max-content constraint.
class AvailableSpace {
 public:
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };

  constexpr AvailableSpace() = default;
  [[nodiscard]] static constexpr AvailableSpace definite(float px) { return {Kind::Definite, px}; }
  [[nodiscard]] static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0.0f}; }
  [[nodiscard]] static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0.0f}; }
  // A definite amount when the size is known, max-content otherwise.
  [[nodiscard]] static AvailableSpace from(OptFloat px) { return px ? definite(*px) : max_content(); }

  [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }
  [[nodiscard]] constexpr bool is_definite() const noexcept { return kind_ == Kind::Definite; }
  [[nodiscard]] constexpr bool is_min_content() const noexcept { return kind_ == Kind::MinContent; }
  [[nodiscard]] constexpr bool is_max_content() const noexcept { return kind_ == Kind::MaxContent; }
  [[nodiscard]] OptFloat into_option() const noexcept { return is_definite() ? OptFloat{value_} : std::nullopt; }
  [[nodiscard]] constexpr float value_or(float other) const noexcept { return is_definite() ? value_ : other; }
  // Min-content leaves no room at all, max-content unbounded room.
  [[nodiscard]] constexpr float value_or_content(float min_content_value) const noexcept {
    if (kind_ == Kind::Definite) return value_;
    if (kind_ == Kind::MinContent) return min_content_value;
    return std::numeric_limits<float>::infinity();
  }
  [[nodiscard]] AvailableSpace maybe_sub(float px) const noexcept {
    return is_definite() ? definite(value_ - px) : *this;
  }
  [[nodiscard]] AvailableSpace maybe_set(OptFloat px) const noexcept { return px ? definite(*px) : *this; }
  [[nodiscard]] AvailableSpace maybe_min(OptFloat px) const noexcept {
    if (!px) return *this;
    if (is_definite()) return definite(std::min(value_, *px));
    if (is_min_content()) return *this;
    return definite(*px);
  }
  [[nodiscard]] bool is_roughly_equal(const AvailableSpace& other) const noexcept {
    if (kind_ != other.kind_) return false;
    return kind_ != Kind::Definite || std::abs(value_ - other.value_) < std::numeric_limits<float>::epsilon();
  }
  friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;

 private:
  constexpr AvailableSpace(Kind kind, float value) : kind_(kind), value_(value) {}
  Kind kind_ = Kind::MaxContent;
  float value_ = 0.0f;
};

[[nodiscard]] inline Size<AvailableSpace> available_from(const OptSize& s) {
  return {AvailableSpace::from(s.width), AvailableSpace::from(s.height)};
}

// Whether a call lays the node out (and positions its children) or only measures it, or lays out
// a hidden subtree as zero-sized.
enum class RunMode : std::uint8_t { PerformLayout, ComputeSize, PerformHiddenLayout };

// Whether the node's own size styles (size, min size, max size, aspect ratio) take part: the caller
// passes content size when it has already applied them through the known dimensions.
enum class SizingMode : std::uint8_t { ContentSize, InherentSize };

// Which axes of a measurement the caller reads.
enum class RequestedAxis : std::uint8_t { Horizontal, Vertical, Both };

struct LayoutInput {
  RunMode run_mode = RunMode::PerformLayout;
  SizingMode sizing_mode = SizingMode::InherentSize;
  RequestedAxis axis = RequestedAxis::Both;
  OptSize known_dimensions;
  OptSize parent_size;
  Size<AvailableSpace> available_space;
  // Whether the node's top and bottom margins may collapse with its parent's (block layout only).
  Line<bool> vertical_margins_are_collapsible{false, false};
};

// A set of adjoining margins that collapse into one: the largest positive and the most negative.
struct CollapsibleMarginSet {
  float positive = 0.0f;
  float negative = 0.0f;

  [[nodiscard]] static CollapsibleMarginSet from_margin(float margin) {
    return margin >= 0.0f ? CollapsibleMarginSet{margin, 0.0f} : CollapsibleMarginSet{0.0f, margin};
  }
  [[nodiscard]] CollapsibleMarginSet collapse_with_margin(float margin) const {
    CollapsibleMarginSet out = *this;
    if (margin >= 0.0f)
      out.positive = std::max(out.positive, margin);
    else
      out.negative = std::min(out.negative, margin);
    return out;
  }
  [[nodiscard]] CollapsibleMarginSet collapse_with_set(const CollapsibleMarginSet& other) const {
    return {std::max(positive, other.positive), std::min(negative, other.negative)};
  }
  [[nodiscard]] float resolve() const { return positive + negative; }
  friend bool operator==(const CollapsibleMarginSet&, const CollapsibleMarginSet&) = default;
};

struct LayoutOutput {
  Size<float> size;
  Size<float> content_size;
  Point<OptFloat> first_baselines;
  CollapsibleMarginSet top_margin;
  CollapsibleMarginSet bottom_margin;
  bool margins_can_collapse_through = false;

  [[nodiscard]] static LayoutOutput from_outer_size(Size<float> size) {
    LayoutOutput out;
    out.size = size;
    return out;
  }
  friend bool operator==(const LayoutOutput&, const LayoutOutput&) = default;
};

// The layout of one node in CSS pixels. The location is the offset of the node's border box from
// its layout parent's border-box origin.
struct Layout {
  std::uint32_t order = 0;
  Point<float> location;
  Size<float> size;
  Size<float> content_size;
  Size<float> scrollbar_size;
  Rect<float> border;
  Rect<float> padding;
  Rect<float> margin;
  friend bool operator==(const Layout&, const Layout&) = default;

  [[nodiscard]] static Layout with_order(std::uint32_t order) {
    Layout l;
    l.order = order;
    return l;
  }
};

}  // namespace tavrin
