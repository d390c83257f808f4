#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "brastel_dom/cressa/style_engine.h"
#include "cressa/element.h"

namespace brastel_dom::node {

// Damage bits of an element's style data: what layout must redo after a style change or a
// mutation. Resolve consumes them: every bit is clear again after it.
namespace damage {
inline constexpr std::uint16_t relayout = 0x0F;      // lay out again, boxes unchanged
inline constexpr std::uint16_t construction = 0x70;  // rebuild the node's boxes
inline constexpr std::uint16_t all = 0x7F;
inline constexpr std::uint16_t text_input_relaid_out = 0x08;
// The node's kind of box changed (display, float or position): the node that built its box
// builds its boxes again too.
inline constexpr std::uint16_t box_kind = 0x80;
// Only values that painting reads changed (colours, backgrounds, transforms...): the box's
// layout stands. Text layouts, which carry colours and decorations, are built again.
inline constexpr std::uint16_t repaint = 0x100;
}  // namespace damage

// Restyle-hint bits of an element's style data.
namespace restyle {
inline constexpr std::uint16_t self = 0x1;
inline constexpr std::uint16_t descendants = 0x8;
inline constexpr std::uint16_t self_and_descendants = self | descendants;
inline constexpr std::uint16_t style_attribute = 0x200;
}  // namespace restyle

// The style engine's data of one element (styles, damage, restyle hint, flags), present once the
// element has been created through the mutator or styled.
using ElementStyleData = ::cressa::ElementStyleData;

// Optional style data; its debug form is "CressaData { .. }". Held out of line: text and comment
// nodes never have any.
class CressaData {
 public:
  [[nodiscard]] bool has_data() const noexcept { return data_ != nullptr; }
  [[nodiscard]] ElementStyleData* get() noexcept { return data_.get(); }
  [[nodiscard]] const ElementStyleData* get() const noexcept { return data_.get(); }
  // Present, empty data with the given damage (replacing what was there).
  ElementStyleData& emplace(std::uint16_t initial_damage) {
    data_ = std::make_unique<ElementStyleData>();
    data_->damage = initial_damage;
    return *data_;
  }
  [[nodiscard]] cressa::ComputedStyle primary_styles() const {
    return data_ ? data_->primary : cressa::ComputedStyle();
  }
  // Drops both style references and makes the data absent.
  void clear() noexcept { data_.reset(); }

 private:
  std::unique_ptr<ElementStyleData> data_;
};

// A borrowed view of present style data; absent data is a broken invariant.
class StyleDataRef {
 public:
  explicit StyleDataRef(const CressaData& data);
  const ElementStyleData& operator*() const noexcept { return *data_; }
  const ElementStyleData* operator->() const noexcept { return data_; }

 private:
  const ElementStyleData* data_;
};

}  // namespace brastel_dom::node
