/*
 * Gives pointer events their built-in effects: focus, text selection, range dragging, touch
 * panning, activation of links and controls, file choice and form submission. A press records its
 * time, place and click count on the document and may start a drag. Moves read that state to
 * continue the drag or start one, and a release takes the drag mode away again. A release that
 * ends no drag produces the click, whose walk up the ancestors then finds the element to activate.
 * Changes of value are reported through the dispatch callback, and work on text editors holds the
 * font context's lock.
 */
#include "brastel_dom/events/pointer.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include "brastel_dom/debug/debug_log_node.h"
#include "brastel_dom/document/document.h"
#include "brastel_dom/events/focus.h"
#include "brastel_dom/form/form.h"
#include "brastel_dom/util/atoms.h"
#include "kestrin_common/unix_time.h"
#include "kestrin_common/utf8.h"

namespace brastel_dom::events::pointer {

namespace {

namespace ev = brastel_traits::events;
using brastel_traits::events::DomEvent;
using brastel_traits::events::DomEventData;
using brastel_traits::events::DomEventKind;
using document::BaseDocument;
namespace special = node::special;

const kestrin_common::Atom min_attr{"min"};
const kestrin_common::Atom max_attr{"max"};
const kestrin_common::Atom step_attr{"step"};
const kestrin_common::Atom multiple_attr{"multiple"};
const kestrin_common::Atom accept_attr{"accept"};

// Measured on each axis separately. It bounds both how far a repeated press may stray and how far
// a held pointer may move before a drag starts.
constexpr float drag_threshold = 2.0f;

// The whole text has to be a finite number. "2.5" gives 2.5, while "5px", " 5" and "inf" give
// nullopt, so the caller's default applies.
std::optional<double> parse_finite(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc{} || end != text->data() + text->size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool is_input_of_type(const node::ElementData& element, std::string_view type) {
  return element.name.local == atoms::input && element.attr(atoms::type) == type;
}

// A point relative to a text input's border box in its editor's device pixels: the content box's
// origin, and for a single-line input the vertical centring of its text, taken off.
std::pair<float, float> editor_point(const node::Node& node, node::TextInputData& input, const BaseDocument& doc,
                                     float local_x, float local_y) {
  // Layout positions are in unscaled units and the editor works in device pixels, so the origin is
  // taken off first and the scale applied last. At a ratio of 2 with a text origin of 4, a local x
  // of 24 becomes (24 - 4) * 2 = 40.
  const float scale = doc.viewport.device_pixel_ratio();
  const layout::Point origin = node.text_origin();
  const float x0 = origin.x;
  float y0 = origin.y;
  // Centring depends on the height of the laid-out text, so without a layout the offset is left
  // out. Callers refresh a dirty layout before they ask for the point.
  if (!input.is_multiline && input.editor.try_layout() != nullptr) {
    y0 += static_cast<float>(node.text_input_v_centering_offset(scale));
  }
  return {(local_x - x0) * scale, (local_y - y0) * scale};
}

std::string file_name_of(std::string_view path) {
  // "/home/a.txt" gives "a.txt", and a path without a slash is kept whole. Bytes that are not
  // UTF-8 are replaced, since the name is shown as text.
  const std::size_t slash = path.find_last_of('/');
  return kestrin_common::utf8_lossy(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The button label of a file input: the text node inside its second child (the content the
// mutator builds for file inputs). A file input without that content keeps its value only.
void set_file_label(BaseDocument& doc, NodeId input, const std::vector<brastel_traits::shell::FileDialogFile>& files) {
  // One file shows its name; three show "3 Files Selected".
  const std::string label = files.size() == 1 ? file_name_of(files.front().path)
                                              : std::to_string(files.size()) + " Files Selected";
  const node::Node& node = doc.node(input);
  if (node.children.size() < 2) return;
  const node::Node* second = doc.get_node(node.children[1]);
  if (second == nullptr || second->children.empty()) return;
  node::Node* text = doc.get_node(second->children.front());
  if (text == nullptr || text->data.text() == nullptr) return;
  *text->data.text() = label;
  // The damage goes to the text's parent, and the ancestors are marked so that the change is found
  // from the root.
  if (text->parent) doc.node(*text->parent).add_damage(node::damage::all);
  text->mark_ancestors_dirty();
}

// Chosen files become the input's value, special data and label.
void apply_chosen_files(BaseDocument& doc, NodeId id, std::vector<brastel_traits::shell::FileDialogFile> files,
                        const Dispatch& dispatch) {
  // `files` must not be empty and `id` must name an element; both callers test this first.
  node::ElementData* element = doc.node(id).data.downcast_element();
  // With several files the value attribute holds the first path only; the special data and the
  // event carry the full list.
  const std::string value = kestrin_common::utf8_lossy(files.front().path);
  element->attrs.set(node::QualName::plain("value"), value);
  special::FileInput chosen;
  for (const auto& file : files) chosen.paths.push_back(file.path);
  element->special_data = std::move(chosen);
  // The label is built while `files` is still whole, because the dispatch below moves the list
  // away.
  set_file_label(doc, id, files);
  dispatch(input_event(id, value, std::move(files)));
  doc.shell_provider->request_redraw();
}

// Opens the host's file dialog for the input, with a filter taken from its "accept" attribute.
// Neither `element` nor a pointer to the node may be used after the dialog returns, as the node
// can be gone by then.
void choose_files(BaseDocument& doc, NodeId id, const node::ElementData& element, const Dispatch& dispatch) {
  const bool multiple = element.has_attr(multiple_attr);
  std::optional<brastel_traits::shell::FileDialogFilter> filter;
  if (const auto accept = element.attr(accept_attr)) {
    brastel_traits::shell::FileDialogFilter extensions{"Accepted files", {}};
    std::string_view rest = *accept;
    while (true) {
      const std::size_t comma = rest.find(',');
      std::string_view piece = rest.substr(0, comma);
      while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
      while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
      if (piece.size() > 1 && piece.front() == '.') extensions.extensions.emplace_back(piece.substr(1));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // If no extension was found, the dialog opens without a filter; an empty one could leave
    // nothing to choose.
    if (!extensions.extensions.empty()) filter = std::move(extensions);
  }
  auto files = doc.shell_provider->open_file_dialog(id, multiple, std::move(filter));
  // The dialog ran the window: the input may have gone meanwhile.
  if (files.empty() || doc.get_node(id) == nullptr) return;
  apply_chosen_files(doc, id, std::move(files), dispatch);
}

// Submission from a click on a submit button.
void submit_from(BaseDocument& doc, NodeId control, const Dispatch& dispatch) {
  // A submit button outside a form has no entry here and does nothing.
  const auto owner = doc.form_owners.find(control);
  if (owner == doc.form_owners.end()) return;
  const NodeId form_id = owner->second;
  // The submission does not wait for the "submit" event, which cannot cancel it.
  dispatch(DomEvent(form_id, DomEventData::submit(form::submit_event_entries(doc, form_id, control))));
  doc.submit_form(form_id, control);
}

void reset_from(BaseDocument& doc, NodeId control) {
  if (const auto owner = doc.form_owners.find(control); owner != doc.form_owners.end()) doc.reset_form(owner->second);
}

void focus_on(BaseDocument& doc, NodeId id, const Dispatch& dispatch) {
  focus::generate_focus_events(doc, focus::change::SetTo{id}, dispatch);
}

// The nearest node that is in `chain` (a node and its ancestors) and is `b` or an ancestor of `b`:
// the first of the chain met on the way up from `b`.
std::optional<NodeId> common_inclusive_ancestor(const BaseDocument& doc, const std::vector<NodeId>& chain, NodeId b) {
  // Climbs from `b` and stops at the first node that `chain` also holds. If the press was on a
  // span and the release on a link in the same paragraph, the paragraph is returned. Nullopt means
  // that the two share no node.
  for (std::optional<NodeId> at = b; at;) {
    if (std::find(chain.begin(), chain.end(), *at) != chain.end()) return at;
    const node::Node* node = doc.get_node(*at);
    at = node != nullptr ? node->parent : std::nullopt;
  }
  return std::nullopt;
}

// One pass of the click walk from `target` up. A click that a label forwarded to its control
// stops at the next label: its control's own walk would reach the same label again.
void click_walk(BaseDocument& doc, NodeId target, const BrastelPointerEvent& event, const Dispatch& dispatch,
                bool forwarded_by_label) {
  // Each turn either acts on an element and returns, or goes on to the parent, so the innermost
  // element that can act takes the click. A checkbox inside its own label is toggled once, because
  // the walk ends at the checkbox before it reaches the label.
  for (std::optional<NodeId> at = target; at;) {
    const node::Node* node = doc.get_node(*at);
    if (node == nullptr) return;
    const node::ElementData* element = node->data.downcast_element();
    // Text and other nodes that are not elements cannot be activated and just pass the click on.
    if (element == nullptr) {
      at = node->parent;
      continue;
    }
    // A disabled element stops the walk for its ancestors too, so a disabled button inside a link
    // does not follow the link. A text input stops it because the press has done its work already.
    if (element->has_attr(atoms::disabled) || element->special_as<special::TextInput>()) return;
    const node::Atom& name = element->name.local;
    if (name == atoms::a) {
      if (const auto href = element->attr(atoms::href)) {
        if (auto url = doc.resolve_url(*href)) {
          doc.navigation_provider->navigate_to(
              brastel_traits::navigation::NavigationOptions(std::move(*url), "text/plain", doc.document_id)
                  .set_method(brastel_traits::net::HttpMethod::Get));
        }
        // An anchor with an href ends the walk even when the address does not resolve. One without
        // an href lets the click go on upwards.
        return;
      }
    } else if (name == atoms::label) {
      if (forwarded_by_label) return;
      if (const auto control = doc.label_bound_input_element(*at)) {
        // Activating a label focuses its control first, whatever the control does next (HTML's
        // label activation behaviour; a disabled control takes no focus).
        const node::ElementData* control_element = doc.node(*control).data.downcast_element();
        if (control_element != nullptr && control_element->is_focussable) focus_on(doc, *control, dispatch);
        // The node is looked up again after the focus change instead of being kept across it.
        const node::Node& input = doc.node(*control);
        const auto [x, y] = input.absolute_position(0.0f, 0.0f);
        const auto size = input.final_layout().size;
        // The control gets a made-up event at its own centre, as the real pointer is over the
        // label. A control at x = 100 with a width of 20 gets x = 110. Only the modifiers are
        // taken over from the real click.
        BrastelPointerEvent centre;
        centre.page_x = centre.screen_x = centre.client_x = x + size.width / 2.0f;
        centre.page_y = centre.screen_y = centre.client_y = y + size.height / 2.0f;
        centre.modifiers = event.modifiers;
        click_walk(doc, *control, centre, dispatch, true);
        return;
      }
    } else if (name == atoms::input) {
      const std::optional<std::string_view> type = element->attr(atoms::type);
      // The control has focus before its value changes, as a press would have given it.
      if (type == "checkbox") {
        focus_on(doc, *at, dispatch);
        // The state is fetched anew after the focus change, and a checkbox without it reports
        // "false".
        auto* state = doc.node(*at).data.downcast_element()->special_as<special::CheckboxInput>();
        if (state != nullptr) state->checked = !state->checked;
        dispatch(input_event(*at, state != nullptr && state->checked ? "true" : "false"));
        return;
      }
      if (type == "radio") {
        focus_on(doc, *at, dispatch);
        auto* state = doc.node(*at).data.downcast_element()->special_as<special::CheckboxInput>();
        // A radio that is checked already changes nothing, so it sends no "input".
        if (state != nullptr && state->checked) return;
        if (const auto group = element->attr(atoms::name)) {
          // The document handles the whole group by name, as checking one radio has to uncheck the
          // others.
          doc.toggle_radio(std::string(*group), *at);
        } else if (state != nullptr) {
          state->checked = true;  // a radio without a name is a group of its own
        }
        dispatch(input_event(*at, "true"));
        return;
      }
      if (type == "submit") {
        submit_from(doc, *at, dispatch);
        return;
      }
      if (type == "file") {
        choose_files(doc, *at, *element, dispatch);
        return;
      }
      if (type == "reset") {
        reset_from(doc, *at);
        return;
      }
    } else if (name == atoms::button) {
      // Both tests are needed together with the reset test below: a button that matches none of
      // them has no action here, and the click goes on to its ancestors.
      if (element->is_submit_button() || element->attr(atoms::type) == "submit") {
        submit_from(doc, *at, dispatch);
        return;
      }
      if (element->attr(atoms::type) == "reset") {
        reset_from(doc, *at);
        return;
      }
    }
    at = node->parent;
  }
}

}  // namespace

// --- Range inputs ---

double range_value_from_x(const node::Attributes& attributes, float width, float x) {
  // Maps a position on the track to a value on the grid that starts at `min`. With min 0, max 10,
  // step 3 and a width of 200, x = 150 gives the fraction 0.75 and 7.5, which is 2.5 steps; that
  // rounds to 3 steps, so the value is 9. A missing or unreadable attribute falls back to 0, 100
  // or 1.
  const double min = parse_finite(attributes.get(min_attr)).value_or(0.0);
  const double max = parse_finite(attributes.get(max_attr)).value_or(100.0);
  const double step = parse_finite(attributes.get(step_attr)).value_or(1.0);
  // The clamp keeps a drag beyond either end at that end, and a track without width counts as its
  // start, which avoids a division by zero.
  const float fraction = width > 0.0f ? std::clamp(x / width, 0.0f, 1.0f) : 0.0f;
  double value = min + (max - min) * static_cast<double>(fraction);
  // A step of zero or less has no grid to round to, so the value stays continuous.
  if (step > 0.0) value = min + step * std::round((value - min) / step);
  // std::clamp needs its lower bound first, and markup may give a `min` above `max`, hence the
  // ordering.
  return std::clamp(value, std::min(min, max), std::max(min, max));
}

// Returns true only when the value really changed. `x` is relative to the input's own box.
// Dragging within one step returns false, without an event or a redraw.
bool set_range_value_at_x(BaseDocument& doc, NodeId id, const Dispatch& dispatch, float x) {
  node::Node* node = doc.get_node(id);
  node::ElementData* element = node != nullptr ? node->data.downcast_element() : nullptr;
  if (element == nullptr || !is_input_of_type(*element, "range")) return false;
  const double value = range_value_from_x(element->attrs, node->final_layout().size.width, x);
  auto* range = element->special_as<special::RangeInput>();
  // The comparison is negated so that a NaN difference counts as no change.
  if (range == nullptr || !(std::abs(range->value - value) >= 2.220446049250313e-16)) return false;
  range->value = value;
  node->add_damage(node::damage::all);
  dispatch(input_event(id, format_range_value(value)));
  doc.shell_provider->request_redraw();
  return true;
}

std::string format_range_value(double value) {
  // Fixed notation keeps exponents out of the value, at the price of length: the largest doubles
  // have 309 digits before the point. The buffer leaves room for that, and a failed conversion
  // would give an empty string.
  char buffer[512];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, error == std::errc{} ? end : buffer);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    // A point left bare by the trimming goes too. Zeros are trimmed only when there is a point, so
    // "100" keeps both of its zeros.
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// Takes off the position of the node and of each ancestor and adds their scroll offsets back. With
// page_x = 150, a node at 20 and a parent at 30 that is scrolled by 10, the result is 150 - 20 -
// (30 - 10) = 110.
float local_x_for_node(const BaseDocument& doc, NodeId id, float page_x) {
  for (const node::Node* node = doc.get_node(id); node != nullptr;
       node = node->parent ? doc.get_node(*node->parent) : nullptr) {
    page_x -= node->final_layout().location.x - static_cast<float>(node->scroll_offset().x);
  }
  return page_x;
}

// --- Panning ---

std::pair<double, double> pan_update(PanState& pan, std::uint64_t time_ms, float screen_x, float screen_y) {
  // The step is the distance from the last position, which is then replaced, so successive calls
  // add up to the whole movement. The sample is kept for the fling at the end of the pan.
  const float dx = screen_x - pan.last_x;
  const float dy = screen_y - pan.last_y;
  pan.last_x = screen_x;
  pan.last_y = screen_y;
  pan.samples.push_back({time_ms, dx, dy});
  const auto too_old = [time_ms](const PanSample& sample) { return sample.time_ms + 100 < time_ms; };
  // Old samples are dropped in batches, once more than 50 have gathered. The sample just added has
  // the current time and is never too old, so the list does not run empty here. At time 1000 a
  // sample from 899 goes and one from 900 stays.
  if (pan.samples.size() > 50 && too_old(pan.samples.front())) {
    while (!pan.samples.empty() && too_old(pan.samples.front())) pan.samples.pop_front();
  }
  return {dx, dy};
}

std::optional<Fling> generate_fling(const PanState& pan, std::uint64_t time_ms) {
  // A finger that rested before it was lifted gives no fling. For a release at 1000, a last sample
  // from 901 still counts and one from 900 does not.
  if (pan.samples.empty() || pan.samples.back().time_ms + 99 < time_ms) return std::nullopt;
  std::size_t first = 0;
  while (first < pan.samples.size() && pan.samples[first].time_ms + 100 < time_ms) ++first;
  // The test above guarantees that the search stops at the last sample at the latest, so `first`
  // is a valid index.
  const std::uint64_t elapsed = time_ms - pan.samples[first].time_ms;
  // Samples from the same millisecond as the release give no measurable speed, and the division
  // below would be by zero.
  if (elapsed == 0) return std::nullopt;
  float sx = 0.0f;
  float sy = 0.0f;
  for (std::size_t i = first; i < pan.samples.size(); ++i) {
    sx += pan.samples[i].dx;
    sy += pan.samples[i].dy;
  }
  Fling fling{pan.target, static_cast<double>(time_ms), 0.0, 0.0};
  // A fling follows the main direction of the swipe only.
  if (std::abs(sx) > std::abs(sy)) fling.velocity_x = 2.0 * static_cast<double>(sx / static_cast<float>(elapsed));
  if (std::abs(sy) > std::abs(sx)) fling.velocity_y = 2.0 * static_cast<double>(sy / static_cast<float>(elapsed));
  return fling;
}

namespace {

// Screen coordinates are used because they do not shift when the content scrolls under the finger,
// as page coordinates would.
bool pan_step(BaseDocument& doc, PanState& pan, const BrastelPointerEvent& event, const Dispatch& dispatch) {
  const auto [dx, dy] = pan_update(pan, kestrin_common::unix_ms_now(), event.screen_x, event.screen_y);
  return doc.scroll_by(pan.target, dx, dy, dispatch);
}

// The press inside an open date/time picker of the focused input; true when the press ends there.
bool press_date_time_picker(BaseDocument& doc, float x, float y, const Dispatch& dispatch) {
  // Each result tells the caller whether to go on: false hands the press to ordinary hit testing,
  // true swallows it.
  node::TextInputData* input = doc.focused_text_input();
  if (input == nullptr || !input->date_time_picker || !input->date_time_picker->is_open()) return false;
  const NodeId id = *doc.focus_node_id;
  const node::Node& node = doc.node(id);
  const auto [left, top] = node.absolute_position(0.0f, 0.0f);
  const auto size = node.final_layout().size;
  datetime_input::DateTimePickerData& picker = *input->date_time_picker;
  const auto geometry = datetime_input::DateTimePickerGeometry::for_input(picker.mode(), left, top, size.width, size.height);
  if (!geometry.popup.contains(x, y)) {
    // A press outside closes the popup and is still handled as a normal press, so one click can
    // close the picker and focus something else.
    picker.set_open(false);
    doc.shell_provider->request_redraw();
    return false;
  }
  const auto action = geometry.action_at(x, y);
  // Gaps between the popup's controls swallow the press, so it cannot reach what lies beneath.
  if (!action) return true;
  std::optional<std::string> value;
  {
    const std::scoped_lock lock(doc.font_ctx->mutex);
    value = picker.apply_action(*action);
    // Choosing the value the input holds already changes nothing and sends no "input".
    if (value && *value == input->editor.text()) value.reset();
    // GCC 12 wrongly warns that the optional's value may be used uninitialized: it is read only once the
    // optional is known to hold one.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    if (value) input->set_text(doc.font_ctx->context, doc.layout_ctx, *value);
#pragma GCC diagnostic pop
  }
  // Sent after the lock is released. An action that yields no new value sends nothing, but the
  // popup is redrawn below all the same.
  if (value) dispatch(input_event(id, *value));
  doc.node(id).add_damage(node::damage::all);
  doc.shell_provider->request_redraw();
  return true;
}

void press_text_input(BaseDocument& doc, NodeId id, node::TextInputData& input, const node::HitResult& hit,
                      Modifiers modifiers) {
  // The document's selection and an input's selection are separate; starting in the input drops
  // the other one.
  doc.text_selection.clear();
  if (input.date_time_picker) {
    input.date_time_picker->set_open(true);
    doc.shell_provider->request_redraw();
  }
  {
    const std::scoped_lock lock(doc.font_ctx->mutex);
    text::FontContext& fonts = doc.font_ctx->context;
    // The centring offset needs the text's current layout.
    if (input.editor.is_layout_dirty()) input.editor.refresh_layout(fonts, doc.layout_ctx);
    const auto [ex, ey] = editor_point(doc.node(id), input, doc, hit.x, hit.y);
    auto driver = input.editor.driver(fonts, doc.layout_ctx);
    // One press places the caret, or extends the selection with Shift; two select a word and three
    // or more a line. Shift has no effect from the second press on.
    if (doc.click_count == 1 && modifiers.contains(Modifiers::Shift)) {
      driver.extend_selection_to_point(ex, ey);
    } else if (doc.click_count == 1) {
      driver.move_to_point(ex, ey);
    } else if (doc.click_count == 2) {
      driver.select_word_at_point(ex, ey);
    } else {
      driver.select_hard_line_at_point(ex, ey);
    }
  }
  doc.node(id).add_damage(node::damage::all);
  if (doc.ensure_text_input_caret_visible(id)) doc.shell_provider->request_redraw();
  doc.shell_provider->request_redraw();
}

void start_document_selection(BaseDocument& doc, float x, float y) {
  const auto position = doc.find_text_position(x, y);
  if (!position) {
    doc.text_selection.clear();
    return;
  }
  // Anchor and focus begin at the same point, so the selection is empty until a move extends it.
  // Text in an anonymous block is recorded by the node and block index that the document reports
  // for it.
  document::SelectionEndpoint endpoint{position->first, std::nullopt, position->second};
  if (const auto location = doc.anonymous_block_location(position->first); location && location->second) {
    endpoint.node = location->first;
    endpoint.anonymous_block_index = location->second;
  }
  doc.text_selection.anchor = endpoint;
  doc.text_selection.focus = endpoint;
  doc.shell_provider->request_redraw();
}

}  // namespace

// --- Press, move, release, click ---

void handle_pointerdown(BaseDocument& doc, float x, float y, Modifiers modifiers, const Dispatch& dispatch) {
  // Records the press, then lets the open picker, the pressed node and finally the focus take
  // their turn. The repeat test has to come before the stored time and position are overwritten,
  // as it compares against them.
  const auto now = std::chrono::steady_clock::now();
  const bool repeats = doc.last_mousedown_time && now - *doc.last_mousedown_time < std::chrono::milliseconds(500) &&
                       std::abs(x - doc.last_mousedown_position.first) <= drag_threshold &&
                       std::abs(y - doc.last_mousedown_position.second) <= drag_threshold;
  // The count grows with each press that is quick and close enough: presses at 0, 300 and 600 ms
  // count 1, 2 and 3, because each is measured from the one before it.
  doc.click_count = repeats ? static_cast<std::uint16_t>(doc.click_count + 1) : std::uint16_t{1};
  doc.last_mousedown_time = now;
  doc.last_mousedown_position = {x, y};
  // A new press ends whatever drag was left over and stops a running fling, so the content halts
  // under the finger.
  doc.drag_mode = drag::None{};
  doc.scroll_animation.value = std::monostate{};

  if (press_date_time_picker(doc, x, y, dispatch)) return;

  const std::optional<node::HitResult> hit = doc.hit(x, y);
  if (!hit) {
    doc.text_selection.clear();
    return;
  }
  const NodeId id = hit->node_id;
  node::Node& node = doc.node(id);
  node::ElementData* element = node.data.downcast_element();
  if (element != nullptr && !element->has_attr(atoms::disabled)) {
    if (is_input_of_type(*element, "range")) {
      doc.text_selection.clear();
      // The drag starts with the press and needs no movement, so the value follows the pointer
      // from the first move on.
      doc.drag_mode = drag::RangeDragging{id};
      set_range_value_at_x(doc, id, dispatch, hit->x);
    } else if (auto* input = element->special_as<special::TextInput>()) {
      press_text_input(doc, id, *input->data, *hit, modifiers);
    } else {
      // Plain content starts a document selection. A disabled element starts none, though the
      // search for a focus below still begins at it.
      start_document_selection(doc, x, y);
    }
  } else if (element == nullptr) {
    start_document_selection(doc, x, y);
  }

  // Focus goes to the nearest focusable element at or above the pressed node.
  for (std::optional<NodeId> up = id; up;) {
    const node::Node* candidate = doc.get_node(*up);
    if (candidate == nullptr) break;
    if (const node::ElementData* data = candidate->data.downcast_element(); data && data->is_focussable) {
      focus_on(doc, *up, dispatch);
      return;
    }
    up = candidate->parent;
  }
  // Reached when nothing from the pressed node up can take focus: pressing on plain content blurs
  // the focused control.
  focus::generate_focus_events(doc, focus::change::Clear{}, dispatch);
}

// Returns whether the move changed anything. A drag in progress takes the move first; otherwise a
// held button may start one, and what is left extends a text selection.
bool handle_pointermove(BaseDocument& doc, NodeId target, const BrastelPointerEvent& event, const Dispatch& dispatch) {
  const bool changed = doc.set_hover_to(event.page_x, event.page_y);
  const bool button_held = event.buttons != 0;
  const bool dragging = !std::holds_alternative<drag::None>(doc.drag_mode);
  if (!button_held || dragging) {
    if (auto* pan = std::get_if<drag::Panning>(&doc.drag_mode)) return pan_step(doc, pan->state, event, dispatch);
    if (const auto* range = std::get_if<drag::RangeDragging>(&doc.drag_mode)) {
      const NodeId node = range->node;
      // The pointer may have left the input during the drag, so its position is worked out from
      // the page coordinate and not taken from a hit test.
      return set_range_value_at_x(doc, node, dispatch, local_x_for_node(doc, node, event.page_x)) || changed;
    }
  } else if (std::abs(event.page_x - doc.last_mousedown_position.first) > drag_threshold ||
             std::abs(event.page_y - doc.last_mousedown_position.second) > drag_threshold) {
    if (event.id.kind == ev::BrastelPointerId::Kind::Finger) {
      PanState pan;
      pan.target = target;
      // Panning begins at the current position, so the first step is zero and the content does not
      // jump by the distance already moved.
      pan.last_x = event.screen_x;
      pan.last_y = event.screen_y;
      doc.drag_mode = drag::Panning{std::move(pan)};
      // Works on the state inside the document, since the local one has been moved away and later
      // moves continue from the stored one.
      return pan_step(doc, std::get<drag::Panning>(doc.drag_mode).state, event, dispatch);
    }
    doc.drag_mode = drag::Selecting{};
  }

  const std::optional<node::HitResult> hit = doc.hit(event.page_x, event.page_y);
  if (!hit) return changed;
  if (changed) dispatch(DomEvent(hit->node_id, DomEventData::pointer(DomEventKind::MouseEnter, event)));
  if (hit->node_id != target) return changed;
  node::Node* node = doc.get_node(target);
  if (node == nullptr) return changed;
  node::ElementData* element = node->data.downcast_element();
  if (element == nullptr) {
    if (!button_held) return changed;
    return doc.extend_text_selection_to_point(event.page_x, event.page_y) || changed;
  }
  if (element->has_attr(atoms::disabled)) return changed;
  if (auto* input = element->special_as<special::TextInput>()) {
    // Without a button held, moving over an input leaves its selection alone.
    if (!button_held) return changed;
    {
      const std::scoped_lock lock(doc.font_ctx->mutex);
      if (input->data->editor.is_layout_dirty()) input->data->editor.refresh_layout(doc.font_ctx->context, doc.layout_ctx);
      const auto [ex, ey] = editor_point(*node, *input->data, doc, hit->x, hit->y);
      input->data->editor.driver(doc.font_ctx->context, doc.layout_ctx).extend_selection_to_point(ex, ey);
    }
    node->add_damage(node::damage::all);
    if (doc.ensure_text_input_caret_visible(target)) doc.shell_provider->request_redraw();
    return true;
  }
  // Only a mouse selects here; for other pointers a change of hover is all that counts.
  if (button_held && event.id.kind == ev::BrastelPointerId::Kind::Mouse) {
    if (!(doc.extend_text_selection_to_point(event.page_x, event.page_y) || changed)) return false;
  } else if (!changed) {
    return false;
  }
  if (doc.ensure_text_input_caret_visible(target)) doc.shell_provider->request_redraw();
  return true;
}

void handle_pointerup(BaseDocument& doc, NodeId target, const BrastelPointerEvent& event, const Dispatch& dispatch) {
  // The hover-highlight debug aid: a release describes what it landed on, once, and does nothing else.
  if (doc.debug_flags.highlight_hover) {
    NodeId described = target;
    if (const auto parent = doc.node(target).layout_parent; event.button == 2 && parent) described = *parent;
    debug::debug_log_node(doc, described);
    doc.debug_flags.highlight_hover = false;
    return;
  }
  // Takes the mode out and resets it in one step, so every return below leaves the document
  // without a drag.
  const DragMode mode = std::exchange(doc.drag_mode, drag::None{});
  if (const auto* pan = std::get_if<drag::Panning>(&mode)) {
    if (const auto fling = generate_fling(pan->state, kestrin_common::unix_ms_now())) {
      doc.scroll_animation.value = document::ScrollAnimationState::Fling{fling->target, fling->start_ms,
                                                                         fling->velocity_x, fling->velocity_y};
      doc.shell_provider->request_redraw();
    }
    return;
  }
  // Releasing after a selection or a range drag is not a click. A press that stayed within the
  // threshold on plain content still has no drag mode and goes on.
  if (!std::holds_alternative<drag::None>(mode)) return;
  if (event.button == 0) {
    // A click goes to the nearest common inclusive ancestor of the pressed node and this one (UI
    // Events, the click event); when the pressed node has left the document, of its nearest
    // ancestor at the press that is still there.
    std::optional<NodeId> clicked = target;
    // With no recorded press chain the click goes to the released node. If the two nodes share no
    // ancestor, no click is sent.
    if (!doc.mousedown_chain.empty()) clicked = common_inclusive_ancestor(doc, doc.mousedown_chain, target);
    if (clicked) dispatch(DomEvent(*clicked, DomEventData::pointer(DomEventKind::Click, event)));
  } else if (event.button == 2) {
    dispatch(DomEvent(target, DomEventData::pointer(DomEventKind::ContextMenu, event)));
  }
}

void handle_click(BaseDocument& doc, NodeId target, const BrastelPointerEvent& event, const Dispatch& dispatch) {
  click_walk(doc, target, event, dispatch, false);
  // The count comes from the latest press, so the second click of a series sends the double click
  // and a third sends none. The click's own action has run by then.
  if (doc.click_count == 2) dispatch(DomEvent(target, DomEventData::pointer(DomEventKind::DoubleClick, event)));
}

void apply_file_drop(BaseDocument& doc, NodeId id, std::vector<brastel_traits::shell::FileDialogFile> files,
                     const Dispatch& dispatch) {
  // Dropped files take the same path as chosen ones. The tests here establish what that path
  // relies on: at least one file, and an element that still exists.
  if (files.empty()) return;
  const node::Node* node = doc.get_node(id);
  const node::ElementData* element = node != nullptr ? node->data.downcast_element() : nullptr;
  if (element == nullptr || element->attr(atoms::type) != "file") return;
  apply_chosen_files(doc, id, std::move(files), dispatch);
}

}  // namespace brastel_dom::events::pointer
