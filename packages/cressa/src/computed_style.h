#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cressa/font_metrics.h"
#include "cressa/property.h"
#include "cressa/value.h"

namespace cressa {

enum class PseudoElement : std::uint8_t { None, Before, After, Placeholder, AnonymousBlock };

// The values of one group of longhands, shared between styles that agree on all of them.
struct StyleGroupData {
  std::vector<Value> values;
};

// Computed custom properties (CSS Variables 1): name to token text. Shared down the tree.
struct CustomProperties {
  std::vector<std::pair<Atom, std::string>> entries;  // sorted by atom pointer for lookup
  [[nodiscard]] const std::string* find(const Atom& name) const;
  void set(const Atom& name, std::string value);
  void erase(const Atom& name);
  friend bool operator==(const CustomProperties& a, const CustomProperties& b) { return a.entries == b.entries; }
};

enum class Side : std::uint8_t { Top, Right, Bottom, Left };

// A computed style: one shared struct per group, plus the custom properties. Immutable once built;
// held by shared pointer by elements and the document's layout side.
class ComputedStyle {
 public:
  // The initial values of every property (the style of the Document node).
  [[nodiscard]] static std::shared_ptr<const ComputedStyle> initial();
  // A style that inherits from `parent` and has initial reset values (anonymous boxes), with the
  // given display.
  [[nodiscard]] static std::shared_ptr<const ComputedStyle> inherit_from(const ComputedStyle& parent,
                                                                         Display display, PseudoElement pseudo);

  [[nodiscard]] const Value& get(PropertyId id) const {
    const PropertyInfo& info = property_info(id);
    return groups_[static_cast<std::size_t>(info.group)]->values[info.slot];
  }
  [[nodiscard]] const std::shared_ptr<const StyleGroupData>& group(Group g) const {
    return groups_[static_cast<std::size_t>(g)];
  }
  // True when both styles hold the very same struct for the group (no comparison of values).
  [[nodiscard]] bool shares_group(const ComputedStyle& other, Group g) const { return group(g) == other.group(g); }
  [[nodiscard]] bool group_equal(const ComputedStyle& other, Group g) const;
  [[nodiscard]] const std::shared_ptr<const CustomProperties>& custom_properties() const { return custom_; }
  [[nodiscard]] const std::string* custom_property(const Atom& name) const;
  [[nodiscard]] PseudoElement pseudo() const { return pseudo_; }
  // Whether a property that is not inherited by default took its parent's value (`inherit`): the
  // style then depends on more of the parent than the inherited groups.
  [[nodiscard]] bool inherits_reset_style() const { return inherits_reset_; }

  // Typed reads of the values the document and the painter use.
  [[nodiscard]] Display display() const { return std::get<Display>(get(PropertyId::Display)); }
  [[nodiscard]] Keyword keyword(PropertyId id) const { return as_keyword(get(id), Keyword::None); }
  [[nodiscard]] Keyword position() const { return keyword(PropertyId::Position); }
  [[nodiscard]] Keyword float_() const { return keyword(PropertyId::Float); }
  [[nodiscard]] Keyword visibility() const { return keyword(PropertyId::Visibility); }
  [[nodiscard]] float opacity() const { return std::get<float>(get(PropertyId::Opacity)); }
  [[nodiscard]] float number(PropertyId id) const;
  [[nodiscard]] Color color() const { return std::get<Color>(get(PropertyId::Color)); }
  // A colour property resolved against `color`.
  [[nodiscard]] Color resolved_color(PropertyId id) const;
  [[nodiscard]] std::optional<std::int32_t> z_index() const;
  [[nodiscard]] std::int32_t order() const { return std::get<std::int32_t>(get(PropertyId::Order)); }
  // A length-percentage value; none when the property holds a keyword.
  [[nodiscard]] const LengthPercentage* length(PropertyId id) const { return std::get_if<LengthPercentage>(&get(id)); }
  [[nodiscard]] float font_size() const { return std::get<LengthPercentage>(get(PropertyId::FontSize)).length; }
  // Font weight and stretch in 1/64 units, font style 0 (normal), 0x6400 (italic) or an oblique
  // angle in 1/256 degrees.
  [[nodiscard]] std::int32_t font_weight_x64() const;
  [[nodiscard]] std::int32_t font_stretch_x64() const;
  [[nodiscard]] std::int32_t font_style_x256() const;
  [[nodiscard]] const std::vector<FontFamily>& font_families() const;
  [[nodiscard]] const std::vector<FontVariation>& font_variations() const;
  [[nodiscard]] FontQuery font_query() const;
  // Border and outline widths in integer 1/60 px (0 where the style is none or hidden).
  [[nodiscard]] std::int32_t border_width_au(Side side) const;
  [[nodiscard]] Keyword border_style(Side side) const;
  [[nodiscard]] Color border_color(Side side) const;
  [[nodiscard]] std::int32_t outline_width_au() const;
  // The horizontal and vertical radius of a corner (0 top-left, 1 top-right, 2 bottom-right,
  // 3 bottom-left).
  [[nodiscard]] std::pair<LengthPercentage, LengthPercentage> border_radius(int corner) const;
  [[nodiscard]] std::int32_t text_decoration_line() const {
    return std::get<std::int32_t>(get(PropertyId::TextDecorationLine));
  }

  // The CSS text of a computed value as the CSS Object Model serialises it; a shorthand gives the
  // text of its longhands.
  [[nodiscard]] std::string css_text(PropertyId id) const;

 private:
  friend class StyleBuilder;
  std::array<std::shared_ptr<const StyleGroupData>, static_cast<std::size_t>(Group::Count)> groups_;
  std::shared_ptr<const CustomProperties> custom_;
  PseudoElement pseudo_ = PseudoElement::None;
  bool inherits_reset_ = false;
};

using StylePtr = std::shared_ptr<const ComputedStyle>;

// Builds a computed style starting from inherited and initial groups; groups are copied on
// first write, so untouched groups stay shared.
class StyleBuilder {
 public:
  StyleBuilder(const ComputedStyle* parent, PseudoElement pseudo);
  void set(PropertyId id, Value v);
  [[nodiscard]] const Value& get(PropertyId id) const;
  void set_custom_properties(std::shared_ptr<const CustomProperties> custom) { style_.custom_ = std::move(custom); }
  void mark_inherits_reset() { style_.inherits_reset_ = true; }
  [[nodiscard]] const ComputedStyle& peek() const { return style_; }
  [[nodiscard]] StylePtr build();

 private:
  ComputedStyle style_;
  std::array<std::shared_ptr<StyleGroupData>, static_cast<std::size_t>(Group::Count)> owned_;
};

}  // namespace cressa
