/*
 * Keeps a text control's editor, its undo and redo histories and its date picker in step.
 * record_undo_state takes the state from before an edit, and undo and redo then carry states
 * between the two stacks through step_history. Text set from outside is filtered by accepted_text
 * and, where it differs, drops both histories and the pre-composition state. The font and layout
 * contexts that laying out text needs are passed through from the caller and not kept.
 */
#include "brastel_dom/node/text_input.h"

namespace brastel_dom::node {

TextInputData::TextInputData(bool multiline) : editor(16.0f), is_multiline(multiline) {}

std::string TextInputData::accepted_text(std::string_view text) const {
  if (is_multiline) return std::string(text);
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n') kept.push_back(c);
  }
  return kept;
}

TextEditSnapshot TextInputData::snapshot_of(const text::PlainEditor& editor) {
  const auto& selection = editor.selection();
  return TextEditSnapshot{editor.text(), selection.anchor.index.value, selection.focus.index.value};
}

void TextInputData::push_bounded(std::vector<TextEditSnapshot>& stack, TextEditSnapshot snapshot) {
  // Makes room for the one state to come: at 100 states 1 goes from the front, leaving 99, and the
  // push brings the stack back to 100.
  if (stack.size() >= history_limit) stack.erase(stack.begin(), stack.begin() + std::ptrdiff_t(stack.size() - history_limit + 1));
  stack.push_back(std::move(snapshot));
}

bool TextInputData::record_undo_state(TextEditSnapshot before) {
  if (before.text == editor.text()) return false;
  push_bounded(undo_stack, std::move(before));
  // A new edit departs from the undone states, so redo must not return to them.
  redo_stack.clear();
  composition_snapshot.reset();
  return true;
}

bool TextInputData::step_history(std::vector<TextEditSnapshot>& from, std::vector<TextEditSnapshot>& to,
                                 text::FontContext& fonts, text::LayoutContext& layouts) {
  if (from.empty()) return false;
  TextEditSnapshot target = std::move(from.back());
  from.pop_back();
  // The present state is read before the editor is overwritten, and is what the opposite step
  // returns to. With "ab" on top of the undo stack and "abc" in the editor, undo moves "abc" to
  // the redo stack and restores "ab".
  push_bounded(to, snapshot());
  composition_snapshot.reset();
  restore_edit_snapshot(editor, target, fonts, layouts);
  return true;
}

bool TextInputData::undo(text::FontContext& fonts, text::LayoutContext& layouts) {
  return step_history(undo_stack, redo_stack, fonts, layouts);
}

bool TextInputData::redo(text::FontContext& fonts, text::LayoutContext& layouts) {
  return step_history(redo_stack, undo_stack, fonts, layouts);
}

void TextInputData::restore_edit_snapshot(text::PlainEditor& editor, const TextEditSnapshot& snapshot,
                                          text::FontContext& fonts, text::LayoutContext& layouts) {
  editor.set_text(snapshot.text);  // also ends any composition and marks the layout dirty
  // The snapshot's offsets belong to the new text, so it is set and laid out before they are
  // selected.
  editor.refresh_layout(fonts, layouts);
  editor.driver(fonts, layouts).select_byte_range(snapshot.anchor, snapshot.focus);
}

void TextInputData::set_text(text::FontContext& fonts, text::LayoutContext& layouts, std::string_view value) {
  const std::string accepted = accepted_text(value);
  const std::string_view new_text = accepted;
  const std::string_view current = editor.text();
  bool same = false;
  // With "abXYcd" in the editor and XY composed at bytes 2 to 4, "abcd" counts as the same: 4 + 2
  // is 6 and both ends match. The length test comes first and keeps the composition's start within
  // the new text for substr.
  if (const auto composing = editor.raw_compose()) {
    // The composed part is the input method's, not the value's.
    same = new_text.size() + composing->length() == current.size() &&
           new_text.substr(0, composing->start) == current.substr(0, composing->start) &&
           new_text.substr(composing->start) == current.substr(composing->end);
  } else {
    same = new_text == current;
  }
  if (!same) {
    editor.set_text(new_text);
    editor.refresh_layout(fonts, layouts);
    editor.driver(fonts, layouts).move(pelvar::Motion::TextEnd, false);
    undo_stack.clear();
    redo_stack.clear();
    composition_snapshot.reset();
  }
  sync_date_time_picker();
}

void TextInputData::sync_date_time_picker() {
  // Text still being composed is left out, so the picker follows only what has been committed.
  if (date_time_picker) date_time_picker->sync_from_text(editor.text_without_composition());
}

void TextInputData::configure_date_time_picker(std::optional<datetime_input::PickerMode> mode) {
  if (!mode) {
    date_time_picker.reset();
    return;
  }
  if (!date_time_picker) {
    date_time_picker = std::make_unique<datetime_input::DateTimePickerData>(*mode, editor.text_without_composition(), editor);
    return;
  }
  date_time_picker->set_mode(*mode);
  // Layout construction configures the picker on every resolve. Restyling and resynchronising
  // only on a change keeps the month the user moved to and the labels' layouts.
  if (!date_time_picker->styled_like(editor)) date_time_picker->restyle_labels_from_template(editor);
  if (date_time_picker->synced_text() != editor.text_without_composition()) sync_date_time_picker();
}

}  // namespace brastel_dom::node
