/*
 * Builds the state that text fields and range inputs keep in their element's special data. For a
 * text field, the editor is made on the first call and kept after that, while its scale, style,
 * layout, picker and placeholder are brought up to date on each call. The placeholder is a second
 * editor cloned from the first, so the main editor has to be set up before it. A range input gets
 * one number, worked out from its attributes once.
 */
#include "brastel_dom/layout/form_controls.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include "brastel_dom/cressa_to_pelvar/style.h"
#include "brastel_dom/document/document.h"
#include "brastel_dom/util/atoms.h"
#include "kestrin_common/fatal.h"

namespace brastel_dom::layout::construct {

namespace {

const kestrin_common::Atom min_attr{"min"};
const kestrin_common::Atom max_attr{"max"};

// A number attribute parsed whole as a 64-bit float (NaN and infinities included); none otherwise.
std::optional<double> parse_number(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // Parsing stops at the first character that does not fit, so "12px" yields 12 with `end` short
  // of the text, and the result is none.
  if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// The editor's default style: every property of the text style except its decorations.
void apply_text_style(pelvar::TextStyle& target, const pelvar::TextStyle& style) {
  // The assignment below overwrites the whole target, so both flags are saved first and put back
  // afterwards.
  const bool underline = target.has_underline;
  const bool strikethrough = target.has_strikethrough;
  target = style;
  target.has_underline = underline;
  target.has_strikethrough = strikethrough;
}

// A textarea's default value: the text of its Text children, in order (not of deeper descendants).
std::string child_text_content(const document::BaseDocument& doc, const node::Node& node) {
  std::string text;
  for (const brastel_traits::NodeId child : node.children) {
    if (const std::string* data = doc.node(child).data.text()) text += *data;
  }
  return text;
}

// The picker a date or time input type gets.
std::optional<datetime_input::PickerMode> picker_mode_for_type(std::optional<std::string_view> type) {
  // The match is exact, and a missing attribute equals none of these strings, so it gets no
  // picker.
  if (type == "date") return datetime_input::PickerMode::Date;
  if (type == "time") return datetime_input::PickerMode::Time;
  if (type == "datetime-local") return datetime_input::PickerMode::DateTime;
  return std::nullopt;
}

}  // namespace

// Safe to call again for the same node, which must be an element. Without computed styles the
// editor takes the default style for the node.
void create_text_editor(document::BaseDocument& doc, brastel_traits::NodeId id, bool is_multiline) {
  node::Node& node = doc.node(id);
  const cressa::ComputedStyle computed = node.primary_styles();
  const pelvar::TextStyle style =
      computed ? cressa_to_pelvar::style(id, *computed) : cressa_to_pelvar::default_style(id);
  node::ElementData* element = node.data.downcast_element();
  if (element == nullptr) kestrin_common::fatal("text editor for a node that is not an element");
  std::optional<std::string_view> placeholder = element->attr(atoms::placeholder);
  if (placeholder && placeholder->empty()) placeholder.reset();

  // Only a new editor takes its text from the children or the value attribute; a later call leaves
  // the text of an existing one as it is.
  if (!element->special_as<node::special::TextInput>()) {
    node::special::TextInput input{node::TextInputData(is_multiline)};
    input.data->editor.set_text(input.data->accepted_text(is_multiline ? child_text_content(doc, node)
                                                                        : std::string(element->attr(atoms::value).value_or(""))));
    input.data->editor.mark_layout_dirty();
    element->special_data = std::move(input);
  }
  node::TextInputData& data = *element->special_as<node::special::TextInput>()->data;
  text::PlainEditor& editor = data.editor;
  editor.set_scale(doc.viewport.device_pixel_ratio());
  editor.set_width(std::nullopt);
  if (!(editor.styles() == style)) apply_text_style(editor.edit_styles(), style);
  {
    // Layout uses the shared font context, so its mutex is held, and the block releases it before
    // the placeholder's layout locks it again.
    const std::scoped_lock lock(doc.font_ctx->mutex);
    if (editor.is_layout_dirty()) editor.refresh_layout(doc.font_ctx->context, doc.layout_ctx);
    data.configure_date_time_picker(picker_mode_for_type(element->attr(atoms::type)));
  }
  // An absent or empty placeholder also drops the one an earlier call built.
  if (!placeholder) {
    data.placeholder_editor.reset();
    return;
  }
  // Cloned after the scale, width and style are set, so the placeholder shares them and only its
  // text differs. It is rebuilt on every call.
  auto clone = std::make_unique<text::PlainEditor>(editor);
  clone->set_text(*placeholder);
  clone->mark_layout_dirty();
  {
    const std::scoped_lock lock(doc.font_ctx->mutex);
    clone->refresh_layout(doc.font_ctx->context, doc.layout_ctx);
  }
  data.placeholder_editor = std::move(clone);
}

// Does nothing when the element already holds a range value, so later attribute changes do not
// reset it here.
void create_range_input(node::NodeStore& nodes, brastel_traits::NodeId id) {
  node::Node& node = nodes.at(id);
  node::ElementData* element = node.data.downcast_element();
  if (element == nullptr) kestrin_common::fatal("range input for a node that is not an element");
  if (element->special_as<node::special::RangeInput>()) return;
  const std::optional<double> min = parse_number(element->attr(min_attr));
  const std::optional<double> max = parse_number(element->attr(max_attr));
  const double lo_bound = min.value_or(0.0);
  const double hi_bound = max.value_or(100.0);
  // A missing or unparsable value starts at the midpoint: min 10 and max 50 give 30.
  double value = parse_number(element->attr(atoms::value)).value_or((lo_bound + hi_bound) / 2.0);
  // Clamp into [lower, upper]; a NaN bound gives way to the other one, a NaN value stays NaN.
  const double lower = std::fmin(lo_bound, hi_bound);
  const double upper = std::fmax(lo_bound, hi_bound);
  // Bounds given in reverse still form a range: min 80 and max 20 give 20 to 80, so a value of 90
  // becomes 80.
  if (!std::isnan(value)) value = std::fmin(std::fmax(value, lower), upper);
  element->special_data = node::special::RangeInput{value};
}

}  // namespace brastel_dom::layout::construct
