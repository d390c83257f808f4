#include <gtest/gtest.h>

#include "kestrin_common/utf8.h"
#include "pelvar/plain_editor.h"
#include "test_fonts.h"

namespace {

using namespace pelvar;

class EditorTest : public ::testing::Test {
 protected:
  static FontContext& fonts() {
    static FontContext f;
    return f;
  }

  PlainEditor editor_with(std::string_view text) {
    PlainEditor editor(16);
    editor.edit_styles() = pelvar_test::style_with("DejaVu Sans");
    editor.set_text(text);
    editor.refresh_layout(fonts(), layouts);
    return editor;
  }

  std::size_t caret(const PlainEditor& e) { return e.selection().focus.index.value; }

  LayoutContext layouts;
};

TEST_F(EditorTest, CaretMovesOverWholeCharacters) {
  // e + combining acute, thumbs up with a skin tone, a family joined by zero-width joiners.
  const std::string text = "e\u0301\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F469\u200D\U0001F467z";
  auto editor = editor_with(text);
  auto driver = editor.driver(fonts(), layouts);
  driver.move_to_byte(0);
  const std::size_t expected[] = {3, 11, 29, 30};
  for (const auto at : expected) {
    driver.move(Motion::Right, false);
    EXPECT_EQ(caret(editor), at);
  }
  driver.move(Motion::Right, false);
  EXPECT_EQ(caret(editor), text.size());  // stays at the end
  for (const std::size_t at : {29u, 11u, 3u, 0u, 0u}) {
    driver.move(Motion::Left, false);
    EXPECT_EQ(caret(editor), at);
  }
  // Deleting removes a whole character, marks and modifiers included.
  driver.move_to_byte(11);
  driver.delete_backward();
  EXPECT_EQ(editor.text(), "e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467z");
  driver.move_to_byte(0);
  driver.delete_forward();
  EXPECT_EQ(editor.text(), "\U0001F468\u200D\U0001F469\u200D\U0001F467z");
}

TEST_F(EditorTest, RightMovesTheCaretRightAcrossBidiText) {
  // Left to right, then right to left, then a number inside the Hebrew: every step moves the caret
  // right on screen, and it takes one step per character.
  for (const std::string text : {"abc \u05D0\u05D1\u05D2", "\u05D0\u05D1 abc", "ab \u05D0\u05D1 12 \u05D2 cd"}) {
    auto editor = editor_with(text);
    auto driver = editor.driver(fonts(), layouts);
    const auto& layout = *editor.try_layout();
    driver.move_to_point(-10, layout.lines()[0].metrics.baseline);
    float x = editor.selection().focus.x(layout);
    std::size_t steps = 0;
    for (; steps < 40; ++steps) {
      const auto before = editor.selection().focus;
      driver.move(Motion::Right, false);
      if (editor.selection().focus == before) break;
      const float next = editor.selection().focus.x(*editor.try_layout());
      EXPECT_GT(next, x) << text << " step " << steps;
      x = next;
    }
    EXPECT_EQ(steps, kestrin_common::utf8_scalar_count(text)) << text;
  }
}

TEST_F(EditorTest, ImeCompositionReplacesTheSelection) {
  auto editor = editor_with("abcd");
  auto driver = editor.driver(fonts(), layouts);
  driver.select_byte_range(1, 3);
  driver.set_compose("xy", std::nullopt);
  EXPECT_EQ(editor.text(), "axyd");
  ASSERT_TRUE(editor.raw_compose());
  EXPECT_EQ(*editor.raw_compose(), (ByteRange{1, 3}));
  EXPECT_EQ(editor.text_without_composition(), "ad");
  EXPECT_FALSE(editor.show_cursor());
  // A new preedit replaces the previous one, with a cursor range inside it.
  driver.set_compose("\u304B\u306A", std::pair{3, 3});
  EXPECT_EQ(editor.text(), "a\u304B\u306Ad");
  EXPECT_EQ(caret(editor), 4u);
  EXPECT_TRUE(editor.show_cursor());
  // The composed text is underlined in the layout.
  editor.refresh_layout(fonts(), layouts);
  bool underlined = false;
  for (const auto& item : editor.try_layout()->lines()[0].items) {
    if (const auto* run = std::get_if<GlyphRun>(&item)) underlined = underlined || run->has_underline;
  }
  EXPECT_TRUE(underlined);
  // Commit: the composition goes, the committed text takes its place.
  driver.clear_compose();
  EXPECT_EQ(editor.text(), "ad");
  EXPECT_EQ(caret(editor), 1u);
  driver.insert_or_replace_selection("\u304B\u306A");
  EXPECT_EQ(editor.text(), "a\u304B\u306Ad");
  EXPECT_FALSE(editor.is_composing());
  // An empty preedit ends the composition.
  driver.set_compose("zz", std::nullopt);
  driver.set_compose("", std::nullopt);
  EXPECT_FALSE(editor.is_composing());
  EXPECT_EQ(editor.text(), "a\u304B\u306Ad");
}

TEST_F(EditorTest, WordLineAndTextMovements) {
  auto editor = editor_with("hello world, foo\nsecond line");
  auto driver = editor.driver(fonts(), layouts);
  driver.move_to_byte(0);
  driver.move(Motion::WordRight, false);
  EXPECT_EQ(caret(editor), 5u);
  driver.move(Motion::WordRight, false);
  EXPECT_EQ(caret(editor), 11u);
  driver.move(Motion::WordLeft, false);
  EXPECT_EQ(caret(editor), 6u);
  driver.move(Motion::LineEnd, false);
  EXPECT_EQ(caret(editor), 16u);
  driver.move(Motion::LineDown, false);
  EXPECT_EQ(editor.selection().focus.line(*editor.try_layout()), 1u);
  driver.move(Motion::LineStart, true);
  EXPECT_EQ(caret(editor), 17u);
  EXPECT_FALSE(editor.selection().is_collapsed());
  driver.move(Motion::TextEnd, false);
  EXPECT_EQ(caret(editor), editor.text().size());
  driver.move(Motion::ParagraphStart, false);
  EXPECT_EQ(caret(editor), 17u);
  driver.move(Motion::LineUp, false);
  EXPECT_EQ(caret(editor), 0u);
  driver.move(Motion::LineUp, false);  // above the first line: the start of the text
  EXPECT_EQ(caret(editor), 0u);
  driver.move(Motion::TextEnd, false);
  driver.delete_word_backward();
  EXPECT_EQ(editor.text(), "hello world, foo\nsecond ");
  driver.select_all();
  EXPECT_EQ(editor.selected_text(), "hello world, foo\nsecond ");
}

TEST_F(EditorTest, VerticalMovementKeepsItsColumn) {
  auto editor = editor_with("abcdefgh\nab\nabcdefgh");
  auto driver = editor.driver(fonts(), layouts);
  driver.move_to_byte(6);
  driver.move(Motion::LineDown, false);
  EXPECT_EQ(caret(editor), 11u);  // the end of the short line
  driver.move(Motion::LineDown, false);
  EXPECT_EQ(caret(editor), 18u);  // back in column 6
}

TEST_F(EditorTest, PointBasedSelection) {
  auto editor = editor_with("alpha beta\ngamma");
  auto driver = editor.driver(fonts(), layouts);
  const auto& layout = *editor.try_layout();
  const auto b = layout.cluster_at_byte(ByteOffset{7});  // the e of beta
  const float y0 = layout.lines()[0].metrics.baseline;
  driver.select_word_at_point(b->x + 1, y0);
  EXPECT_EQ(editor.selected_text(), "beta");
  driver.select_hard_line_at_point(b->x + 1, y0);
  EXPECT_EQ(editor.selected_text(), "alpha beta");
  driver.move_to_point(b->x + 1, y0);
  EXPECT_EQ(caret(editor), 7u);
  const float y1 = editor.try_layout()->lines()[1].metrics.baseline;
  driver.extend_selection_to_point(1000, y1);
  EXPECT_EQ(editor.selected_text(), "eta\ngamma");
  EXPECT_EQ(editor.selection_geometry().size(), 2u);
}

TEST_F(EditorTest, GeometryNeedsACurrentLayout) {
  auto editor = editor_with("");
  ASSERT_TRUE(editor.cursor_geometry(1.5f));
  EXPECT_GT(editor.cursor_geometry(1.5f)->height(), 10);
  auto driver = editor.driver(fonts(), layouts);
  driver.insert_or_replace_selection("typed");
  EXPECT_TRUE(editor.is_layout_dirty());
  EXPECT_FALSE(editor.cursor_geometry(1.5f));
  const auto generation = editor.generation();
  editor.refresh_layout(fonts(), layouts);
  const auto caret_rect = editor.cursor_geometry(1.5f);
  ASSERT_TRUE(caret_rect);
  EXPECT_NEAR(caret_rect->x0, editor.try_layout()->width(), 0.01);
  EXPECT_FLOAT_EQ(caret_rect->width(), 1.5f);
  EXPECT_EQ(editor.generation(), generation);  // a layout refresh changes neither text nor selection
  // A copy is independent of the original.
  PlainEditor copy = editor;
  copy.set_text("other");
  EXPECT_EQ(editor.text(), "typed");
  // Invalid UTF-8 never enters the buffer.
  editor.set_text("a\xFF");
  EXPECT_EQ(editor.text(), "a\uFFFD");
}

TEST_F(EditorTest, WrapWidthBreaksTheText) {
  auto editor = editor_with("one two three four five six");
  editor.set_width(60);
  editor.refresh_layout(fonts(), layouts);
  EXPECT_GT(editor.try_layout()->lines().size(), 2u);
  // Right from the end of a wrapped line moves into the next line's first character.
  auto driver = editor.driver(fonts(), layouts);
  const auto& first = editor.try_layout()->lines()[0];
  driver.move_to_byte(0);
  driver.move(Motion::LineEnd, false);
  const std::size_t end = caret(editor);
  EXPECT_EQ(end, first.text_range.end);
  driver.move(Motion::Right, false);
  EXPECT_EQ(caret(editor), end + 1);
}

}  // namespace
