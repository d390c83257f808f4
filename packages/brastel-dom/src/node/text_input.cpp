#include "brastel_dom/node/text_input.h"

namespace brastel_dom::node {

TextInputData::TextInputData(bool multiline) : is_multiline(multiline) {}

void TextInputData::set_text(text::FontContext& fonts, text::LayoutContext& layout, std::string_view new_text) {
  const std::string& current = editor.text();
  bool same = false;
  if (const auto& composing = editor.composition()) {
    // The composed part is the input method's, not the value's.
    const std::string_view whole(current);
    same = new_text.size() == whole.size() - (composing->second - composing->first) &&
           new_text.substr(0, composing->first) == whole.substr(0, composing->first) &&
           new_text.substr(composing->first) == whole.substr(composing->second);
  } else {
    same = new_text == current;
  }
  if (same) return;
  editor.set_text(new_text);
  editor.relayout(fonts, layout);
  const std::size_t end = editor.text().size();
  if (editor.anchor() != end || editor.focus() != end) {
    editor.select(end, end);
    editor.advance_selection_generation();
  }
  undo_stack.clear();
  redo_stack.clear();
  composition_snapshot.reset();
}

}  // namespace brastel_dom::node
