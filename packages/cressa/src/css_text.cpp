#include "cressa/css_text.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cressa/computed_style.h"
#include "cressa/values/grid.h"
#include "cressa/values/text.h"

namespace cressa {
namespace {

using P = PropertyId;

bool is_comma_list(Grammar g) {
  switch (g) {
    case Grammar::ImageList:
    case Grammar::PositionXList:
    case Grammar::PositionYList:
    case Grammar::BackgroundSizeList:
    case Grammar::BackgroundRepeatList:
    case Grammar::KeywordList:
    case Grammar::ShadowList:
    case Grammar::TimeList:
    case Grammar::TimingList:
    case Grammar::IterationList:
    case Grammar::AnimationNameList:
    case Grammar::TransitionPropertyList: return true;
    default: return false;
  }
}

// A pair whose two halves are the same is written once (corner radii, border-spacing,
// background-size); background-repeat has its own one-word forms.
std::string pair_text(const Value& v, Grammar g) {
  const std::vector<Value>& items = list_items(v);
  if (items.size() != 2) return to_css(v);
  if (values_equal(items[0], items[1])) return to_css(items[0]);
  if (g == Grammar::BackgroundRepeatList) {
    const Keyword x = as_keyword(items[0]);
    const Keyword y = as_keyword(items[1]);
    if (x == Keyword::Repeat && y == Keyword::NoRepeat) return "repeat-x";
    if (x == Keyword::NoRepeat && y == Keyword::Repeat) return "repeat-y";
  }
  return to_css(v);
}

std::string item_text(const Value& v, Grammar g) {
  switch (g) {
    case Grammar::CornerRadius:
    case Grammar::BorderSpacing:
    case Grammar::BackgroundSizeList:
    case Grammar::BackgroundRepeatList: return pair_text(v, g);
    default: return to_css(v);
  }
}

// Up to four sides (top, right, bottom, left) in the shortest form that keeps them.
std::string sides_text(const std::vector<std::string>& s) {
  std::string out = s[0];
  const bool lr = s[3] == s[1];
  const bool tb = s[2] == s[0];
  const bool all = lr && tb && s[1] == s[0];
  if (all) return out;
  out += ' ' + s[1];
  if (lr && tb) return out;
  out += ' ' + s[2];
  if (lr) return out;
  return out + ' ' + s[3];
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

std::vector<std::string> texts_of(std::span<const PropertyId> ids, const ComputedStyle& s) {
  std::vector<std::string> out;
  for (PropertyId id : ids) out.push_back(s.css_text(id));
  return out;
}

// grid-row, grid-column and grid-area: the lines separated by slashes; trailing end lines are
// left out while they are auto or repeat the name their start line is (CSS Grid 8.4).
std::string grid_lines_text(std::span<const PropertyId> ids, const ComputedStyle& s) {
  std::vector<std::string> lines = texts_of(ids, s);
  const std::size_t starts = ids.size() / 2;
  auto omittable = [&](std::size_t end) {
    const auto* start = std::get_if<Ptr<GridLine>>(&s.get(ids[end - starts]));
    const bool start_is_name = start && *start && !(*start)->name.empty() && (*start)->integer == 0 && !(*start)->span;
    return lines[end] == "auto" || (start_is_name && lines[end] == lines[end - starts]);
  };
  while (lines.size() > starts && omittable(lines.size() - 1)) lines.pop_back();
  return join(lines, " / ");
}

std::string radius_text(const ComputedStyle& s) {
  std::vector<std::string> h, v;
  for (int corner = 0; corner < 4; ++corner) {
    const auto [x, y] = s.border_radius(corner);
    h.push_back(to_css(Value(x)));
    v.push_back(to_css(Value(y)));
  }
  const std::string horizontal = sides_text(h);
  const std::string vertical = sides_text(v);
  return horizontal == vertical ? horizontal : horizontal + " / " + vertical;
}

// The number of entries of a coordinated list shorthand (transition, animation, background): as
// many as the longest of its lists.
std::size_t entry_count(std::span<const PropertyId> ids, const ComputedStyle& s) {
  std::size_t count = 1;
  for (PropertyId id : ids) count = std::max(count, list_items(s.get(id)).size());
  return count;
}

// A list longhand's item for entry i; a shorter list repeats (CSS Values 4, coordinating lists).
std::string item_at(PropertyId id, std::size_t i, const ComputedStyle& s) {
  const std::vector<Value>& items = list_items(s.get(id));
  return items.empty() ? "none" : item_text(items[i % items.size()], property_info(id).grammar);
}

// One entry's parts, each left out at its initial value; a duration stays when a delay follows it,
// which would be read as the duration otherwise.
struct TimedPart {
  PropertyId id;
  std::string_view initial;
};

std::string timed_entry(std::span<const TimedPart> parts, PropertyId duration, PropertyId delay, std::size_t i,
                        const ComputedStyle& s) {
  const bool delayed = item_at(delay, i, s) != "0s";
  std::vector<std::string> out;
  for (const TimedPart& part : parts) {
    std::string text = item_at(part.id, i, s);
    if (text != part.initial || (part.id == duration && delayed)) out.push_back(std::move(text));
  }
  return join(out, " ");
}

// animation: duration, easing, delay, iteration count, direction, fill mode, play state and name,
// as Chromium writes them; an entry of initial values alone is its name, none.
std::string animation_text(std::span<const PropertyId> ids, const ComputedStyle& s) {
  static constexpr TimedPart parts[] = {
      {P::AnimationDuration, "0s"},        {P::AnimationTimingFunction, "ease"}, {P::AnimationDelay, "0s"},
      {P::AnimationIterationCount, "1"},  {P::AnimationDirection, "normal"},    {P::AnimationFillMode, "none"},
      {P::AnimationPlayState, "running"}, {P::AnimationName, "none"},
  };
  std::vector<std::string> entries;
  for (std::size_t i = 0, n = entry_count(ids, s); i < n; ++i) {
    const std::string entry = timed_entry(parts, P::AnimationDuration, P::AnimationDelay, i, s);
    entries.push_back(entry.empty() ? "none" : entry);
  }
  return join(entries, ", ");
}

// transition: property, duration, easing and delay; an entry of initial values alone is "all".
std::string transition_text(std::span<const PropertyId> ids, const ComputedStyle& s) {
  static constexpr TimedPart parts[] = {
      {P::TransitionProperty, "all"},
      {P::TransitionDuration, "0s"},
      {P::TransitionTimingFunction, "ease"},
      {P::TransitionDelay, "0s"},
  };
  std::vector<std::string> entries;
  for (std::size_t i = 0, n = entry_count(ids, s); i < n; ++i) {
    const std::string entry = timed_entry(parts, P::TransitionDuration, P::TransitionDelay, i, s);
    entries.push_back(entry.empty() ? "all" : entry);
  }
  return join(entries, ", ");
}

// background: every layer whole, "<image> <repeat> <attachment> <position> / <size> <origin>
// <clip>", the colour in front of the last layer (as Chromium writes computed backgrounds).
std::string background_text(std::span<const PropertyId> ids, const ComputedStyle& s) {
  std::vector<std::string> layers;
  const std::size_t n = entry_count(ids, s);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::string> parts;
    if (i + 1 == n) parts.push_back(s.css_text(P::BackgroundColor));
    for (PropertyId id : {P::BackgroundImage, P::BackgroundRepeat, P::BackgroundAttachment}) {
      parts.push_back(item_at(id, i, s));
    }
    parts.push_back(item_at(P::BackgroundPositionX, i, s) + ' ' + item_at(P::BackgroundPositionY, i, s) + " / " +
                    item_at(P::BackgroundSize, i, s));
    for (PropertyId id : {P::BackgroundOrigin, P::BackgroundClip}) parts.push_back(item_at(id, i, s));
    layers.push_back(join(parts, " "));
  }
  return join(layers, ", ");
}

// The font-stretch keyword of a percentage, or nothing (CSS Fonts 4, 2.3).
std::optional<std::string_view> stretch_keyword(float percent) {
  static constexpr std::pair<float, std::string_view> keywords[] = {
      {50.0f, "ultra-condensed"}, {62.5f, "extra-condensed"}, {75.0f, "condensed"},
      {87.5f, "semi-condensed"},  {100.0f, "normal"},          {112.5f, "semi-expanded"},
      {125.0f, "expanded"},       {150.0f, "extra-expanded"},  {200.0f, "ultra-expanded"},
  };
  for (const auto& [value, name] : keywords) {
    if (value == percent) return name;
  }
  return std::nullopt;
}

// font: style, variant, weight and stretch where they are not normal, then "<size> /
// <line-height>" (the line height left out while normal) and the families. A stretch that no
// keyword names, or a variant other than the CSS 2 small-caps, cannot be written in the
// shorthand: then there is no text.
std::string font_text(const ComputedStyle& s) {
  std::vector<std::string> parts;
  if (std::string style = s.css_text(P::FontStyle); style != "normal") parts.push_back(std::move(style));
  if (std::string variant = s.css_text(P::FontVariantCaps); variant != "normal") {
    if (variant != "small-caps") return {};
    parts.push_back(std::move(variant));
  }
  if (std::string weight = s.css_text(P::FontWeight); weight != "400") parts.push_back(std::move(weight));
  const auto stretch = stretch_keyword(s.number(P::FontStretch));
  if (!stretch) return {};
  if (*stretch != "normal") parts.emplace_back(*stretch);
  const std::string line_height = s.css_text(P::LineHeight);
  parts.push_back(s.css_text(P::FontSize) + (line_height == "normal" ? "" : " / " + line_height));
  parts.push_back(s.css_text(P::FontFamily));
  return join(parts, " ");
}

}  // namespace

std::string longhand_css_text(PropertyId id, const Value& value) {
  const Grammar g = property_info(id).grammar;
  if (g == Grammar::TextDecorationLine) {
    std::string out;
    serialize_text_decoration_line(out, std::get<std::int32_t>(value));
    return out;
  }
  if (g == Grammar::GridAutoFlow) {
    const std::int32_t flags = std::get<std::int32_t>(value);
    return std::string(flags & 1 ? "column" : "row") + (flags & 2 ? " dense" : "");
  }
  if (g == Grammar::Transform && list_items(value).empty()) return "none";
  if (g == Grammar::FontStretch) return to_css(value) + '%';
  if (!is_comma_list(g)) return item_text(value, g);
  const std::vector<Value>& items = list_items(value);
  if (items.empty()) return "none";
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += item_text(items[i], g);
  }
  return out;
}

std::string shorthand_css_text(PropertyId id, const ComputedStyle& s) {
  const std::span<const PropertyId> ids = longhands_of(id);
  switch (id) {
    case P::MarginShorthand:
    case P::PaddingShorthand:
    case P::InsetShorthand:
    case P::BorderWidthShorthand:
    case P::BorderStyleShorthand:
    case P::BorderColorShorthand: return sides_text(texts_of(ids, s));
    case P::GapShorthand:
    case P::OverflowShorthand:
    case P::PlaceItemsShorthand:
    case P::PlaceContentShorthand:
    case P::PlaceSelfShorthand:
    case P::ColumnsShorthand: {
      const std::vector<std::string> t = texts_of(ids, s);
      return t[0] == t[1] ? t[0] : t[0] + ' ' + t[1];
    }
    case P::BorderShorthand: {
      // Only four equal sides have a border shorthand.
      const std::string top = shorthand_css_text(P::BorderTopShorthand, s);
      for (PropertyId side : {P::BorderRightShorthand, P::BorderBottomShorthand, P::BorderLeftShorthand}) {
        if (shorthand_css_text(side, s) != top) return {};
      }
      return top;
    }
    case P::BorderRadiusShorthand: return radius_text(s);
    case P::GridRowShorthand:
    case P::GridColumnShorthand:
    case P::GridAreaShorthand: return grid_lines_text(ids, s);
    case P::TransitionShorthand: return transition_text(ids, s);
    case P::AnimationShorthand: return animation_text(ids, s);
    case P::BackgroundShorthand: return background_text(ids, s);
    case P::FontShorthand: return font_text(s);
    default: return join(texts_of(ids, s), " ");
  }
}

}  // namespace cressa
