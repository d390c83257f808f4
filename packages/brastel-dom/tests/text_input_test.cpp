/*
 * Checks how TextInputData keeps undo history, selection and composition consistent around its
 * text editor. An edit takes a snapshot, changes the text through the editor's driver and hands
 * the old snapshot to record_undo_state, which adds an undo entry if the text changed. Undo and
 * redo carry states between two stacks, and a new edit empties the redo stack. A value set from
 * outside bypasses this: it clears both stacks, unless it equals the text already held, in which
 * case nothing moves.
 */
#include <gtest/gtest.h>

#include <string>

#include "brastel_dom/node/text_input.h"

namespace {

using namespace brastel_dom;
using node::TextEditSnapshot;
using node::TextInputData;

class TextInputTest : public ::testing::Test {
 protected:
  // Built on first use and shared by the tests of one process, unlike the layout context, which is
  // new for each test.
  static text::FontContext& fonts() {
    static text::FontContext f;
    return f;
  }

  // An edit the way the keyboard actions make one: snapshot, change, record.
  void type(TextInputData& data, std::string_view text) {
    // Has to come before the driver call, because this is the state that undo goes back to.
    const TextEditSnapshot before = data.snapshot();
    data.editor.driver(fonts(), layouts).insert_or_replace_selection(text);
    data.editor.refresh_layout(fonts(), layouts);
    data.record_undo_state(before);
  }

  text::LayoutContext layouts;
};

TEST_F(TextInputTest, StartsEmptyWithASixteenPixelFont) {
  TextInputData data(true);
  EXPECT_TRUE(data.is_multiline);
  EXPECT_EQ(data.editor.text(), "");
  EXPECT_FLOAT_EQ(data.editor.styles().font_size, 16.0f);
  EXPECT_FALSE(data.placeholder_editor);
  EXPECT_TRUE(data.undo_stack.empty() && data.redo_stack.empty() && !data.composition_snapshot);
}

TEST_F(TextInputTest, HistoryKeepsTheLastHundredEdits) {
  TextInputData data(false);
  // One edit over the limit of 100. The states before the edits have 0 to 100 characters; the
  // empty one is discarded, so undoing stops at one character.
  for (int i = 0; i < 101; ++i) type(data, "x");
  EXPECT_EQ(data.undo_stack.size(), TextInputData::history_limit);
  int undone = 0;
  while (data.undo(fonts(), layouts)) ++undone;
  EXPECT_EQ(undone, 100);
  EXPECT_EQ(data.editor.text(), "x");  // the first edit fell out of the history
  // Each undo hands its state to the redo stack, so all 100 can be redone.
  EXPECT_EQ(data.redo_stack.size(), 100u);
}

TEST_F(TextInputTest, SelectionChangesRecordNothing) {
  TextInputData data(false);
  type(data, "abc");
  const TextEditSnapshot before = data.snapshot();
  data.editor.driver(fonts(), layouts).select_all();
  // Only the selection differs from the snapshot, so the call answers false and the single entry
  // from typing remains.
  EXPECT_FALSE(data.record_undo_state(before));
  EXPECT_EQ(data.undo_stack.size(), 1u);
}

TEST_F(TextInputTest, UndoAndRedoRestoreTextAndSelection) {
  TextInputData data(false);
  type(data, "hello");
  // Selects "el", so the next edit replaces two bytes instead of inserting at the caret.
  data.editor.driver(fonts(), layouts).select_byte_range(1, 3);
  type(data, "EY");  // "hEYlo", caret after Y
  EXPECT_EQ(data.editor.text(), "hEYlo");
  ASSERT_TRUE(data.undo(fonts(), layouts));
  EXPECT_EQ(data.editor.text(), "hello");
  // Both ends of the selection return as they were before the edit, not just a caret.
  EXPECT_EQ(data.editor.selection().anchor.index.value, 1u);
  EXPECT_EQ(data.editor.selection().focus.index.value, 3u);
  // Undo refreshes the layout itself, so no separate refresh is needed after it.
  EXPECT_FALSE(data.editor.is_layout_dirty());
  ASSERT_TRUE(data.redo(fonts(), layouts));
  EXPECT_EQ(data.editor.text(), "hEYlo");
  EXPECT_EQ(data.editor.selection().focus.index.value, 3u);
  // Puts one state back on the redo stack, so the next edit has something to drop.
  ASSERT_TRUE(data.undo(fonts(), layouts));
  type(data, "!");  // a new edit after an undo drops what could be redone
  EXPECT_TRUE(data.redo_stack.empty());
  EXPECT_FALSE(data.redo(fonts(), layouts));
}

TEST_F(TextInputTest, SetTextFromOutsideIsNotUndoable) {
  TextInputData data(false);
  type(data, "abc");
  data.editor.driver(fonts(), layouts).move_to_byte(1);
  data.set_text(fonts(), layouts, "abc");  // the same text: history and caret stay
  EXPECT_EQ(data.undo_stack.size(), 1u);
  EXPECT_EQ(data.editor.selection().focus.index.value, 1u);
  // Kept to show that replacing the text also changes the generation.
  const auto generation = data.editor.generation();
  data.set_text(fonts(), layouts, "new value");
  EXPECT_EQ(data.editor.text(), "new value");
  EXPECT_TRUE(data.undo_stack.empty() && data.redo_stack.empty());
  // The caret lands at the end of the new text, which is 9 bytes long.
  EXPECT_EQ(data.editor.selection().focus.index.value, 9u);
  EXPECT_TRUE(data.editor.selection().is_collapsed());
  EXPECT_NE(data.editor.generation(), generation);
  EXPECT_FALSE(data.editor.is_layout_dirty());
}

TEST_F(TextInputTest, SetTextLeavesTheCompositionOutOfTheComparison) {
  TextInputData data(false);
  type(data, "ab");
  // Set by hand to the text before composing, since the driver call below works on the editor
  // alone.
  data.composition_snapshot = data.snapshot();
  data.editor.driver(fonts(), layouts).set_compose("xy", std::nullopt);
  // The composed part is already in the editor's text, so comparing that text directly with "ab"
  // would find a difference.
  ASSERT_EQ(data.editor.text(), "abxy");
  data.set_text(fonts(), layouts, "ab");  // the value without the composed part: no change
  EXPECT_EQ(data.editor.text(), "abxy");
  EXPECT_TRUE(data.editor.is_composing());
  EXPECT_TRUE(data.composition_snapshot.has_value());
  // A value that really differs replaces the composed text too, and the snapshot taken for the
  // composition goes with it.
  data.set_text(fonts(), layouts, "other");
  EXPECT_EQ(data.editor.text(), "other");
  EXPECT_FALSE(data.editor.is_composing());
  EXPECT_FALSE(data.composition_snapshot.has_value());
}

TEST_F(TextInputTest, RestoringASnapshotEndsTheComposition) {
  TextInputData data(false);
  type(data, "abcd");
  // Text, anchor and focus: bytes 1 to 3 of "abcd" are the "bc" expected at the end.
  const TextEditSnapshot before{"abcd", 1, 3};
  data.editor.driver(fonts(), layouts).set_compose("zz", std::nullopt);
  // Takes an editor rather than the input's data, so the undo and redo stacks stay out of the
  // restore.
  TextInputData::restore_edit_snapshot(data.editor, before, fonts(), layouts);
  EXPECT_EQ(data.editor.text(), "abcd");
  EXPECT_FALSE(data.editor.is_composing());
  EXPECT_EQ(data.editor.selected_text(), "bc");
}

TEST_F(TextInputTest, ASingleLineInputTakesTextWithoutItsLineBreaks) {
  // As HTML sanitizes a text input's value: carriage returns and line feeds go, tabs and the rest
  // stay; a text area keeps everything.
  const struct {
    bool multiline;
    std::string_view value;
    std::string_view kept;
  } cases[] = {
      {false, "grid\nserpent\tx", "gridserpent\tx"},
      {false, "\r\na\rb\n\n", "ab"},
      {false, "\v\f\x01", "\v\f\x01"},
      {true, "grid\r\nserpent\n", "grid\r\nserpent\n"},
  };
  for (const auto& c : cases) {
    TextInputData data(c.multiline);
    // The filter is checked alone and then through set_text, which must keep the same characters;
    // "\r\na\rb\n\n" becomes "ab" either way.
    EXPECT_EQ(data.accepted_text(c.value), c.kept) << c.value;
    data.set_text(fonts(), layouts, c.value);
    EXPECT_EQ(data.editor.text(), c.kept) << c.value;
  }
  // A value that differs only in its line breaks is the same text: history and caret stay.
  TextInputData data(false);
  type(data, "ab");
  data.editor.driver(fonts(), layouts).move_to_byte(1);
  data.set_text(fonts(), layouts, "a\nb\r\n");
  EXPECT_EQ(data.undo_stack.size(), 1u);
  // Replacing the text would have moved the caret to the end, at 2.
  EXPECT_EQ(data.editor.selection().focus.index.value, 1u);
}

}  // namespace
