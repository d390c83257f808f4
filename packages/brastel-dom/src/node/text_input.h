#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brastel_dom/text/text_engine.h"

namespace brastel_dom::node {

// A text and selection from before an edit.
struct TextEditSnapshot {
  std::string text;
  std::size_t anchor = 0;
  std::size_t focus = 0;
};

// The editing state of a text input or text area: its plain-text editor and what the editing
// default actions keep beside it. Created by layout-tree construction.
class TextInputData {
 public:
  explicit TextInputData(bool multiline);

  // Replaces the text from outside (the value attribute): not undoable, so both histories empty;
  // the caret moves to the end. Setting the text it already shows (outside any composition) changes
  // nothing.
  void set_text(text::FontContext& fonts, text::LayoutContext& layout, std::string_view new_text);

  text::PlainEditor editor;
  std::unique_ptr<text::PlainEditor> placeholder_editor;
  bool is_multiline = false;
  std::vector<TextEditSnapshot> undo_stack;
  std::vector<TextEditSnapshot> redo_stack;
  std::optional<TextEditSnapshot> composition_snapshot;
};

}  // namespace brastel_dom::node
