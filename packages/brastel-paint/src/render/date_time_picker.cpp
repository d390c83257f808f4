// The pop-up of an open date or time picker, drawn over the whole document below its focused input:
// a dark panel with its drop shadow, the month title with previous and next buttons, the weekday
// headings and the day cells, the hour and minute steppers with their values, and "Done".

#include <optional>
#include <span>

#include "brastel_dom/datetime_input/datetime_input.h"
#include "brastel_paint/render/render.h"
#include "brastel_paint/text/text.h"

namespace brastel_paint::render {

namespace {

using brastel_dom::datetime_input::DateTimePickerData;
using brastel_dom::datetime_input::DateTimePickerGeometry;
using brastel_dom::datetime_input::DateTimePickerLabel;
using brastel_dom::datetime_input::PickerMode;
using brastel_dom::datetime_input::PickerRect;
namespace special = brastel_dom::node::special;

constexpr types::Color shadow_fill = types::Color::rgba8(0, 0, 0, 70);
constexpr types::Color panel_fill = types::Color::rgba8(32, 28, 40);
constexpr types::Color panel_stroke = types::Color::rgba8(124, 111, 145, 210);
constexpr types::Color button_fill = types::Color::rgba8(59, 52, 72);
constexpr types::Color button_stroke = types::Color::rgba8(151, 135, 174, 210);
constexpr types::Color value_fill = types::Color::rgba8(22, 19, 29);
constexpr types::Color selected_fill = types::Color::rgba8(202, 95, 166);
// The red, green and blue of button_stroke at a fainter alpha of about 67.2 out of 255. That falls
// between two 8-bit steps, so the colour is given as floats.
constexpr types::Color day_stroke{151 / 255.0f, 135 / 255.0f, 174 / 255.0f, 0.2635294f};
constexpr types::Color text_color = types::Color::rgba8(245, 240, 249);
constexpr types::Color muted_text = types::Color::rgba8(187, 174, 207);
constexpr types::Color white = types::Color::rgba8(255, 255, 255);

// Where the labels sit in the picker's fixed list.
constexpr std::size_t title_label = 0;
constexpr std::size_t previous_label = 1;
constexpr std::size_t next_label = 2;
// Weekday headings run from 3 up to the first day at 10, which leaves room for seven. Day labels
// run from 10 up to the stepper labels at 52, which leaves room for 42 cells. A change of grid
// size moves the later indices with it.
constexpr std::size_t first_weekday_label = 3;
constexpr std::size_t first_day_label = 10;
constexpr std::size_t hour_down_label = 52;
constexpr std::size_t hour_up_label = 53;
constexpr std::size_t minute_down_label = 54;
constexpr std::size_t minute_up_label = 55;
constexpr std::size_t hour_value_label = 56;
constexpr std::size_t minute_value_label = 57;
constexpr std::size_t done_label = 58;

geom::Rect css_rect(const PickerRect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// Paints one picker and keeps nothing but references, so the scene, painter and picker must
// outlive it. Shapes are turned into device pixels before they reach the scene, which is why they
// go in with the identity transform and stroke widths are scaled by hand.
class PickerPainter {
 public:
  PickerPainter(Scene& scene, const BrastelDomPainter& painter, const DateTimePickerData& picker)
      : scene_(scene), painter_(painter), picker_(picker) {}

  // Later calls cover earlier ones, so the panel must come before its controls. In time mode the
  // title, weekdays and days are skipped here; a button or value box whose rectangle is an empty
  // optional is dropped by the helpers.
  void paint(const DateTimePickerGeometry& g) {
    const bool calendar = picker_.mode() != PickerMode::Time;
    const geom::Rect panel = css_rect(g.popup);
    // The shadow is the panel's shape moved 8 CSS pixels down, which is 16 device pixels at scale
    // 2. The panel painted next hides the part they share.
    fill(rounded_rect(panel.translated({0, 8}), 10, scale()), shadow_fill);
    box(panel, 10, panel_fill, panel_stroke, 1);
    if (calendar) label(title_label, g.title, text_color);
    button(g.prev_month, previous_label);
    button(g.next_month, next_label);
    if (calendar) {
      for (std::size_t c = 0; c < g.weekdays.size(); ++c) label(first_weekday_label + c, g.weekdays[c], muted_text);
      for (std::size_t i = 0; i < g.days.size(); ++i) day(g.days[i], i);
    }
    button(g.hour_down, hour_down_label);
    value_box(g.hour_value, hour_value_label);
    button(g.hour_up, hour_up_label);
    button(g.minute_down, minute_down_label);
    value_box(g.minute_value, minute_value_label);
    button(g.minute_up, minute_up_label);
    button(g.done, done_label);
  }

 private:
  [[nodiscard]] double scale() const { return painter_.scale; }

  void fill(const geom::RoundedRect& shape, const types::Color& color) {
    scene_.fill(types::Fill::NonZero, geom::Affine::identity(), color, std::nullopt, shape);
  }

  // A rounded rectangle, filled when `fill_color` is given, then outlined.
  void box(const geom::Rect& rect, double radius, std::optional<types::Color> fill_color, const types::Color& stroke_color,
           double stroke_width) {
    const geom::RoundedRect shape = rounded_rect(rect, radius, scale());
    if (fill_color) fill(shape, *fill_color);
    scene_.stroke(plain_stroke(stroke_width * scale()), geom::Affine::identity(), stroke_color, std::nullopt, shape);
  }

  void button(const std::optional<PickerRect>& rect, std::size_t index) {
    // The dereferenced value matches the PickerRect overload exactly, so this does not call itself
    // again.
    if (rect) button(*rect, index);
  }
  void button(const PickerRect& rect, std::size_t index) {
    box(css_rect(rect), 6, button_fill, button_stroke, 1);
    label(index, rect, text_color);
  }

  void value_box(const std::optional<PickerRect>& rect, std::size_t index) {
    if (!rect) return;
    box(css_rect(*rect), 6, value_fill, panel_stroke, 1);
    label(index, *rect, muted_text);
  }

  // A cell of the shown month: the selected day filled, the others outlined faintly.
  void day(const PickerRect& rect, std::size_t cell) {
    const std::optional<std::uint8_t> number = picker_.calendar_day_at(cell);
    // A cell without a number gets neither an outline nor a label.
    if (!number) return;
    // has_value is tested before the date is read. Year and month are compared too, so with 14
    // March selected and April shown, the cell for 14 is merely outlined.
    const bool selected = picker_.has_value() && picker_.selected_date().year == picker_.shown_year() &&
                          picker_.selected_date().month == picker_.shown_month() &&
                          picker_.selected_date().day == *number;
    if (selected) {
      fill(rounded_rect(css_rect(rect), 7, scale()), selected_fill);
    } else {
      scene_.stroke(plain_stroke(0.75 * scale()), geom::Affine::identity(), day_stroke, std::nullopt,
                    rounded_rect(css_rect(rect), 7, scale()));
    }
    label(first_day_label + cell, rect, selected ? white : text_color);
  }

  // A label centred in its rectangle, as the document last laid it out; an empty one, or one not
  // laid out since it changed (the document was not resolved since), draws nothing.
  void label(std::size_t index, const PickerRect& rect, const types::Color& color) {
    const DateTimePickerLabel& label = picker_.labels()[index];
    if (label.text().empty()) return;
    const pelvar::Layout* layout = label.current_layout();
    if (layout == nullptr) return;
    // Layout sizes are divided back to CSS pixels for centring; a layout scale of zero counts as
    // 1. A rectangle from 10 to 50 and a layout 48 wide at scale 2 give a text width of 24, a left
    // gap of 8 and x = 18, or 36 device pixels when the painter's scale is also 2.
    const double layout_scale = layout->scale() > 0 ? layout->scale() : 1.0;
    const double s = scale();
    const double x = (rect.x0 + ((rect.x1 - rect.x0) - layout->width() / layout_scale) * 0.5) * s;
    const double y = (rect.y0 + ((rect.y1 - rect.y0) - layout->height() / layout_scale) * 0.5) * s;
    text::paint_text_layout(scene_, *layout, geom::Affine::translate({x, y}), color);
  }

  Scene& scene_;
  const BrastelDomPainter& painter_;
  const DateTimePickerData& picker_;
};

}  // namespace

// Scans the node store instead of walking the tree, because the pop-up must lie above the finished
// document and outside the clip and opacity layers of its input. paint calls it once the tree has
// been drawn.
void BrastelDomPainter::paint_date_time_pickers(Scene& scene) {
  const brastel_dom::node::NodeStore& nodes = *document.nodes;
  for (std::size_t i = 0; i < nodes.slot_count(); ++i) {
    const Node* node = nodes.get(NodeId{i});
    if (node == nullptr || (node->element_state & brastel_dom::node::element_state::focus) == 0) continue;
    // element_data is read below without a null test, so other kinds of node must leave here.
    if (node->kind() != brastel_dom::node::NodeKind::Element && node->kind() != brastel_dom::node::NodeKind::AnonymousBlock) {
      continue;
    }
    const auto* input = node->element_data()->special_as<special::TextInput>();
    if (input == nullptr || !input->data->date_time_picker || !input->data->date_time_picker->is_open()) continue;
    const DateTimePickerData& picker = *input->data->date_time_picker;
    const auto [ax, ay] = node->absolute_position(0.0f, 0.0f);
    const brastel_dom::layout::Layout& layout = node->final_layout();
    // The input's place in the document is shifted by the painter's origin and the viewport
    // scroll, as paint does for the root, so the pop-up follows its input when the page scrolls.
    // The values remain CSS pixels; PickerPainter applies the scale.
    const auto geometry = DateTimePickerGeometry::for_input(
        picker.mode(), static_cast<float>(ax + x - document.viewport_scroll.first),
        static_cast<float>(ay + y - document.viewport_scroll.second), layout.size.width, layout.size.height);
    PickerPainter(scene, *this, picker).paint(geometry);
  }
}

}  // namespace brastel_paint::render
