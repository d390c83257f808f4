#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "cressa/cascade.h"
#include "cressa/computed_style.h"
#include "cressa/element.h"
#include "cressa/stylesheet.h"
#include "cressa/values/timing.h"

namespace cressa {

enum class AnimationState : std::uint8_t { Pending, Running, Paused, Finished, Canceled };

// One running CSS animation (CSS Animations 1). Times are seconds on the document's clock;
// `start_time` is when the active interval begins (creation time plus delay).
struct CssAnimation {
  Atom name;
  std::shared_ptr<const KeyframesRule> keyframes;
  double start_time = 0;
  double duration = 0;
  double iteration_count = 1;  // infinity for "infinite"
  double current_iteration = 0;
  TimingFunction timing;
  Keyword direction = Keyword::Normal;
  Keyword fill_mode = Keyword::None;
  bool paused = false;
  double paused_at = 0;  // the local time held while paused
  AnimationState state = AnimationState::Pending;
  bool is_new = true;

  // Advances current_iteration for the time `now` (whole iterations elapsed, within the count).
  void iterate_if_necessary(double now);
  // Progress within the current iteration at `now` after direction and fill, or none when the
  // animation has no effect then (before or after its active interval without fill).
  [[nodiscard]] std::optional<double> iteration_progress(double now, bool& before_flag) const;
};

// One running CSS transition (CSS Transitions 1).
struct Transition {
  PropertyId property;
  Value start_value;
  Value end_value;
  double start_time = 0;  // creation time plus delay
  double duration = 0;
  TimingFunction timing;
  AnimationState state = AnimationState::Pending;
  bool is_new = true;
  // For a transition that reverses one still running (CSS Transitions 1, 3): the value a later
  // reversal returns to, and the fraction of the full duration this one takes.
  Value reversing_adjusted_start_value;
  double reversing_shortening_factor = 1;

  [[nodiscard]] Value value_at(double now) const;
  // The output of the timing function at `now` (0 before the start, 1 after the end).
  [[nodiscard]] double eased_progress(double now) const;
};

// The animations and transitions of one element (or one of its pseudo-elements).
struct ElementAnimationSet {
  std::vector<CssAnimation> animations;
  std::vector<Transition> transitions;

  [[nodiscard]] bool has_active_animations() const;
  [[nodiscard]] bool has_active_transitions() const;
  [[nodiscard]] bool needs_animation_ticks() const;
  [[nodiscard]] bool empty() const { return animations.empty() && transitions.empty(); }
  // Moves pending animations and transitions to running and running ones to finished at `now`.
  void tick(double now);
  // Drops cancelled entries and clears the new-this-pass marks.
  void clean_up();
};

struct AnimationKey {
  NodeId node;
  PseudoElement pseudo = PseudoElement::None;
  friend auto operator<=>(const AnimationKey&, const AnimationKey&) = default;
};

// The animation sets of a document, shared with the style workers behind a reader-writer lock.
struct DocumentAnimations {
  mutable std::shared_mutex mutex;
  std::map<AnimationKey, ElementAnimationSet> sets;
};

// Starts, updates and cancels the element's CSS animations and transitions for a new style
// (before animations are applied), and returns the values they contribute at `now`.
// `old_style` is the element's previous style (with animated values), none for a new element.
[[nodiscard]] AnimatedValues update_animations(ElementAnimationSet& set, const ComputedStyle* old_style,
                                               const ComputedStyle& new_style, const CascadeData& data,
                                               double now, const ComputeContext& cx);

}  // namespace cressa
