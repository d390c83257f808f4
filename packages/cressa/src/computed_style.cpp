/*
 * Builds computed styles and reads typed values back out of them. A style is an array of pointers
 * to property groups, so styles that agree on a group can point at the same struct. StyleBuilder
 * starts from the parent's inherited groups and the initial style's other groups, clones a group
 * when a differing value is first written to it, and then hands out a const style. The typed
 * readers rely on the cascade having stored the expected value type, since many of them use
 * std::get, which throws on a mismatch.
 */
#include "cressa/computed_style.h"

#include <algorithm>
#include <cmath>

#include "cressa/css_text.h"
#include "cressa/values/font.h"

namespace cressa {

// Compares names one by one, so no ordering of the entries is required. The returned pointer leads
// into the entries vector and may dangle after a later set or erase.
const std::string* CustomProperties::find(const Atom& name) const {
  for (const auto& [n, v] : entries) {
    if (n == name) return &v;
  }
  return nullptr;
}

// A known name keeps its position and only its text changes; a new name goes to the end. Each name
// therefore occurs at most once as long as entries are added through here.
void CustomProperties::set(const Atom& name, std::string value) {
  for (auto& [n, v] : entries) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  entries.emplace_back(name, std::move(value));
}

void CustomProperties::erase(const Atom& name) {
  std::erase_if(entries, [&](const auto& e) { return e.first == name; });
}

// Built once, on first call, and never freed: the heap-held pointer keeps the style valid even
// while other statics are being destroyed at exit.
StylePtr ComputedStyle::initial() {
  static const StylePtr* style = [] {
    auto s = std::make_shared<ComputedStyle>();
    for (std::size_t g = 0; g < static_cast<std::size_t>(Group::Count); ++g) {
      auto data = std::make_shared<StyleGroupData>();
      auto group = static_cast<Group>(g);
      // Values are appended in member order, so group_member(group, i) must be the property whose
      // slot is i, because get() indexes by slot.
      for (std::size_t i = 0; i < group_size(group); ++i) data->values.push_back(initial_value(group_member(group, i)));
      s->groups_[g] = std::move(data);
    }
    // Border and outline widths compute to 0 while their style is none (CSS Backgrounds 3,
    // 4.3), so the initial style holds 0 where the initial value is medium.
    for (PropertyId id : {PropertyId::BorderTopWidth, PropertyId::BorderRightWidth, PropertyId::BorderBottomWidth,
                          PropertyId::BorderLeftWidth, PropertyId::OutlineWidth}) {
      const PropertyInfo& info = property_info(id);
      // Casting const away is allowed because the struct was created non-const in the loop above,
      // and no other style shares it yet.
      auto& group = const_cast<StyleGroupData&>(*s->groups_[static_cast<std::size_t>(info.group)]);
      group.values[info.slot] = LengthPercentage::px(0);
    }
    s->custom_ = std::make_shared<const CustomProperties>();
    return new StylePtr(std::move(s));
  }();
  return *style;
}

StylePtr ComputedStyle::inherit_from(const ComputedStyle& parent, Display display, PseudoElement pseudo) {
  StyleBuilder b(&parent, pseudo);
  b.set(PropertyId::Display, display);
  return b.build();
}

// The same pointer settles it at once; otherwise values are compared slot by slot. Both structs
// describe the same group, so they are taken to have equally many slots.
bool ComputedStyle::group_equal(const ComputedStyle& other, Group g) const {
  const auto& a = group(g);
  const auto& b = other.group(g);
  if (a == b) return true;
  for (std::size_t i = 0; i < a->values.size(); ++i) {
    if (!values_equal(a->values[i], b->values[i])) return false;
  }
  return true;
}

const std::string* ComputedStyle::custom_property(const Atom& name) const {
  return custom_ ? custom_->find(name) : nullptr;
}

// Integers are widened to float, and a value of another type, such as a keyword, reads as 0.
float ComputedStyle::number(PropertyId id) const {
  const Value& v = get(id);
  if (const float* f = std::get_if<float>(&v)) return *f;
  if (const auto* i = std::get_if<std::int32_t>(&v)) return static_cast<float>(*i);
  return 0;
}

// currentcolor takes this style's own color, and so does a property holding something other than a
// colour.
Color ComputedStyle::resolved_color(PropertyId id) const {
  const Color* c = std::get_if<Color>(&get(id));
  return c ? c->resolve(color()) : color();
}

// A value that is not an integer, such as auto, gives nullopt, which keeps it distinct from an
// explicit 0.
std::optional<std::int32_t> ComputedStyle::z_index() const {
  const auto* i = std::get_if<std::int32_t>(&get(PropertyId::ZIndex));
  if (!i) return std::nullopt;
  return *i;
}

// Weight 400 becomes 25600.
std::int32_t ComputedStyle::font_weight_x64() const {
  return static_cast<std::int32_t>(std::lround(number(PropertyId::FontWeight) * 64));
}

// The value is a percentage, so 62.5 becomes 4000 and the normal 100 becomes 6400.
std::int32_t ComputedStyle::font_stretch_x64() const {
  return static_cast<std::int32_t>(std::lround(number(PropertyId::FontStretch) * 64));
}

// An oblique angle of 14 degrees gives 3584. CSS oblique angles end at 90 degrees, or 23040, so
// they stay below the italic marker of 25600.
std::int32_t ComputedStyle::font_style_x256() const {
  const Value& v = get(PropertyId::FontStyle);
  if (is_keyword(v, Keyword::Italic)) return 0x6400;
  if (const Angle* a = std::get_if<Angle>(&v)) return static_cast<std::int32_t>(std::lround(a->degrees * 256));
  return 0;
}

const std::vector<FontFamily>& ComputedStyle::font_families() const {
  return std::get<Ptr<FontFamilyList>>(get(PropertyId::FontFamily))->families;
}

const std::vector<FontVariation>& ComputedStyle::font_variations() const {
  return std::get<Ptr<FontVariationList>>(get(PropertyId::FontVariationSettings))->settings;
}

FontQuery ComputedStyle::font_query() const {
  return FontQuery{font_families(), font_weight_x64(), font_stretch_x64(), font_style_x256(), font_variations()};
}

namespace {

// This table and the next two are indexed by Side, so their order must stay top, right, bottom,
// left; kRadius follows the corner numbers of border_radius.
constexpr PropertyId kWidth[] = {PropertyId::BorderTopWidth, PropertyId::BorderRightWidth,
                                 PropertyId::BorderBottomWidth, PropertyId::BorderLeftWidth};
constexpr PropertyId kStyle[] = {PropertyId::BorderTopStyle, PropertyId::BorderRightStyle,
                                 PropertyId::BorderBottomStyle, PropertyId::BorderLeftStyle};
constexpr PropertyId kColor[] = {PropertyId::BorderTopColor, PropertyId::BorderRightColor,
                                 PropertyId::BorderBottomColor, PropertyId::BorderLeftColor};
constexpr PropertyId kRadius[] = {PropertyId::BorderTopLeftRadius, PropertyId::BorderTopRightRadius,
                                  PropertyId::BorderBottomRightRadius, PropertyId::BorderBottomLeftRadius};

// Rounds to the nearest 1/60 px, so 1.5px gives 90. Clamping to 2^30 - 1 either way comes before
// the cast, which would be undefined for a value outside the integer range.
std::int32_t to_au(float px) {
  double v = std::round(double(px) * 60);
  return static_cast<std::int32_t>(std::clamp(v, -1073741823.0, 1073741823.0));
}

}  // namespace

// Reads the width alone and does not look at the border style, so the 0 for a none style must
// already be stored.
std::int32_t ComputedStyle::border_width_au(Side side) const {
  return to_au(std::get<LengthPercentage>(get(kWidth[static_cast<int>(side)])).length);
}

Keyword ComputedStyle::border_style(Side side) const { return keyword(kStyle[static_cast<int>(side)]); }

Color ComputedStyle::border_color(Side side) const { return resolved_color(kColor[static_cast<int>(side)]); }

std::int32_t ComputedStyle::outline_width_au() const {
  return to_au(std::get<LengthPercentage>(get(PropertyId::OutlineWidth)).length);
}

std::pair<LengthPercentage, LengthPercentage> ComputedStyle::border_radius(int corner) const {
  // The mask wraps the corner number into the table, so 4 means top-left again. The list must hold
  // two lengths, horizontal first.
  const auto& items = list_items(get(kRadius[corner & 3]));
  return {std::get<LengthPercentage>(items[0]), std::get<LengthPercentage>(items[1])};
}

std::string ComputedStyle::css_text(PropertyId id) const {
  // A shorthand has no stored value; its text is assembled from its longhands, mostly through
  // further calls to this method.
  return is_longhand(id) ? longhand_css_text(id, get(id)) : shorthand_css_text(id, *this);
}

// Copies only pointers, so a new builder owns no group. Custom properties come from the parent as
// one set, while the inherits-reset mark starts out false and is not taken from the parent.
StyleBuilder::StyleBuilder(const ComputedStyle* parent, PseudoElement pseudo) {
  const ComputedStyle& init = *ComputedStyle::initial();
  for (std::size_t g = 0; g < style_.groups_.size(); ++g) {
    bool inherit = parent && group_inherited(static_cast<Group>(g));
    style_.groups_[g] = inherit ? parent->groups_[g] : init.groups_[g];
  }
  style_.custom_ = parent ? parent->custom_ : init.custom_;
  style_.pseudo_ = pseudo;
}

void StyleBuilder::set(PropertyId id, Value v) {
  const PropertyInfo& info = property_info(id);
  auto g = static_cast<std::size_t>(info.group);
  if (!owned_[g]) {
    const Value& current = style_.groups_[g]->values[info.slot];
    if (values_equal(current, v)) return;  // keeps the group shared
    // The current struct may belong to the parent or the initial style, so the group is cloned
    // before writing. owned_ and groups_ then point at the same clone, which lets get() and peek()
    // see later writes at once.
    owned_[g] = std::make_shared<StyleGroupData>(*style_.groups_[g]);
    style_.groups_[g] = owned_[g];
  }
  owned_[g]->values[info.slot] = std::move(v);
}

const Value& StyleBuilder::get(PropertyId id) const { return style_.get(id); }

// The result shares the builder's cloned groups, and a later set() on one of them would write into
// the finished style, so this must be the last call.
StylePtr StyleBuilder::build() { return std::make_shared<const ComputedStyle>(style_); }

}  // namespace cressa
