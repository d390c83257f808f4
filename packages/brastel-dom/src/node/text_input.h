#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brastel_dom/datetime_input/datetime_input.h"
#include "brastel_dom/text/text_engine.h"

namespace brastel_dom::node {

// A text and selection to return to: an undo or redo state, or the state before a composition.
struct TextEditSnapshot {
  std::string text;
  std::size_t anchor = 0;
  std::size_t focus = 0;
  friend bool operator==(const TextEditSnapshot&, const TextEditSnapshot&) = default;
};

// The editing state of a text input or text area: its plain-text editor, the placeholder's editor,
// bounded undo and redo histories and the state from before an input-method composition. Created by
// layout-tree construction; edited by the keyboard, IME and pointer default actions.
class TextInputData {
 public:
  // Each history keeps at most this many states; the oldest goes first.
  static constexpr std::size_t history_limit = 100;

  // A fresh editor with a 16 px font and empty text, no placeholder and empty histories.
  explicit TextInputData(bool multiline);

  // What this control takes in of a text set, typed or pasted into it: a text area all of it, a
  // single-line input the text without its carriage returns and line feeds (as HTML sanitizes a
  // text input's value).
  [[nodiscard]] std::string accepted_text(std::string_view text) const;

  // Replaces the text from outside (the value attribute), as accepted_text takes it. A different
  // text (a composition in progress left out of the comparison) puts the caret at its end and
  // empties both histories: it is not undoable. The same text changes nothing.
  void set_text(text::FontContext& fonts, text::LayoutContext& layouts, std::string_view value);

  // The current text and selection.
  [[nodiscard]] TextEditSnapshot snapshot() const { return snapshot_of(editor); }
  [[nodiscard]] static TextEditSnapshot snapshot_of(const text::PlainEditor& editor);

  // Records the state from before an edit; an edit that left the text as it was (a selection change)
  // records nothing. Returns whether it was recorded.
  bool record_undo_state(TextEditSnapshot before);
  // Return to the last undo (redo) state; false when there is none.
  bool undo(text::FontContext& fonts, text::LayoutContext& layouts);
  bool redo(text::FontContext& fonts, text::LayoutContext& layouts);

  // Brings the picker, when there is one, to the editor's current text.
  void sync_date_time_picker();
  // Attaches, updates or (for none) removes the picker of a date, time or date-and-time input; the
  // labels follow the editor's text style.
  void configure_date_time_picker(std::optional<datetime_input::PickerMode> mode);

  // Puts a snapshot's text and selection into an editor, ending any composition, and lays it out.
  static void restore_edit_snapshot(text::PlainEditor& editor, const TextEditSnapshot& snapshot,
                                    text::FontContext& fonts, text::LayoutContext& layouts);

  text::PlainEditor editor;
  std::unique_ptr<text::PlainEditor> placeholder_editor;
  bool is_multiline = false;
  std::vector<TextEditSnapshot> undo_stack;  // oldest first
  std::vector<TextEditSnapshot> redo_stack;  // oldest first
  std::optional<TextEditSnapshot> composition_snapshot;
  std::unique_ptr<datetime_input::DateTimePickerData> date_time_picker;

 private:
  static void push_bounded(std::vector<TextEditSnapshot>& stack, TextEditSnapshot snapshot);
  bool step_history(std::vector<TextEditSnapshot>& from, std::vector<TextEditSnapshot>& to,
                    text::FontContext& fonts, text::LayoutContext& layouts);
};

}  // namespace brastel_dom::node
