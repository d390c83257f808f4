/*
 * Expands the property lists into a registry on first use and answers lookups from it: name to id,
 * id to name and info, shorthand to longhands, group and slot to longhand. build() stores the rows
 * by id value, then derives slots, keyword lists and names from them. Computed initial values live
 * in a second table, built from the registry's texts on the first initial_value call. None of
 * these tables is freed, so returned references and spans stay valid.
 */
#include "cressa/property.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "cressa/atom.h"
#include "kestrin_common/fatal.h"
#include "cressa/property_parse.h"

namespace cressa {
namespace {

struct Registry {
  std::array<PropertyInfo, kLonghandCount> longhands;
  std::array<std::vector<PropertyId>, static_cast<std::size_t>(Group::Count)> groups;
  std::array<std::vector<Keyword>, kLonghandCount> keywords;
  std::array<Value, kLonghandCount> initial;
  // Holds canonical names and aliases, all lower-case, because property_from_name lowers its input
  // before the lookup.
  std::unordered_map<std::string, PropertyId> by_name;
  // Sized by Count, so shorthands fit too; the entry at LonghandCount stays an empty view.
  std::array<std::string_view, static_cast<std::size_t>(PropertyId::Count)> names;
};

// A longhand may appear under several shorthands: border-top-width is in border-width, border-top
// and border.
struct ShorthandEntry {
  PropertyId id;
  std::vector<PropertyId> longhands;
};

using P = PropertyId;

// Longhands of every shorthand, in the order their serialisation lists them.
const std::vector<ShorthandEntry>& shorthand_table() {
  // A shorthand added to CRESSA_SHORTHANDS needs a row here as well, or longhands_of returns an
  // empty span for it.
  static const auto* table = new std::vector<ShorthandEntry>{
      {P::MarginShorthand, {P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft}},
      {P::PaddingShorthand, {P::PaddingTop, P::PaddingRight, P::PaddingBottom, P::PaddingLeft}},
      {P::InsetShorthand, {P::Top, P::Right, P::Bottom, P::Left}},
      {P::BorderWidthShorthand, {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth}},
      {P::BorderStyleShorthand, {P::BorderTopStyle, P::BorderRightStyle, P::BorderBottomStyle, P::BorderLeftStyle}},
      {P::BorderColorShorthand, {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor}},
      {P::BorderTopShorthand, {P::BorderTopWidth, P::BorderTopStyle, P::BorderTopColor}},
      {P::BorderRightShorthand, {P::BorderRightWidth, P::BorderRightStyle, P::BorderRightColor}},
      {P::BorderBottomShorthand, {P::BorderBottomWidth, P::BorderBottomStyle, P::BorderBottomColor}},
      {P::BorderLeftShorthand, {P::BorderLeftWidth, P::BorderLeftStyle, P::BorderLeftColor}},
      {P::BorderShorthand,
       {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth,
        P::BorderTopStyle, P::BorderRightStyle, P::BorderBottomStyle, P::BorderLeftStyle,
        P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor}},
      {P::BorderRadiusShorthand,
       {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomRightRadius, P::BorderBottomLeftRadius}},
      {P::OutlineShorthand, {P::OutlineColor, P::OutlineStyle, P::OutlineWidth}},
      {P::BackgroundShorthand,
       {P::BackgroundColor, P::BackgroundImage, P::BackgroundPositionX, P::BackgroundPositionY,
        P::BackgroundSize, P::BackgroundRepeat, P::BackgroundAttachment, P::BackgroundOrigin,
        P::BackgroundClip}},
      {P::BackgroundPositionShorthand, {P::BackgroundPositionX, P::BackgroundPositionY}},
      {P::FontShorthand,
       {P::FontStyle, P::FontVariantCaps, P::FontWeight, P::FontStretch, P::FontSize, P::LineHeight,
        P::FontFamily, P::FontVariationSettings}},
      {P::FontVariantShorthand, {P::FontVariantCaps}},
      {P::FlexShorthand, {P::FlexGrow, P::FlexShrink, P::FlexBasis}},
      {P::FlexFlowShorthand, {P::FlexDirection, P::FlexWrap}},
      {P::GapShorthand, {P::RowGap, P::ColumnGap}},
      {P::GridRowShorthand, {P::GridRowStart, P::GridRowEnd}},
      {P::GridColumnShorthand, {P::GridColumnStart, P::GridColumnEnd}},
      {P::GridAreaShorthand, {P::GridRowStart, P::GridColumnStart, P::GridRowEnd, P::GridColumnEnd}},
      {P::GridTemplateShorthand, {P::GridTemplateRows, P::GridTemplateColumns, P::GridTemplateAreas}},
      {P::OverflowShorthand, {P::OverflowX, P::OverflowY}},
      {P::PlaceItemsShorthand, {P::AlignItems, P::JustifyItems}},
      {P::PlaceContentShorthand, {P::AlignContent, P::JustifyContent}},
      {P::PlaceSelfShorthand, {P::AlignSelf, P::JustifySelf}},
      {P::TransitionShorthand,
       {P::TransitionProperty, P::TransitionDuration, P::TransitionTimingFunction, P::TransitionDelay}},
      {P::AnimationShorthand,
       {P::AnimationName, P::AnimationDuration, P::AnimationTimingFunction, P::AnimationDelay,
        P::AnimationIterationCount, P::AnimationDirection, P::AnimationFillMode, P::AnimationPlayState}},
      {P::ListStyleShorthand, {P::ListStylePosition, P::ListStyleImage, P::ListStyleType}},
      {P::TextDecorationShorthand, {P::TextDecorationLine, P::TextDecorationStyle, P::TextDecorationColor}},
      {P::WhiteSpaceShorthand, {P::WhiteSpaceCollapse, P::TextWrapMode}},
      {P::TextWrapShorthand, {P::TextWrapMode}},
      {P::ColumnsShorthand, {P::ColumnWidth, P::ColumnCount}},
  };
  return *table;
}

// Cuts the list at spaces: "auto fixed" gives [0, 4) and [5, 10), then i becomes 11 and the loop
// ends. An empty list gives no keywords.
std::vector<Keyword> split_keywords(std::string_view list) {
  std::vector<Keyword> out;
  std::size_t i = 0;
  while (i < list.size()) {
    std::size_t j = list.find(' ', i);
    if (j == std::string_view::npos) j = list.size();
    // Two spaces in a row make an empty piece, which is skipped rather than looked up.
    if (j > i) {
      auto k = keyword_from_name(list.substr(i, j - i));
      if (!k) kestrin_common::fatal("cressa: unknown keyword in the property table");
      out.push_back(*k);
    }
    i = j + 1;
  }
  return out;
}

Registry* build() {
  auto* r = new Registry();
  std::size_t n = 0;
// Rows arrive in PropertyId order, so position n equals the id's value and the array can be
// indexed by id. The final 0 is a placeholder slot, set in the loop below.
#define CRESSA_LONGHAND_INFO(id, name, group, inh, grammar, flags, kws, initial, anim) \
  r->longhands[n++] = PropertyInfo{P::id, name, Group::group, inh, Grammar::grammar, flags, kws, initial, Animation::anim, 0};
  CRESSA_LONGHANDS(CRESSA_LONGHAND_INFO)
#undef CRESSA_LONGHAND_INFO
  for (auto& info : r->longhands) {
    auto& members = r->groups[static_cast<std::size_t>(info.group)];
    // Taken before push_back, so it equals the member's index: font-family gets 0, font-size 1.
    // Eight bits limit a group to 256 longhands.
    info.slot = static_cast<std::uint8_t>(members.size());
    members.push_back(info.id);
    r->keywords[index_of(info.id)] = split_keywords(info.keywords);
    r->by_name.emplace(std::string(info.name), info.id);
    r->names[index_of(info.id)] = info.name;
  }
// Shorthands get a name in both directions but no PropertyInfo, slot or keyword list.
#define CRESSA_SHORTHAND_NAME(id, name)            \
  r->by_name.emplace(name, P::id##Shorthand);      \
  r->names[index_of(P::id##Shorthand)] = name;
  CRESSA_SHORTHANDS(CRESSA_SHORTHAND_NAME)
#undef CRESSA_SHORTHAND_NAME
  // Legacy and prefixed names that browsers keep as aliases (CSS Compatibility).
  r->by_name.emplace("-webkit-appearance", P::Appearance);
  // Aliases go into by_name alone, so property_name of the id they give is the modern name:
  // word-wrap comes back as overflow-wrap.
  r->by_name.emplace("word-wrap", P::OverflowWrap);
  r->by_name.emplace("grid-row-gap", P::RowGap);
  r->by_name.emplace("grid-column-gap", P::ColumnGap);
  r->by_name.emplace("grid-gap", P::GapShorthand);
  r->by_name.emplace("-webkit-user-select", P::UserSelect);
  return r;
}

Registry& registry() {
  static Registry* r = build();
  return *r;
}

}  // namespace

const PropertyInfo& property_info(PropertyId id) {
  if (!is_longhand(id)) kestrin_common::fatal("cressa: shorthand has no longhand info");
  return registry().longhands[index_of(id)];
}

std::string_view property_name(PropertyId id) {
  return id < PropertyId::Count ? registry().names[index_of(id)] : std::string_view();
}

std::optional<PropertyId> property_from_name(std::string_view name) {
  // The longest known names have 26 characters, so this turns away oversized input before it is
  // lowered and hashed.
  if (name.size() > 64) return std::nullopt;
  auto& map = registry().by_name;
  auto it = map.find(ascii_lower(name));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

std::span<const PropertyId> longhands_of(PropertyId id) {
  // The span covers the id field stored in the registry, which outlives the call, unlike the
  // parameter.
  if (is_longhand(id)) return std::span<const PropertyId>(&registry().longhands[index_of(id)].id, 1);
  for (const auto& e : shorthand_table()) {
    if (e.id == id) return e.longhands;
  }
  return {};
}

const Value& initial_value(PropertyId id) {
  // Built apart from the registry, so parsing can use property_info and accepts_keyword. Neither
  // parsing nor compute_initial may call initial_value, since re-entering the initialisation of a
  // static is undefined.
  static const std::array<Value, kLonghandCount>* values = [] {
    auto* v = new std::array<Value, kLonghandCount>();
    for (std::size_t i = 0; i < kLonghandCount; ++i) {
      auto id = static_cast<PropertyId>(i);
      auto parsed = parse_longhand_text(id, registry().longhands[i].initial_text);
      if (!parsed) kestrin_common::fatal("cressa: initial value does not parse");
      (*v)[i] = compute_initial(id, *parsed);
    }
    return v;
  }();
  return (*values)[index_of(id)];
}

std::size_t group_size(Group g) { return registry().groups[static_cast<std::size_t>(g)].size(); }

PropertyId group_member(Group g, std::size_t slot) {
  return registry().groups[static_cast<std::size_t>(g)][slot];
}

// Has to agree with the inherited column of the list, where exactly these three groups hold true.
bool group_inherited(Group g) {
  return g == Group::Font || g == Group::InheritedText || g == Group::InheritedBox;
}

// Scans the longhand's own list; id must be a longhand. Words that a grammar reads by itself are
// absent, so auto gives false for width.
bool accepts_keyword(PropertyId id, Keyword k) {
  for (Keyword x : registry().keywords[index_of(id)]) {
    if (x == k) return true;
  }
  return false;
}

}  // namespace cressa
