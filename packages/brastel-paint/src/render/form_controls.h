#pragma once

// Widgets the painter draws itself: checkboxes, radio buttons, range sliders, and the text of text
// inputs with their selection, caret, placeholder and password dots.

#include <cstddef>
#include <string_view>

#include "brastel_paint/render/render.h"

namespace brastel_paint::render::form_controls {

// Where the dots of a password field sit: one every `advance` from `origin_x`, on `baseline`.
struct PasswordGrid {
  bool present = false;
  float font_size = 0;
  float origin_x = 0;
  float baseline = 0;
  float advance = 0;

  // The x of the character boundary at `byte_index` (a byte inside a character counts none).
  [[nodiscard]] float x_at(std::string_view text, std::size_t byte_index) const;
};

// The attribute as a decimal number when present and finite, else `fallback`.
[[nodiscard]] double range_attr(const ElementCx& cx, std::string_view attribute, double fallback);

void draw_range(Scene& scene, const ElementCx& cx, const types::Color& accent, bool disabled, double value);
void draw_checkbox(Scene& scene, bool checked, const geom::RoundedRect& box, const geom::Affine& transform,
                   const types::Color& accent, double unit);
void draw_radio_button(Scene& scene, bool checked, const geom::Affine& transform, const types::Color& accent,
                       geom::Point center, double unit);

}  // namespace brastel_paint::render::form_controls
