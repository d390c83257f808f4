/*
 * Turns key presses and named editing commands into edits of the focused text input, focus moves,
 * clipboard copies or a form submission. A key or command is first mapped to operations on the
 * input's editor, and the result of that mapping is an EditResult. The caller then decides from
 * this result alone whether to send "input", redraw, scroll the caret into view or submit. Editing
 * runs under the font context's lock, and events are dispatched after it is released. The undo
 * history is fed from a snapshot taken before the edit begins.
 */
#include "brastel_dom/events/keyboard.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

#include "brastel_dom/document/document.h"
#include "brastel_dom/events/focus.h"
#include "brastel_dom/form/form.h"
#include "brastel_dom/util/atoms.h"
#include "kestrin_common/ascii.h"

namespace brastel_dom::events::keyboard {

namespace {

using brastel_traits::NodeId;
using brastel_traits::events::BrastelKeyEvent;
using brastel_traits::events::DomEvent;
using brastel_traits::events::DomEventData;
using brastel_traits::events::Modifiers;
using brastel_traits::events::NamedKey;
using pelvar::Motion;

constexpr std::uint32_t command_mask = Modifiers::Control | Modifiers::Meta | Modifiers::Super;
// Control is left out here but is part of the other two masks. Control+ArrowLeft therefore moves
// by a word while Meta+ArrowLeft goes to the line start, yet both Control+C and Meta+C count as
// the copy shortcut.
constexpr std::uint32_t platform_command_mask = Modifiers::Meta | Modifiers::Super;
constexpr std::uint32_t word_mask = Modifiers::Alt | Modifiers::Control;

// One shared bit is enough: with Control and Shift held, a test against the word mask succeeds
// although Alt is up.
bool any(Modifiers modifiers, std::uint32_t mask) { return (modifiers.bits & mask) != 0; }

// The key's text in lower case when it is a character key.
std::optional<std::string> lower_character(const BrastelKeyEvent& event) {
  // Lower-casing lets a shortcut match when Shift or caps lock changes the character: "Z" becomes
  // "z", and Shift is then read from the modifiers. A key without character text gives nullopt,
  // which sends the caller to the named keys.
  const std::string* text = event.key.as_character();
  if (text == nullptr) return std::nullopt;
  return kestrin_common::ascii_lowercase(*text);
}

// Decides which input types count as text fields when Enter is pressed in a form. Types outside
// the list, such as "checkbox" or "hidden", do not hold back the submission.
bool is_text_like_type(std::string_view type) {
  static constexpr std::array<std::string_view, 12> types{"url",    "tel",   "text",   "date",     "week",     "time",
                                                          "email",  "month", "search", "number",   "password", "datetime-local"};
  return std::find(types.begin(), types.end(), type) != types.end();
}

// One edit on a text input: its editor driver and the state the undo history needs.
class Edit {
 public:
  // The snapshot is taken on construction, so an Edit has to exist before the first change to the
  // input. Built later, it would record an undo step that already contains part of the edit.
  Edit(node::TextInputData& input, text::FontContext& fonts, text::LayoutContext& layouts)
      : input(input), fonts(fonts), layouts(layouts), before_(input.snapshot()) {}

  pelvar::PlainEditorDriver driver() { return input.editor.driver(fonts, layouts); }
  // With `extend` the selection's anchor stays and its focus moves; without it the caret moves and
  // the selection collapses.
  EditResult move(Motion motion, bool extend) {
    driver().move(motion, extend);
    return EditResult::SelectionChanged;
  }
  EditResult replace(std::string_view text) {
    driver().insert_or_replace_selection(text);
    return EditResult::TextChanged;
  }
  // Selects towards `motion` when the caret is collapsed, then deletes the selection.
  EditResult delete_to(Motion motion) {
    // An existing selection is deleted as it is and the motion is ignored. With the caret after
    // "hello wo" in "hello world", LineStart first selects "hello wo", and the deletion leaves
    // "rld".
    if (input.editor.selection().is_collapsed()) driver().move(motion, true);
    driver().delete_selection();
    return EditResult::TextChanged;
  }
  // The result of this must not go through `finish`, which would record the undo itself as a new
  // undo step. An empty history changes nothing and gives Handled, so no "input" is sent.
  EditResult undo_or_redo(bool redo) {
    const bool changed = redo ? input.redo(fonts, layouts) : input.undo(fonts, layouts);
    return changed ? EditResult::TextChanged : EditResult::Handled;
  }
  // Every text change records the state from before it as one undo step. A deletion with nothing
  // to delete (Backspace at the start, Delete at the end) changed nothing: no step, no "input".
  EditResult finish(EditResult result) {
    // Moves the snapshot away, so it can be called once per Edit, after the last operation on the
    // input. Moves, submissions and unhandled keys pass through without touching the history.
    if (result != EditResult::TextChanged) return result;
    // The text decides, not the operation: pasting "ab" over a selected "ab" also lands here. It
    // is still reported as a selection change because the caret may have moved and needs a redraw.
    if (input.editor.text() == before_.text) return EditResult::SelectionChanged;
    input.record_undo_state(std::move(before_));
    return result;
  }

  node::TextInputData& input;
  text::FontContext& fonts;
  text::LayoutContext& layouts;

 private:
  node::TextEditSnapshot before_;
};

// Maps a named key to one editor operation. Where several modifiers are held, the platform one is
// tested before the word one, so Meta+Alt+ArrowLeft goes to the line start and not one word left.
// The text changes reported here are provisional until `finish` has compared the text.
EditResult apply_named_key(Edit& edit, NamedKey key, Modifiers modifiers) {
  const bool shift = modifiers.contains(Modifiers::Shift);
  const bool platform = any(modifiers, platform_command_mask);
  const bool command = any(modifiers, command_mask);
  const bool word = any(modifiers, word_mask);
  switch (key) {
    case NamedKey::Enter:
      // Modifiers play no part in this choice: a single-line input reports Submit and leaves its
      // text alone, a multi-line one gets a line break in place of its selection.
      if (!edit.input.is_multiline) return EditResult::Submit;
      return edit.replace("\n");
    case NamedKey::ArrowDown: return edit.move(platform ? Motion::TextEnd : Motion::LineDown, shift);
    case NamedKey::ArrowUp: return edit.move(platform ? Motion::TextStart : Motion::LineUp, shift);
    case NamedKey::ArrowLeft:
      return edit.move(platform ? Motion::LineStart : word ? Motion::WordLeft : Motion::Left, shift);
    case NamedKey::ArrowRight:
      return edit.move(platform ? Motion::LineEnd : word ? Motion::WordRight : Motion::Right, shift);
    case NamedKey::End: return edit.move(command ? Motion::TextEnd : Motion::LineEnd, shift);
    case NamedKey::Home: return edit.move(command ? Motion::TextStart : Motion::LineStart, shift);
    case NamedKey::Backspace:
      if (platform) return edit.delete_to(Motion::LineStart);
      if (word) {
        edit.driver().delete_word_backward();
      } else {
        edit.driver().delete_backward();
      }
      return EditResult::TextChanged;
    case NamedKey::Delete:
      if (platform) return edit.delete_to(Motion::LineEnd);
      if (word) {
        edit.driver().delete_word_forward();
      } else {
        edit.driver().delete_forward();
      }
      return EditResult::TextChanged;
    // Tab, for one, has no case here; the event handler below deals with it before any editing
    // starts.
    default: return EditResult::NotHandled;
  }
}

// Maps a character key, already in lower case, to a clipboard or selection shortcut. Undo and redo
// are not among them because the caller takes "z" out beforehand.
EditResult apply_character_key(Edit& edit, std::string_view lower, Modifiers modifiers,
                               brastel_traits::shell::ShellProvider& shell) {
  if (!any(modifiers, command_mask)) {
    // Enter can also arrive as the character "\n"; it then behaves as the named key does.
    if (lower == "\n") return edit.input.is_multiline ? edit.replace("\n") : EditResult::Submit;
    return EditResult::NotHandled;  // typed text arrives as an input-method commit
  }
  text::PlainEditor& editor = edit.input.editor;
  if (lower == "a") {
    edit.driver().select_all();
    return EditResult::SelectionChanged;
  }
  if (lower == "c") {
    // An empty selection leaves the clipboard as it was instead of overwriting it with an empty
    // string.
    if (const auto selected = editor.selected_text(); selected && !selected->empty()) {
      (void)shell.set_clipboard_text(std::string(*selected));
    }
    return EditResult::Handled;
  }
  if (lower == "v") {
    const auto pasted = shell.get_clipboard_text();
    // The input filters the pasted text before it is inserted. When nothing remains, the method
    // stops, since replacing the selection with an empty string would delete it.
    const std::string accepted = pasted ? edit.input.accepted_text(*pasted) : std::string();
    if (accepted.empty()) return EditResult::Handled;
    return edit.replace(accepted);
  }
  if (lower == "x") {
    const auto selected = editor.selected_text();
    // The clipboard has to take the text before the selection is deleted; if it refuses, the text
    // stays in the input and is not lost.
    if (!selected || selected->empty() || !shell.set_clipboard_text(std::string(*selected))) return EditResult::Handled;
    edit.driver().delete_selection();
    return EditResult::TextChanged;
  }
  // An unknown shortcut such as Control+B ends here without inserting its letter.
  return EditResult::Handled;
}

// The standard key-binding commands that move or select, by name.
struct MotionCommand {
  Motion motion;
  bool extend;
};
// The table is built on the first call and shared by later ones. Its keys are views of string
// literals, which live as long as the program, so no key can dangle. Several names lead to one
// motion, as "moveLeft:" and "moveBackward:" both do.
const std::unordered_map<std::string_view, MotionCommand>& motion_commands() {
  static const std::unordered_map<std::string_view, MotionCommand> table{
      {"moveLeft:", {Motion::Left, false}},
      {"moveBackward:", {Motion::Left, false}},
      {"moveRight:", {Motion::Right, false}},
      {"moveForward:", {Motion::Right, false}},
      {"moveUp:", {Motion::LineUp, false}},
      {"moveDown:", {Motion::LineDown, false}},
      {"moveWordLeft:", {Motion::WordLeft, false}},
      {"moveWordBackward:", {Motion::WordLeft, false}},
      {"moveWordRight:", {Motion::WordRight, false}},
      {"moveWordForward:", {Motion::WordRight, false}},
      {"moveToBeginningOfLine:", {Motion::LineStart, false}},
      {"moveToLeftEndOfLine:", {Motion::LineStart, false}},
      {"moveToEndOfLine:", {Motion::LineEnd, false}},
      {"moveToRightEndOfLine:", {Motion::LineEnd, false}},
      {"moveToBeginningOfParagraph:", {Motion::ParagraphStart, false}},
      {"moveToEndOfParagraph:", {Motion::ParagraphEnd, false}},
      {"moveToBeginningOfDocument:", {Motion::TextStart, false}},
      {"moveToEndOfDocument:", {Motion::TextEnd, false}},
      {"moveLeftAndModifySelection:", {Motion::Left, true}},
      {"moveBackwardAndModifySelection:", {Motion::Left, true}},
      {"moveRightAndModifySelection:", {Motion::Right, true}},
      {"moveForwardAndModifySelection:", {Motion::Right, true}},
      {"moveUpAndModifySelection:", {Motion::LineUp, true}},
      {"moveDownAndModifySelection:", {Motion::LineDown, true}},
      {"moveWordLeftAndModifySelection:", {Motion::WordLeft, true}},
      {"moveWordBackwardAndModifySelection:", {Motion::WordLeft, true}},
      {"moveWordRightAndModifySelection:", {Motion::WordRight, true}},
      {"moveWordForwardAndModifySelection:", {Motion::WordRight, true}},
      {"moveToBeginningOfLineAndModifySelection:", {Motion::LineStart, true}},
      {"moveToLeftEndOfLineAndModifySelection:", {Motion::LineStart, true}},
      {"moveToEndOfLineAndModifySelection:", {Motion::LineEnd, true}},
      {"moveToRightEndOfLineAndModifySelection:", {Motion::LineEnd, true}},
      {"moveToBeginningOfParagraphAndModifySelection:", {Motion::ParagraphStart, true}},
      {"moveToEndOfParagraphAndModifySelection:", {Motion::ParagraphEnd, true}},
      {"moveToBeginningOfDocumentAndModifySelection:", {Motion::TextStart, true}},
      {"moveToEndOfDocumentAndModifySelection:", {Motion::TextEnd, true}},
  };
  return table;
}

// Runs a command by its exact name, including the trailing colon. Plain motions come from the
// table; the rest are compared one by one, and an unknown name gives NotHandled without touching
// the input.
EditResult apply_command(Edit& edit, std::string_view command, brastel_traits::shell::ShellProvider& shell) {
  if (const auto found = motion_commands().find(command); found != motion_commands().end()) {
    // The line end is found on the current layout.
    if (found->second.motion == Motion::LineEnd && found->second.extend) edit.driver().refresh_layout();
    return edit.move(found->second.motion, found->second.extend);
  }
  if (command == "selectAll:") {
    edit.driver().select_all();
    return EditResult::SelectionChanged;
  }
  if (command == "selectLine:" || command == "selectParagraph:") {
    const bool line = command == "selectLine:";
    // The first move drops the old selection and puts the caret at the start; the second extends
    // from there. With the caret inside "two" in the line "one two", the whole line ends up
    // selected.
    edit.driver().move(line ? Motion::LineStart : Motion::ParagraphStart, false);
    return edit.move(line ? Motion::LineEnd : Motion::ParagraphEnd, true);
  }
  if (command == "insertNewline:" || command == "insertLineBreak:" || command == "insertParagraphSeparator:" ||
      command == "insertNewlineIgnoringFieldEditor:") {
    return edit.replace("\n");
  }
  if (command == "insertSingleQuoteIgnoringSubstitution:") return edit.replace("'");
  if (command == "insertDoubleQuoteIgnoringSubstitution:") return edit.replace("\"");
  if (command == "deleteBackward:" || command == "deleteBackwardByDecomposingPreviousCharacter:") {
    edit.driver().delete_backward();
    return EditResult::TextChanged;
  }
  if (command == "deleteForward:") {
    edit.driver().delete_forward();
    return EditResult::TextChanged;
  }
  if (command == "deleteWordBackward:") {
    edit.driver().delete_word_backward();
    return EditResult::TextChanged;
  }
  if (command == "deleteWordForward:") {
    edit.driver().delete_word_forward();
    return EditResult::TextChanged;
  }
  if (command == "deleteToBeginningOfLine:") return edit.delete_to(Motion::LineStart);
  if (command == "deleteToEndOfLine:") return edit.delete_to(Motion::LineEnd);
  if (command == "deleteToBeginningOfParagraph:") return edit.delete_to(Motion::ParagraphStart);
  if (command == "deleteToEndOfParagraph:") return edit.delete_to(Motion::ParagraphEnd);
  if (command == "yank:") {
    const text::PlainEditor& editor = edit.input.editor;
    const auto selected = editor.selected_text();
    if (editor.is_composing() || !selected || selected->empty()) return EditResult::NotHandled;
    if (!shell.set_clipboard_text(std::string(*selected))) return EditResult::Handled;
    edit.driver().delete_selection();
    return EditResult::TextChanged;
  }
  return EditResult::NotHandled;
}

// Whether the key copies the document's selection: the copy shortcut while no text input has focus.
bool copies_document_selection(document::BaseDocument& doc, const BrastelKeyEvent& event) {
  // Named keys give nullopt here, which compares unequal to "c", so they need no test of their
  // own.
  if (!any(event.modifiers, command_mask) || lower_character(event) != "c") return false;
  return doc.focused_text_input() == nullptr;
}

}  // namespace

EditResult apply_keypress_event(node::TextInputData& input, text::FontContext& fonts, text::LayoutContext& layouts,
                                brastel_traits::shell::ShellProvider& shell, const BrastelKeyEvent& event) {
  // While the input method is composing, the composition owns the text, and a key that belongs to
  // it must not edit as well.
  if (event.is_composing) return EditResult::NotHandled;
  const std::optional<std::string> lower = lower_character(event);
  // Handled apart from the other shortcuts so that its result skips `finish`. With Shift held the
  // same key redoes. A plain "z" goes on to the character keys, where it is not handled.
  if (lower == "z" && any(event.modifiers, command_mask)) {
    Edit edit(input, fonts, layouts);
    return edit.undo_or_redo(event.modifiers.contains(Modifiers::Shift));
  }
  Edit edit(input, fonts, layouts);
  // A key without character text must be a named one, as the pointer is dereferenced without a
  // test.
  const EditResult result = lower ? apply_character_key(edit, *lower, event.modifiers, shell)
                                  : apply_named_key(edit, *event.key.as_named(), event.modifiers);
  return edit.finish(result);
}

EditResult apply_apple_standard_keybinding(node::TextInputData& input, text::FontContext& fonts,
                                           text::LayoutContext& layouts, brastel_traits::shell::ShellProvider& shell,
                                           std::string_view command) {
  Edit edit(input, fonts, layouts);
  // As with the keyboard shortcut, these two return before `finish` can record a step.
  if (command == "undo:" || command == "redo:") return edit.undo_or_redo(command == "redo:");
  return edit.finish(apply_command(edit, command, shell));
}

void implicit_form_submission(document::BaseDocument& doc, NodeId field, const Dispatch& dispatch) {
  const auto owner = doc.form_owners.find(field);
  if (owner == doc.form_owners.end()) return;
  const NodeId form_id = owner->second;
  // Counts the text-like inputs that belong to the same form, the field itself included. A form
  // with one text field and a checkbox counts 1 and is submitted; one with a text and an email
  // field counts 2 and is not.
  std::size_t blocking = 0;
  for (const auto& [control, form] : doc.form_owners) {
    if (form != form_id) continue;
    const node::Node* node = doc.get_node(control);
    const node::ElementData* element = node != nullptr ? node->data.downcast_element() : nullptr;
    if (element == nullptr) continue;
    // An input without a type attribute is a text field too.
    if (element->name.local != atoms::input) continue;
    if (is_text_like_type(element->attr(atoms::type).value_or("text"))) ++blocking;
  }
  // A count of 0 passes as well, so only a second text field holds the submission back.
  if (blocking > 1) return;
  // The submission does not wait for the "submit" event, which cannot cancel it.
  dispatch(DomEvent(form_id, DomEventData::submit(form::submit_event_entries(doc, form_id, form_id))));
  doc.submit_form(form_id, form_id);
}

// Takes a key or command in stages: Tab, then copying the document's selection, then the focused
// input. The first two do not look at `target`, so they work whichever node the key was aimed at.
// Commands and keys that are part of a composition go straight to the last stage.
void handle_key_or_input_event(document::BaseDocument& doc, NodeId target, const KeyOrCommand& input,
                               const Dispatch& dispatch) {
  const auto* key = std::get_if<BrastelKeyEvent>(&input);
  if (key != nullptr && !key->is_composing) {
    if (key->key.as_named() == NamedKey::Tab) {
      const bool backward = key->modifiers.contains(Modifiers::Shift);
      focus::generate_focus_events(doc, backward ? focus::FocusChange{focus::change::Previous{}}
                                                 : focus::FocusChange{focus::change::Next{}},
                                   dispatch);
      return;
    }
    if (copies_document_selection(doc, *key)) {
      // Without a selection to copy, the key goes on to the tests below.
      if (auto selected = doc.get_selected_text()) {
        (void)doc.shell_provider->set_clipboard_text(std::move(*selected));
        return;
      }
    }
  }
  // A key aimed at another node than the focused input edits nothing.
  if (doc.focus_node_id != target) return;
  node::TextInputData* text_input = doc.focused_text_input();
  if (text_input == nullptr) return;
  EditResult result;
  {
    // Editing lays text out with the font context that the document shares under this mutex. The
    // block ends before the switch so that no event is dispatched with the lock held.
    const std::scoped_lock lock(doc.font_ctx->mutex);
    if (key != nullptr) {
      result = apply_keypress_event(*text_input, doc.font_ctx->context, doc.layout_ctx, *doc.shell_provider, *key);
    } else {
      result = apply_apple_standard_keybinding(*text_input, doc.font_ctx->context, doc.layout_ctx, *doc.shell_provider,
                                               std::get<std::string>(input));
    }
    // Keeps the date/time picker in step with typed text before "input" tells anyone of the new
    // value.
    if (result == EditResult::TextChanged) text_input->sync_date_time_picker();
  }
  switch (result) {
    case EditResult::TextChanged:
      dispatch(input_event(target, text_input->editor.text()));
      doc.shell_provider->request_redraw();
      // Bringing the caret into view may scroll, and what was scrolled needs drawing too.
      if (doc.ensure_text_input_caret_visible(target)) doc.shell_provider->request_redraw();
      break;
    case EditResult::SelectionChanged:
      doc.shell_provider->request_redraw();
      if (doc.ensure_text_input_caret_visible(target)) doc.shell_provider->request_redraw();
      break;
    case EditResult::Submit: implicit_form_submission(doc, target, dispatch); break;
    case EditResult::Handled:
    case EditResult::NotHandled: break;
  }
}

}  // namespace brastel_dom::events::keyboard
