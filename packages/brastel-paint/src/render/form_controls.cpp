/*
 * Paints the native look of sliders, checkboxes and radio buttons, and the contents of text
 * inputs. The painter calls draw_input and then draw_text_input_text for an element, and both
 * return early when the element is not of their kind. Widget shapes are built from cx.frame, whose
 * boxes are already in device pixels, and are placed by cx.transform. For a password field one
 * PasswordGrid is taken from the laid-out text and then shared by the selection, the caret and the
 * dots, so that the three line up.
 */
#include "brastel_paint/render/form_controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "brastel_dom/util/atoms.h"
#include "brastel_paint/render/steps.h"
#include "brastel_paint/text/text.h"
#include "cressa/property.h"

namespace brastel_paint::render {

namespace form_controls {

namespace {

const kestrin_common::Atom type_attr("type");
const kestrin_common::Atom disabled_attr("disabled");

// In UTF-8 a continuation byte has the form 10xxxxxx, and other bytes start a character: of the
// two bytes of é, 0xC3 counts and 0xA9 does not.
bool is_char_start(unsigned char c) { return (c & 0xC0) != 0x80; }

std::size_t chars_before(std::string_view text, std::size_t byte_index) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < byte_index && i < text.size(); ++i) count += is_char_start(static_cast<unsigned char>(text[i]));
  return count;
}

geom::RoundedRect rounded(const geom::Rect& r, double radius) {
  return geom::RoundedRect(r, std::min(radius, 0.5 * std::min(r.width(), r.height())));
}

}  // namespace

float PasswordGrid::x_at(std::string_view text, std::size_t byte_index) const {
  // text.size() is a valid boundary, the one after the last character, and the size test keeps a
  // byte from being read there. With origin 10 and advance 8.8, offset 3 in "aé" has two
  // characters before it and gives 27.6.
  if (byte_index > text.size() || (byte_index < text.size() && !is_char_start(static_cast<unsigned char>(text[byte_index])))) {
    return origin_x;
  }
  return origin_x + static_cast<float>(chars_before(text, byte_index)) * advance;
}

double range_attr(const ElementCx& cx, std::string_view attribute, double fallback) {
  const std::optional<std::string_view> text = cx.element.attr(kestrin_common::Atom(attribute));
  if (!text) return fallback;
  double value = 0;
  const char* begin = text->data();
  const char* end = begin + text->size();
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // The number must use up the whole text: "12px" stops early, and an empty text fails to parse.
  // from_chars accepts "inf" and "nan", so the finite test is needed as well.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return fallback;
  return value;
}

void draw_range(Scene& scene, const ElementCx& cx, const types::Color& accent, bool disabled, double value) {
  const geom::Rect& b = cx.frame.border_box();
  const double w = b.width();
  const double h = b.height();
  if (w <= 0 || h <= 0) return;
  const double min = range_attr(cx, "min", 0);
  const double max = range_attr(cx, "max", 100);
  const double k = std::clamp(h * 0.24, 3.0, 8.0);
  const double top = b.y0 + (h - k) / 2;
  // Equal limits put the thumb at the start, which avoids a division by zero. With min 0, max 200
  // and value 50 the fraction is 0.25; a value outside the limits stops at the nearer end.
  const double f = std::abs(max - min) < 2.220446049250313e-16 ? 0.0 : std::clamp((value - min) / (max - min), 0.0, 1.0);
  const double thumb_x = b.x0 + w * f;
  const double r = std::clamp(h * 0.34, 5.0, 11.0);
  const types::Color track = disabled ? types::Color::rgba8(210, 210, 210, 120) : types::Color::rgba8(255, 255, 255, 70);
  const types::Color thumb = disabled ? types::Color::rgba8(235, 235, 235) : types::Color{1, 1, 1, 1};
  scene.fill(types::Fill::NonZero, cx.transform, track, std::nullopt, rounded({b.x0, top, b.x0 + w, top + k}, k / 2));
  scene.fill(types::Fill::NonZero, cx.transform, accent, std::nullopt, rounded({b.x0, top, thumb_x, top + k}, k / 2));
  scene.fill(types::Fill::NonZero, cx.transform, thumb, std::nullopt, geom::Circle{{thumb_x, b.y0 + h / 2}, r});
}

void draw_checkbox(Scene& scene, bool checked, const geom::RoundedRect& box, const geom::Affine& transform,
                   const types::Color& accent, double unit) {
  const types::Color white{1, 1, 1, 1};
  if (checked) {
    scene.fill(types::Fill::NonZero, transform, accent, std::nullopt, box);
    geom::BezPath mark;
    // Mark points are in units from the transform's origin, moved 2 right and 1 down. At unit 1
    // the mark runs from (4, 10) through (8, 14) to (16, 3), inside a box 20 wide.
    const auto at = [&](double x, double y) { return geom::Point{unit * x + 2 * unit, unit * y + unit}; };
    mark.move_to(at(2, 9));
    mark.line_to(at(6, 13));
    mark.line_to(at(14, 2));
    types::Stroke stroke = plain_stroke(2 * unit);
    stroke.miter_limit = 10;
    scene.stroke(stroke, transform, white, std::nullopt, mark);
  } else {
    scene.fill(types::Fill::NonZero, transform, white, std::nullopt, box);
    scene.stroke(plain_stroke(1), transform, accent, std::nullopt, box);
  }
}

void draw_radio_button(Scene& scene, bool checked, const geom::Affine& transform, const types::Color& accent,
                       geom::Point center, double unit) {
  const types::Color white{1, 1, 1, 1};
  const auto circle = [&](double r, const types::Color& c) {
    scene.fill(types::Fill::NonZero, transform, c, std::nullopt, geom::Circle{center, r});
  };
  // Discs go from large to small, each covering the middle of the one before, which leaves an
  // outer ring 2 units wide.
  if (checked) {
    circle(8 * unit, accent);
    circle(6 * unit, white);
    circle(4 * unit, accent);
  } else {
    circle(8 * unit, types::Color::rgba8(128, 128, 128));
    circle(6 * unit, white);
  }
}

}  // namespace form_controls

using namespace form_controls;
namespace special = brastel_dom::node::special;

void draw_input(const ElementCx& cx, Scene& scene) {
  if (cx.node.element_named(brastel_dom::atoms::input) == nullptr) return;
  const bool disabled = cx.element.has_attr(form_controls::disabled_attr);
  const types::Color accent = disabled ? types::Color::rgba8(209, 209, 209) : as_srgb_color(cx.style->color());
  const std::optional<std::string_view> type = cx.element.attr(form_controls::type_attr);
  if (type == "range") {
    if (const auto* range = cx.element.special_as<special::RangeInput>()) {
      draw_range(scene, cx, accent, disabled, range->value);
    }
    return;
  }
  const auto* checkbox = cx.element.special_as<special::CheckboxInput>();
  if (checkbox == nullptr) return;
  const geom::Rect& b = cx.frame.border_box();
  // Sixteen units span the shorter side less 4 pixels, so a 20 by 20 box has unit 1. Below 4
  // pixels the unit stays at 0 instead of going negative.
  const double unit = std::max(std::min(b.width(), b.height()) - 4, 0.0) / 16.0;
  const geom::RoundedRect box = rounded(b, 2 * unit);
  if (type == "radio") {
    draw_radio_button(scene, checkbox->checked, cx.transform, accent, b.center(), unit);
  } else if (type == "checkbox") {
    draw_checkbox(scene, checkbox->checked, box, cx.transform, accent, unit);
  }
}

void draw_text_input_text(const ElementCx& cx, Scene& scene, double content_x, double content_y) {
  if (cx.text_input == nullptr) return;
  const brastel_dom::node::TextInputData& input = *cx.text_input;
  const double v = cx.node.text_input_v_centering_offset(cx.scale);
  const geom::Affine transform = cx.transform.then_translate({content_x * cx.scale, (content_y + v) * cx.scale});
  const pelvar::Layout& layout = brastel_dom::text::current_layout(input.editor);
  const std::string& text = input.editor.text();
  PasswordGrid grid;
  const bool password = cx.element.attr(form_controls::type_attr) == "password";
  if (password) {
    for (const pelvar::Line& line : layout.lines()) {
      for (const pelvar::LineItem& item : line.items) {
        const auto* run = std::get_if<pelvar::GlyphRun>(&item);
        // The first run that has glyphs sets the grid, and later runs are passed over. The advance
        // is a fixed share of the font size, 8.8 at size 16, so the spacing of the dots does not
        // depend on the widths of the typed characters.
        if (run == nullptr || run->glyphs.empty() || grid.present) continue;
        grid = {true, run->font_size, run->offset, run->baseline, 0.55f * run->font_size};
      }
    }
  }
  if ((cx.node.element_state & brastel_dom::node::element_state::focus) != 0) {
    const pelvar::ByteRange selected = input.editor.selection().text_range();
    for (const auto& [rect, line] : input.editor.selection_geometry()) {
      (void)line;
      geom::Rect r{rect.x0, rect.y0, rect.x1, rect.y1};
      // The editor's rectangles follow the real glyph widths, so for dots the left and right edges
      // are taken from the grid; top and bottom are kept.
      if (grid.present) r = {grid.x_at(text, selected.start), r.y0, grid.x_at(text, selected.end), r.y1};
      scene.fill(types::Fill::NonZero, transform, types::Color::rgba8(180, 213, 255), std::nullopt, r);
    }
    if (cx.painter.document.caret_visible && input.editor.show_cursor()) {
      if (const std::optional<pelvar::Rect> caret = input.editor.cursor_geometry(1.5f)) {
        geom::Rect r{caret->x0, caret->y0, caret->x1, caret->y1};
        if (grid.present) {
          const double x = grid.x_at(text, input.editor.selection().focus.index.value);
          r = {x, r.y0, x + r.width(), r.y1};
        }
        const ::cressa::Value& caret_value = cx.style->get(::cressa::PropertyId::CaretColor);
        const ::cressa::Color* caret_color = std::get_if<::cressa::Color>(&caret_value);
        // A caret-color value that holds no colour falls back to the text colour.
        const ::cressa::Color color = caret_color != nullptr ? caret_color->resolve(cx.style->color()) : cx.style->color();
        scene.fill(types::Fill::NonZero, transform, as_srgb_color(color), std::nullopt, r);
      }
    }
  }
  const types::Color color = as_srgb_color(cx.style->color());
  // The caret is already drawn by now, so a focused empty field can still show it along with the
  // placeholder, which uses half the alpha of the text colour.
  if (text.empty()) {
    if (input.placeholder_editor) {
      if (const pelvar::Layout* placeholder = input.placeholder_editor->try_layout()) {
        text::paint_text_layout(scene, *placeholder, transform, color.with_alpha(color.a * 0.5f));
      }
    }
    return;
  }
  if (password && grid.present) {
    std::size_t i = 0;
    for (const char c : text) {
      if (!is_char_start(static_cast<unsigned char>(c))) continue;
      // A dot sits midway between two grid boundaries, so the caret falls between dots. At font
      // size 16 the first centre is 4.4 right of the origin and 4.8 above the baseline.
      const geom::Point center{grid.origin_x + grid.advance * (i + 0.5), grid.baseline - 0.3 * grid.font_size};
      scene.fill(types::Fill::NonZero, transform, color, std::nullopt, geom::Circle{center, 0.16 * grid.font_size});
      ++i;
    }
    return;
  }
  text::paint_text_layout(scene, layout, transform, color);
}

}  // namespace brastel_paint::render
