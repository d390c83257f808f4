/*
 * Builds style values and whole styles from plain floats so that a test can state a tree in a few
 * lines. The style builders start from a default Style and change only what their arguments or
 * names call for; a test sets further fields on the returned copy.
 */
#pragma once

// Short spellings of style values for tests.

#include "tavrin/layout.h"
#include "tavrin/style.h"

namespace tavrin::testing {

// The space the layout tests lay their trees out in.
inline const Size<AvailableSpace> viewport{AvailableSpace::definite(800), AvailableSpace::definite(600)};

inline LengthPercentageAuto px(float v) { return LengthPercentageAuto::length(v); }
// Takes a fraction, not a percentage: 0.5f is half of the basis.
inline LengthPercentageAuto pct(float fraction) { return LengthPercentageAuto::percent(fraction); }
inline LengthPercentageAuto auto_() { return LengthPercentageAuto::auto_(); }
inline LengthPercentage lp(float v) { return LengthPercentage::length(v); }
inline Rect<LengthPercentage> lp_all(float v) { return {lp(v), lp(v), lp(v), lp(v)}; }
inline Rect<LengthPercentageAuto> px_all(float v) { return {px(v), px(v), px(v), px(v)}; }
inline Size<Dimension> size_px(float w, float h) { return {px(w), px(h)}; }

// Sets no display, so it relies on the default Style being a block.
inline Style block() { return Style{}; }
inline Style flex(FlexDirection d = FlexDirection::Row) {
  Style s;
  s.display = Display::Flex;
  s.flex_direction = d;
  return s;
}
inline Style grid() {
  Style s;
  s.display = Display::Grid;
  return s;
}
inline Style sized(float w, float h) {
  Style s;
  s.size = size_px(w, h);
  return s;
}

inline TrackSizingFunction track_px(float v) { return TrackSizingFunction::fixed(LengthPercentage::length(v)); }
inline TrackSizingFunction track_fr(float f) { return TrackSizingFunction::fr(f); }
inline TrackSizingFunction track_auto() { return TrackSizingFunction::auto_(); }
inline TrackSizingFunction minmax(MinTrackSizingFunction min, MaxTrackSizingFunction max) { return {min, max}; }
// Wraps one track as a template entry, the counterpart of a repetition in the same list.
inline GridTemplateComponent single(TrackSizingFunction t) { return GridTemplateComponent::track(t); }

}  // namespace tavrin::testing
