/*
 * Starts, advances and samples the CSS animations and transitions of an element. update_animations
 * brings the element's set in line with its new style, adding, updating or canceling entries, and
 * then samples the live ones into one list for animations and one for transitions. Between such
 * calls tick moves entries from pending to running to finished, and clean_up drops those no longer
 * needed. All of them share the set and one clock in seconds; start_time already includes the
 * delay, so an entry is pending while the clock is before it.
 */
#include "cressa/animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cressa/compute.h"
#include "cressa/interpolate.h"
#include "cressa/values/timing.h"

namespace cressa {

// Counts the iterations completed so far, from 0, and never goes back. With a start at 10 and a
// duration of 2, time 15 is 2.5 iterations in, so the result is 2; a count of 2 caps it at 1, its
// last iteration.
void CssAnimation::iterate_if_necessary(double now) {
  if (duration <= 0 || state != AnimationState::Running) return;
  double elapsed = (now - start_time) / duration;
  double whole = std::floor(std::max(elapsed, 0.0));
  if (std::isfinite(iteration_count)) whole = std::min(whole, std::max(iteration_count - 1, 0.0));
  current_iteration = std::max(current_iteration, whole);
}

// Gives the position within the current iteration, from 0 to 1 and already turned round for
// reversed directions. No value means that the animation has no effect now: it is before its start
// or after its end without a matching fill mode. before_flag is handed on to the timing function
// by sample_animation.
std::optional<double> CssAnimation::iteration_progress(double now, bool& before_flag) const {
  // Web Animations 1, 4.8: phases, active time, iteration progress and direction.
  double local = paused ? paused_at : now - start_time;
  // An infinite count makes this infinite for a positive duration; the test for a finite value
  // then keeps such an animation out of the phase after the end.
  double active = duration * iteration_count;
  before_flag = false;
  double overall;
  if (local < 0) {
    before_flag = true;
    if (fill_mode != Keyword::Backwards && fill_mode != Keyword::Both) return std::nullopt;
    overall = 0;
  } else if (local >= active && std::isfinite(active)) {
    if (fill_mode != Keyword::Forwards && fill_mode != Keyword::Both) return std::nullopt;
    overall = duration > 0 ? iteration_count : iteration_count;
  } else {
    overall = duration > 0 ? local / duration : 0;
  }
  // With a count of 2 and a forwards fill, overall is 2 after the end, which splits into iteration
  // 2 and progress 0. The correction below makes it iteration 1 with progress 1; without it a
  // normal animation would jump back to its first frame and not hold its last.
  double iteration = std::floor(overall);
  double progress = overall - iteration;
  // At the end of the active interval an integral count ends on progress 1 of the last iteration.
  if (progress == 0 && overall > 0 && (local >= active || duration <= 0)) {
    progress = 1;
    iteration -= 1;
  }
  // Iterations count from 0, so alternate runs the odd ones backwards and alternate-reverse the
  // even ones, starting with the first.
  bool reverse = false;
  switch (direction) {
    case Keyword::Reverse: reverse = true; break;
    case Keyword::Alternate: reverse = std::fmod(iteration, 2) == 1; break;
    case Keyword::AlternateReverse: reverse = std::fmod(iteration, 2) == 0; break;
    default: break;
  }
  return reverse ? 1 - progress : progress;
}

double Transition::eased_progress(double now) const {
  if (now <= start_time) return 0;
  if (duration <= 0) return 1;
  return timing.apply(std::clamp((now - start_time) / duration, 0.0, 1.0));
}

// During the delay this holds the old value, so the change does not show early. A duration of 0
// matters only then, as update_animations stops asking once start_time plus duration is reached.
Value Transition::value_at(double now) const {
  if (now <= start_time || duration <= 0) return start_value;
  return animate_value(property, start_value, end_value, eased_progress(now));
}

// A finished animation with a fill mode still counts, because it can go on supplying values.
bool ElementAnimationSet::has_active_animations() const {
  return std::any_of(animations.begin(), animations.end(), [](const CssAnimation& a) {
    return a.state == AnimationState::Pending || a.state == AnimationState::Running ||
           (a.state == AnimationState::Finished && a.fill_mode != Keyword::None);
  });
}

bool ElementAnimationSet::has_active_transitions() const {
  return std::any_of(transitions.begin(), transitions.end(), [](const Transition& t) {
    return t.state == AnimationState::Pending || t.state == AnimationState::Running;
  });
}

// Narrower than the two checks above: paused animations and finished ones that fill keep a
// constant value, so time alone changes nothing for them.
bool ElementAnimationSet::needs_animation_ticks() const {
  bool anim = std::any_of(animations.begin(), animations.end(), [](const CssAnimation& a) {
    return (a.state == AnimationState::Pending || a.state == AnimationState::Running) && !a.paused;
  });
  return anim || has_active_transitions();
}

// Each entry is started before it is tested for its end, so one late tick can do both: a
// transition that starts at 1 and lasts 0.5 goes from pending to finished in tick(2). A paused
// animation may start but does not advance or finish.
void ElementAnimationSet::tick(double now) {
  for (auto& a : animations) {
    if (a.state == AnimationState::Pending && a.start_time <= now) a.state = AnimationState::Running;
    if (a.state != AnimationState::Running || a.paused) continue;
    a.iterate_if_necessary(now);
    // A finite animation in its last iteration finishes when its whole active interval is over.
    if (std::isfinite(a.iteration_count) && a.current_iteration >= std::ceil(a.iteration_count) - 1) {
      // Measured in iterations: with a duration of 2 and a count of 3, time 5.9 after the start
      // gives 2.95 and the animation goes on, time 6 gives 3 and ends it.
      double overall = a.duration > 0 ? (now - a.start_time) / a.duration : a.iteration_count;
      if (overall >= a.iteration_count) a.state = AnimationState::Finished;
    }
  }
  for (auto& t : transitions) {
    if (t.state == AnimationState::Pending && t.start_time <= now) t.state = AnimationState::Running;
    if (t.state == AnimationState::Running && t.start_time + t.duration <= now) t.state = AnimationState::Finished;
  }
}

// Finished animations stay on purpose. update_animations looks entries up by name, so a removed
// one would start afresh at the next restyle while its name is still in the style. Finished
// transitions do go; until then they keep update_animations from repeating a completed change.
void ElementAnimationSet::clean_up() {
  std::erase_if(animations, [](const CssAnimation& a) { return a.state == AnimationState::Canceled; });
  std::erase_if(transitions, [](const Transition& t) {
    return t.state == AnimationState::Canceled || t.state == AnimationState::Finished;
  });
  for (auto& a : animations) a.is_new = false;
  for (auto& t : transitions) t.is_new = false;
}

namespace {

// Shorter lists repeat, as CSS asks: with three names and two durations, the third name takes the
// first duration. The list must not be empty, since its size is the divisor.
const Value& item_at(const Value& list, std::size_t i) {
  const auto& items = list_items(list);
  return items[i % items.size()];
}

double seconds(const Value& v) {
  const Time* t = std::get_if<Time>(&v);
  return t ? t->seconds : 0;
}

// Any other kind of value, or a null pointer, gives ease.
TimingFunction timing_of(const Value& v) {
  const auto* f = std::get_if<Ptr<TimingFunction>>(&v);
  return f && *f ? **f : TimingFunction::ease();
}

// Computed keyframe values of one property: (offset, value, timing function of the interval).
struct FrameValue {
  double offset;
  Value value;
  // Empty if the keyframe sets none; the animation's own timing function then applies.
  std::optional<TimingFunction> timing;
};

// Works property by property: it collects what the keyframes name, gathers and sorts the frames of
// each property, finds the two around the current progress and interpolates between them. Results
// are appended to out, so earlier animations' values come first.
void sample_animation(const CssAnimation& a, double now, const ComputedStyle& base, const ComputeContext& cx,
                      std::vector<std::pair<PropertyId, Value>>& out) {
  bool before = false;
  auto progress = a.iteration_progress(now, before);
  if (!progress || !a.keyframes) return;
  // Properties named by any keyframe.
  std::vector<PropertyId> props;
  for (const auto& k : a.keyframes->keyframes) {
    for (const auto& d : k.block.declarations()) {
      if (d.is_custom() || property_info(d.id).animation == Animation::None) continue;
      if (std::find(props.begin(), props.end(), d.id) == props.end()) props.push_back(d.id);
    }
  }
  const CustomProperties& custom = *base.custom_properties();
  for (PropertyId id : props) {
    std::vector<FrameValue> frames;
    for (const auto& k : a.keyframes->keyframes) {
      // A timing function in a keyframe governs the interval that starts there. Only the first
      // entry of its list is used, as there is one interval to ease.
      std::optional<TimingFunction> tf;
      for (const auto& d : k.block.declarations()) {
        if (!d.is_custom() && d.id == PropertyId::AnimationTimingFunction && d.kind == PropertyDeclaration::Kind::Value) {
          tf = timing_of(list_items(d.value).empty() ? Value() : list_items(d.value)[0]);
        }
      }
      const PropertyDeclaration* decl = nullptr;
      for (const auto& d : k.block.declarations()) {
        // The loop runs on after a match, so the last declaration of the property in the block
        // wins.
        if (!d.is_custom() && d.id == id) decl = &d;
      }
      if (!decl) continue;
      auto sp = specified_from_declaration(*decl, custom);
      if (!sp) continue;
      Value v = compute_value(id, *sp, cx, &base);
      // One keyframe can stand at several offsets, such as 0% and 50%; each gets its own frame
      // with the same value.
      for (float off : k.offsets) frames.push_back({off, v, tf});
    }
    if (frames.empty()) continue;
    // Frames at the same offset must keep their source order, which a plain sort would not
    // promise.
    std::stable_sort(frames.begin(), frames.end(), [](const FrameValue& x, const FrameValue& y) { return x.offset < y.offset; });
    // Missing 0% and 100% keyframes take the underlying value (CSS Animations 1, 4).
    if (frames.front().offset > 0) frames.insert(frames.begin(), {0, base.get(id), std::nullopt});
    // From here on there are at least two frames, since a single one cannot be at both 0 and 1.
    // The access to frames[i + 1] below depends on this.
    if (frames.back().offset < 1) frames.push_back({1, base.get(id), std::nullopt});
    double p = *progress;
    // Finds the last interval that starts at or before p. With frames at 0, 0.5 and 1, progress
    // 0.5 picks the second interval; progress 1 picks it too, because the bound always leaves a
    // frame to go to.
    std::size_t i = 0;
    while (i + 2 < frames.size() && frames[i + 1].offset <= p) ++i;
    const FrameValue& from = frames[i];
    const FrameValue& to = frames[i + 1];
    double span = to.offset - from.offset;
    // Two frames at one offset have no distance to divide by; 1 takes the later one's value.
    double local = span > 0 ? (p - from.offset) / span : 1;
    const TimingFunction& tf = from.timing ? *from.timing : a.timing;
    out.emplace_back(id, animate_value(id, from.value, to.value, tf.apply(local, before)));
  }
}

// Expands transition-property to longhands. index grows in step with the result and holds the
// position of the name each one came from, so that durations, delays and timing functions can be
// matched to it. All longhands of one shorthand share a position.
std::vector<PropertyId> transition_properties(const ComputedStyle& style, std::vector<std::size_t>& index) {
  std::vector<PropertyId> out;
  const auto& names = list_items(style.get(PropertyId::TransitionProperty));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Value& n = names[i];
    if (is_keyword(n, Keyword::All)) {
      for (std::size_t p = 0; p < kLonghandCount; ++p) {
        auto id = static_cast<PropertyId>(p);
        if (property_info(id).animation != Animation::None) {
          out.push_back(id);
          index.push_back(i);
        }
      }
    } else if (const Atom* a = std::get_if<Atom>(&n)) {
      // An unknown name adds nothing but still takes up its position, so the names after it keep
      // their own durations.
      if (auto id = property_from_name(a->view())) {
        for (PropertyId l : longhands_of(*id)) {
          out.push_back(l);
          index.push_back(i);
        }
      }
    }
  }
  return out;
}

}  // namespace

// style is the new style and old_style the one before it, null if there is none, in which case no
// transition starts. The set is updated first and sampled last, so entries started here already
// supply values for now.
AnimatedValues update_animations(ElementAnimationSet& set, const ComputedStyle* old_style, const ComputedStyle& style,
                                 const CascadeData& data, double now, const ComputeContext& cx) {
  AnimatedValues out;
  // CSS animations: one per animation-name entry that names existing keyframes.
  const Value& names = style.get(PropertyId::AnimationName);
  // Covers only the entries that were there before this call; new ones are appended behind them
  // and are not up for canceling below.
  std::vector<bool> keep(set.animations.size(), false);
  const auto& name_items = list_items(names);
  for (std::size_t i = 0; i < name_items.size(); ++i) {
    const Atom* name = std::get_if<Atom>(&name_items[i]);
    if (!name) continue;
    const KeyframesRule* rule = data.keyframes(*name);
    // A name without keyframes starts nothing, and an entry that already runs under it is not
    // marked as kept, so it is canceled.
    if (!rule) continue;
    double duration = seconds(item_at(style.get(PropertyId::AnimationDuration), i));
    double delay = seconds(item_at(style.get(PropertyId::AnimationDelay), i));
    const Value& count = item_at(style.get(PropertyId::AnimationIterationCount), i);
    // Anything but infinite must hold a float here, or std::get throws.
    double iterations = is_keyword(count, Keyword::Infinite) ? std::numeric_limits<double>::infinity()
                                                             : std::get<float>(count);
    Keyword direction = as_keyword(item_at(style.get(PropertyId::AnimationDirection), i));
    Keyword fill = as_keyword(item_at(style.get(PropertyId::AnimationFillMode), i));
    bool paused = is_keyword(item_at(style.get(PropertyId::AnimationPlayState), i), Keyword::Paused);
    TimingFunction timing = timing_of(item_at(style.get(PropertyId::AnimationTimingFunction), i));
    auto it = std::find_if(set.animations.begin(), set.animations.end(), [&](const CssAnimation& a) {
      return a.name == *name && a.state != AnimationState::Canceled;
    });
    if (it != set.animations.end()) {
      // Running animations take changed parameters but keep their start time.
      std::size_t k = static_cast<std::size_t>(it - set.animations.begin());
      // The entry may lie beyond keep if the same name came up earlier in this list and was added
      // just now.
      if (k < keep.size()) keep[k] = true;
      it->duration = duration;
      it->iteration_count = iterations;
      it->direction = direction;
      it->fill_mode = fill;
      it->timing = timing;
      // paused_at is the local time reached, and resuming shifts the start to match it: started at
      // 10 and paused at 13 stores 3, and resuming at 20 sets the start to 17, again 3 seconds in.
      // Both tests need the former paused flag, so it is overwritten only after them.
      if (paused && !it->paused) it->paused_at = now - it->start_time;
      if (!paused && it->paused) it->start_time = now - it->paused_at;
      it->paused = paused;
      continue;
    }
    CssAnimation a;
    a.name = *name;
    // The animation keeps its own copy of the rule, so it does not depend on how long the cascade
    // data lives.
    a.keyframes = std::make_shared<const KeyframesRule>(*rule);
    // A negative delay puts the start in the past: with -1 and a duration of 4, the animation runs
    // at once from a quarter of the way.
    a.start_time = now + delay;
    a.duration = duration;
    a.iteration_count = iterations;
    a.direction = direction;
    a.fill_mode = fill;
    a.timing = timing;
    a.paused = paused;
    a.state = a.start_time <= now ? AnimationState::Running : AnimationState::Pending;
    set.animations.push_back(std::move(a));
  }
  // Canceled entries stay in the set until clean_up; the sampling below passes over them.
  for (std::size_t k = 0; k < keep.size(); ++k) {
    if (!keep[k]) set.animations[k].state = AnimationState::Canceled;
  }

  // CSS transitions: a changed value of a transitioned property starts one (CSS Transitions 1, 3).
  if (old_style) {
    std::vector<std::size_t> index;
    auto props = transition_properties(style, index);
    for (std::size_t n = 0; n < props.size(); ++n) {
      PropertyId id = props[n];
      double duration = seconds(item_at(style.get(PropertyId::TransitionDuration), index[n]));
      double delay = seconds(item_at(style.get(PropertyId::TransitionDelay), index[n]));
      const Value& before = old_style->get(id);
      const Value& after = style.get(id);
      auto running = std::find_if(set.transitions.begin(), set.transitions.end(), [&](const Transition& t) {
        return t.property == id && (t.state == AnimationState::Pending || t.state == AnimationState::Running);
      });
      // The change is already under way. Starting again here would restart the transition at every
      // restyle.
      if (running != set.transitions.end() && values_equal(running->end_value, after)) continue;
      if (running == set.transitions.end()) {
        // A transition that already completed to this value starts nothing new.
        bool completed = std::any_of(set.transitions.begin(), set.transitions.end(), [&](const Transition& t) {
          return t.property == id && t.state == AnimationState::Finished && values_equal(t.end_value, after);
        });
        if (completed) continue;
      } else {
        // A running transition towards another value ends here, also when no new one starts.
        running->state = AnimationState::Canceled;
      }
      if (values_equal(before, after)) continue;
      // A negative delay as long as the duration would end the transition before it began. The
      // halfway value is only a trial: if there is none, the property changes at once.
      if (duration + delay <= 0 || !interpolate_values(before, after, 0.5)) continue;
      Transition t;
      t.property = id;
      t.start_value = before;
      t.end_value = after;
      t.reversing_adjusted_start_value = before;
      t.start_time = now + delay;
      t.duration = duration;
      // The running transition is already marked canceled, but its entry is still in the vector
      // and can be read. The push_back below may move the vector's elements, so the iterator must
      // not be used after it.
      if (running != set.transitions.end() && values_equal(running->reversing_adjusted_start_value, after)) {
        // Going back to where the running transition came from takes only as long as the way
        // it has come so far (CSS Transitions 1, 3, the reversing shortening factor).
        double old_factor = running->reversing_shortening_factor;
        // With an old factor of 1, turning back at an eased progress of 0.25 gives 0.25, so a
        // transition of 1 s returns in 0.25 s. Turning again at 0.6 of that way gives 0.6 * 0.25 +
        // 0.75 = 0.9.
        double factor = std::clamp(std::fabs(running->eased_progress(now) * old_factor + 1 - old_factor), 0.0, 1.0);
        // The full end value is stored, not the halfway one it turned at, so that another change
        // of direction is recognized by the comparison above.
        t.reversing_adjusted_start_value = running->end_value;
        t.reversing_shortening_factor = factor;
        // A positive delay is waited for in full; a negative one shrinks with the duration, so it
        // skips the same share: -0.4 s at a factor of 0.25 becomes -0.1 s.
        t.start_time = now + (delay >= 0 ? delay : factor * delay);
        t.duration = duration * factor;
      }
      t.timing = timing_of(item_at(style.get(PropertyId::TransitionTimingFunction), index[n]));
      t.state = t.start_time <= now ? AnimationState::Running : AnimationState::Pending;
      set.transitions.push_back(std::move(t));
    }
  }

  for (const auto& a : set.animations) {
    // Finished animations are sampled too; iteration_progress gives no value for them unless their
    // fill mode holds the end.
    if (a.state != AnimationState::Canceled) sample_animation(a, now, style, cx, out.animations);
  }
  for (const auto& t : set.transitions) {
    if (t.state == AnimationState::Pending || t.state == AnimationState::Running) {
      // A transition can be past its end before a tick has marked it finished. It then supplies
      // nothing.
      if (t.start_time + t.duration > now) out.transitions.emplace_back(t.property, t.value_at(now));
    }
  }
  return out;
}

}  // namespace cressa
