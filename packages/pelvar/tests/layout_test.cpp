#include <gtest/gtest.h>

#include <cmath>

#include "pelvar/cursor.h"
#include "pelvar/font_context.h"
#include "pelvar/layout_context.h"
#include "test_fonts.h"

namespace {

using namespace pelvar;
using pelvar_test::style_with;

class LayoutTest : public ::testing::Test {
 protected:
  static FontContext& fonts() {
    static FontContext f;
    return f;
  }

  Layout build(std::string_view text, const TextStyle& style, float scale = 1) {
    Layout layout;
    auto& builder = layouts.tree_builder(fonts(), scale, style);
    builder.set_white_space_mode(WhiteSpaceCollapse::Preserve);
    builder.push_text(text);
    builder.build_into(layout);
    return layout;
  }

  static std::vector<const GlyphRun*> runs_of(const Line& line) {
    std::vector<const GlyphRun*> runs;
    for (const auto& item : line.items) {
      if (const auto* r = std::get_if<GlyphRun>(&item)) runs.push_back(r);
    }
    return runs;
  }

  LayoutContext layouts;
};

TEST_F(LayoutTest, MixedScriptLineOrdersRightToLeftRunsVisually) {
  // "Hello " + Hebrew "shalom" + " world": the Hebrew word is one right-to-left run in the middle.
  const std::string text = "Hello \u05E9\u05DC\u05D5\u05DD world";
  auto layout = build(text, style_with("DejaVu Sans"));
  layout.break_all_lines(std::nullopt);
  layout.align(std::nullopt, Alignment::Start);
  ASSERT_EQ(layout.lines().size(), 1u);
  EXPECT_FALSE(layout.is_rtl());
  const auto runs = runs_of(layout.lines()[0]);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_FALSE(runs[0]->is_rtl());
  EXPECT_TRUE(runs[1]->is_rtl());
  EXPECT_FALSE(runs[2]->is_rtl());
  EXPECT_LT(runs[0]->offset, runs[1]->offset);
  EXPECT_LT(runs[1]->offset, runs[2]->offset);
  // Visual order inside the Hebrew run: the first letter (shin) is the rightmost cluster.
  const auto shin = layout.cluster_at_byte(ByteOffset{6});
  const auto mem = layout.cluster_at_byte(ByteOffset{12});
  ASSERT_TRUE(shin && mem);
  EXPECT_TRUE(shin->rtl);
  EXPECT_GT(shin->x, mem->x);
  for (const auto* run : runs) {
    for (const auto& g : run->glyphs) EXPECT_NE(g.id, 0u) << "no .notdef in " << text;
  }
}

TEST_F(LayoutTest, RightToLeftParagraphStartsAtTheRight) {
  const std::string text = "\u05E9\u05DC\u05D5\u05DD abc";
  auto layout = build(text, style_with("DejaVu Sans"));
  layout.break_all_lines(300);
  layout.align(300, Alignment::Start);
  ASSERT_TRUE(layout.is_rtl());
  const auto& line = layout.lines()[0];
  EXPECT_TRUE(line.rtl_paragraph);
  EXPECT_NEAR(line.metrics.offset + line.metrics.advance, 300, 0.01);
  // The Latin word stands to the left of the Hebrew one in a right-to-left paragraph.
  const auto a = layout.cluster_at_byte(ByteOffset{9});
  const auto shin = layout.cluster_at_byte(ByteOffset{0});
  ASSERT_TRUE(a && shin);
  EXPECT_LT(a->x, shin->x);
}

TEST_F(LayoutTest, FallsBackForCharactersTheFirstFontLacks) {
  // Liberation Sans has no Arabic; the Arabic word comes from another font, joined and without .notdef.
  const std::string text = "abc \u0645\u0631\u062D\u0628\u0627";
  auto layout = build(text, style_with("Liberation Sans"));
  layout.break_all_lines(std::nullopt);
  const auto runs = runs_of(layout.lines()[0]);
  ASSERT_GE(runs.size(), 2u);
  const GlyphRun* latin = nullptr;
  const GlyphRun* arabic = nullptr;
  for (const auto* r : runs) (r->is_rtl() ? arabic : latin) = r;
  ASSERT_TRUE(latin && arabic);
  EXPECT_FALSE(latin->font == arabic->font);
  auto& fonts = LayoutTest::fonts();
  const auto liberation = fonts.collection.family_id("Liberation Sans");
  ASSERT_TRUE(liberation);
  EXPECT_FALSE(fonts.collection.family(*liberation)->fonts[0].has_char(U'\u0645'));
  for (const auto& g : arabic->glyphs) EXPECT_NE(g.id, 0u);
  // Arabic letters take their joining forms: the shaped glyphs differ from the isolated ones.
  const auto isolated = fonts.glyph_for(arabic->font, U'\u0645');
  ASSERT_TRUE(isolated);
  bool all_isolated = true;
  for (const auto& g : arabic->glyphs) all_isolated = all_isolated && g.id == *isolated;
  EXPECT_FALSE(all_isolated);
}

TEST_F(LayoutTest, BreaksAtEveryWidthWithinTheLimit) {
  const std::string text =
      "The quick brown fox jumps over the lazy dog; \u03C4\u03B1\u03C7\u03B5\u03AF\u03B1 "
      "\u0431\u044B\u0441\u0442\u0440\u0430\u044F \u05E9\u05DC\u05D5\u05DD and a longwordwithoutbreaks end.";
  auto layout = build(text, style_with("DejaVu Sans", 14));
  const auto widths = layout.calculate_content_widths();
  ASSERT_GT(widths.min, 0);
  ASSERT_GT(widths.max, widths.min);
  std::size_t previous_lines = SIZE_MAX;
  for (float w = widths.min; w <= widths.max + 1; w += 3) {
    layout.break_all_lines(w);
    const auto lines = layout.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), previous_lines) << "width " << w;
    previous_lines = lines.size();
    std::size_t expected_start = 0;
    for (const auto& line : lines) {
      EXPECT_EQ(line.text_range.start, expected_start) << "lines cover the text in order at " << w;
      expected_start = line.text_range.end;
      EXPECT_LE(line.metrics.advance, w + 0.01f) << "width " << w;
    }
    EXPECT_EQ(expected_start, text.size());
  }
  layout.break_all_lines(widths.max);
  EXPECT_EQ(layout.lines().size(), 1u);
  EXPECT_NEAR(layout.width(), widths.max, 0.01);
  layout.break_all_lines(widths.min - 5);  // narrower than the longest word: it overflows alone
  for (const auto& line : layout.lines()) {
    const bool is_long_word = layout.text().substr(line.text_range.start, 8) == "longword";
    if (!is_long_word) {
      EXPECT_LE(line.metrics.advance, widths.min);
    }
  }
}

TEST_F(LayoutTest, LineHeightsStackWithHalfLeading) {
  auto style = style_with("DejaVu Sans", 20);
  style.line_height = LineHeight::absolute(30);
  auto layout = build("one\ntwo\n", style);
  layout.break_all_lines(std::nullopt);
  ASSERT_EQ(layout.lines().size(), 3u);  // a final hard break leaves an empty last line
  const auto& first = layout.lines()[0];
  EXPECT_EQ(first.break_reason, BreakReason::Explicit);
  EXPECT_FLOAT_EQ(first.metrics.line_height, 30);
  EXPECT_FLOAT_EQ(layout.height(), 90);
  EXPECT_FLOAT_EQ(layout.lines()[1].metrics.min_coord, 30);
  const auto m = fonts().metrics(runs_of(first)[0]->font, 20);
  ASSERT_TRUE(m);
  // Half the leading above the font's whole-pixel ascent, rounded down to a whole pixel.
  const float ascent = std::round(m->ascent), descent = std::round(m->descent);
  EXPECT_FLOAT_EQ(first.metrics.baseline, std::floor((30 - (ascent + descent)) / 2) + ascent);
  EXPECT_TRUE(layout.lines()[2].text_range.empty());
  // Scale multiplies font sizes and absolute line heights.
  auto scaled = build("one", style, 2);
  scaled.break_all_lines(std::nullopt);
  EXPECT_FLOAT_EQ(scaled.height(), 60);
  EXPECT_FLOAT_EQ(runs_of(scaled.lines()[0])[0]->font_size, 40);
}

TEST_F(LayoutTest, AlignsAndJustifies) {
  const std::string text = "aaa bbb ccc ddd eee fff ggg hhh";
  auto layout = build(text, style_with("DejaVu Sans"));
  const float width = 120;
  layout.break_all_lines(width);
  ASSERT_GT(layout.lines().size(), 1u);
  layout.align(width, Alignment::Justify);
  const auto lines = layout.lines();
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_NEAR(lines[i].metrics.advance, width, 0.01) << "line " << i;
    EXPECT_FLOAT_EQ(lines[i].metrics.offset, 0);
  }
  EXPECT_LT(lines.back().metrics.advance, width);
  // Aligning again gives the same lines, and a wider container spreads them further.
  layout.align(width, Alignment::Justify);
  EXPECT_NEAR(layout.lines()[0].metrics.advance, width, 0.01);
  layout.align(width + 10, Alignment::Justify);
  EXPECT_NEAR(layout.lines()[0].metrics.advance, width + 10, 0.01);
  layout.align(width, Alignment::Right);
  for (const auto& line : layout.lines()) {
    EXPECT_LT(line.metrics.advance, width);
    EXPECT_NEAR(line.metrics.offset + line.metrics.advance, width, 0.01);
  }
  layout.align(width, Alignment::Center);
  const auto& last = layout.lines().back();
  EXPECT_NEAR(last.metrics.offset, (width - last.metrics.advance) / 2, 0.01);
  // Glyph runs move with the line.
  EXPECT_NEAR(runs_of(last)[0]->offset, last.metrics.offset, 0.01);
  // A line wider than the container is not moved.
  layout.break_all_lines(std::nullopt);
  layout.align(50, Alignment::Right);
  EXPECT_FLOAT_EQ(layout.lines()[0].metrics.offset, 0);
}

TEST_F(LayoutTest, InlineBoxesSitOnTheBaselineAndNeverBreak) {
  auto& builder = layouts.tree_builder(fonts(), 1, style_with("DejaVu Sans"));
  builder.push_text("ab ");
  builder.push_inline_box(InlineBox{7, 0, 0, 0, InlineBoxKind::InFlow, std::nullopt});
  builder.push_text(" cd");
  builder.push_inline_box(InlineBox{8, 0, 0, 0, InlineBoxKind::OutOfFlow, std::nullopt});
  Layout layout;
  EXPECT_EQ(builder.build_into(layout), "ab  cd");
  ASSERT_EQ(layout.inline_boxes().size(), 2u);
  EXPECT_EQ(layout.inline_boxes()[0].index, 3u);
  auto boxes = layout.inline_boxes_mut();
  boxes[0].width = 30;
  boxes[0].height = 40;
  boxes[1].width = 50;
  boxes[1].height = 50;
  const auto widths = layout.calculate_content_widths();
  EXPECT_FLOAT_EQ(widths.min, 30);
  layout.break_all_lines(std::nullopt);
  ASSERT_EQ(layout.lines().size(), 1u);
  const auto& line = layout.lines()[0];
  const PositionedInlineBox* box = nullptr;
  const PositionedInlineBox* absolute = nullptr;
  for (const auto& item : line.items) {
    if (const auto* b = std::get_if<PositionedInlineBox>(&item)) (b->id == 7 ? box : absolute) = b;
  }
  ASSERT_TRUE(box && absolute);
  EXPECT_FLOAT_EQ(box->y + box->height, line.metrics.baseline);
  EXPECT_GE(line.metrics.ascent, 40);
  const auto space = layout.cluster_at_byte(ByteOffset{2});
  ASSERT_TRUE(space);
  EXPECT_NEAR(box->x, space->x + space->advance, 0.01);
  // The out-of-flow box takes no room: the line is as wide as its text and the in-flow box.
  const auto d = layout.cluster_at_byte(ByteOffset{5});
  ASSERT_TRUE(d);
  EXPECT_NEAR(absolute->x, d->x + d->advance, 0.01);
  EXPECT_NEAR(line.metrics.advance, d->x + d->advance, 0.01);
  // At a width below the box the line breaks around it, not inside it.
  layout.break_all_lines(20);
  ASSERT_EQ(layout.lines().size(), 3u);
}

TEST_F(LayoutTest, InlineBoxesInNowrapTextStayOnItsLine) {
  auto nowrap = style_with("DejaVu Sans");
  nowrap.text_wrap_mode = TextWrapMode::NoWrap;
  for (const std::size_t at : {0u, 3u, 6u}) {  // before, inside and after the text
    auto& builder = layouts.tree_builder(fonts(), 1, nowrap);
    builder.push_text(std::string("abcdef").substr(0, at));
    builder.push_inline_box(InlineBox{1, 0, 0, 0, InlineBoxKind::InFlow, std::nullopt});
    builder.push_text(std::string("abcdef").substr(at));
    Layout layout;
    builder.build_into(layout);
    layout.inline_boxes_mut()[0].width = 20;
    layout.break_all_lines(10);
    EXPECT_EQ(layout.lines().size(), 1u) << "box at " << at;
    const auto widths = layout.calculate_content_widths();
    EXPECT_FLOAT_EQ(widths.min, widths.max) << "box at " << at;
  }
}

TEST_F(LayoutTest, HitTestingTellsTheSideOfACluster) {
  auto layout = build("abc \u05D0\u05D1", style_with("DejaVu Sans"));
  layout.break_all_lines(std::nullopt);
  const auto b = layout.cluster_at_byte(ByteOffset{1});
  ASSERT_TRUE(b);
  const float y = layout.lines()[0].metrics.baseline;
  const auto left = layout.cluster_at_point(b->x + b->advance * 0.25f, y);
  const auto right = layout.cluster_at_point(b->x + b->advance * 0.75f, y);
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->cluster.text, (ByteRange{1, 2}));
  EXPECT_FALSE(left->trailing_half);
  EXPECT_TRUE(right->trailing_half);
  EXPECT_EQ(Cursor::from_point(layout, b->x + b->advance * 0.25f, y).index.value, 1u);
  EXPECT_EQ(Cursor::from_point(layout, b->x + b->advance * 0.75f, y).index.value, 2u);
  // In a right-to-left cluster the left half is the trailing one.
  const auto alef = layout.cluster_at_byte(ByteOffset{4});
  ASSERT_TRUE(alef && alef->rtl);
  const auto alef_left = layout.cluster_at_point(alef->x + alef->advance * 0.25f, y);
  ASSERT_TRUE(alef_left);
  EXPECT_TRUE(alef_left->trailing_half);
  EXPECT_EQ(Cursor::from_point(layout, alef->x + alef->advance * 0.25f, y).index.value, 6u);
  EXPECT_EQ(Cursor::from_point(layout, alef->x + alef->advance * 0.75f, y).index.value, 4u);
  // Beyond the ends the nearest cluster answers.
  EXPECT_EQ(Cursor::from_point(layout, -50, y).index.value, 0u);
  // The right end of this line is the first Hebrew letter, the last one in visual order.
  EXPECT_EQ(layout.cluster_at_point(1000, 1000)->cluster.text, (ByteRange{4, 6}));
}

TEST_F(LayoutTest, SelectionRectanglesCoverTheRangeOnEachLine) {
  auto layout = build("first line\nsecond", style_with("DejaVu Sans"));
  layout.break_all_lines(std::nullopt);
  const auto rects = selection_geometry(layout, {6, 14});
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].second, 0u);
  EXPECT_EQ(rects[1].second, 1u);
  const auto l = layout.cluster_at_byte(ByteOffset{6});
  EXPECT_NEAR(rects[0].first.x0, l->x, 0.01);
  EXPECT_FLOAT_EQ(rects[1].first.y0, layout.lines()[1].metrics.min_coord);
  const auto c = layout.cluster_at_byte(ByteOffset{13});
  EXPECT_NEAR(rects[1].first.x1, c->x + c->advance, 0.01);
  EXPECT_TRUE(selection_geometry(layout, {3, 3}).empty());
}

TEST_F(LayoutTest, WrapControlsChangeTheBreakOpportunities) {
  struct Case {
    const char* name;
    void (*configure)(TextStyle&);
    const char* text;
    std::size_t lines_at_narrow;
  };
  const Case cases[] = {
      {"normal", [](TextStyle&) {}, "aaaa bbbb", 2},
      {"nowrap", [](TextStyle& s) { s.text_wrap_mode = TextWrapMode::NoWrap; }, "aaaa bbbb", 1},
      {"break-all", [](TextStyle& s) { s.word_break = WordBreak::BreakAll; }, "aaaabbbb", 8},
      {"overflow-wrap anywhere", [](TextStyle& s) { s.overflow_wrap = OverflowWrap::Anywhere; }, "aaaabbbb", 8},
      {"overflow-wrap break-word", [](TextStyle& s) { s.overflow_wrap = OverflowWrap::BreakWord; }, "aaaabbbb", 8},
      // overflow-wrap has no effect on text that may not wrap.
      {"nowrap, overflow-wrap anywhere",
       [](TextStyle& s) {
         s.text_wrap_mode = TextWrapMode::NoWrap;
         s.overflow_wrap = OverflowWrap::Anywhere;
       },
       "aaaa bbbb", 1},
      {"nowrap, overflow-wrap break-word",
       [](TextStyle& s) {
         s.text_wrap_mode = TextWrapMode::NoWrap;
         s.overflow_wrap = OverflowWrap::BreakWord;
       },
       "aaaa bbbb", 1},
  };
  for (const auto& c : cases) {
    auto style = style_with("DejaVu Sans Mono");
    c.configure(style);
    auto layout = build(c.text, style);
    layout.break_all_lines(5);  // narrower than one character
    EXPECT_EQ(layout.lines().size(), c.lines_at_narrow) << c.name;
  }
  // break-word allows the emergency break but keeps the word's min-content width; anywhere does not.
  auto break_word = style_with("DejaVu Sans Mono");
  break_word.overflow_wrap = OverflowWrap::BreakWord;
  auto anywhere = break_word;
  anywhere.overflow_wrap = OverflowWrap::Anywhere;
  auto a = build("aaaabbbb", break_word);
  auto b = build("aaaabbbb", anywhere);
  EXPECT_NEAR(a.calculate_content_widths().min, 8 * b.calculate_content_widths().min, 0.01);
  anywhere.text_wrap_mode = TextWrapMode::NoWrap;
  auto unwrapped = build("aaaa bbbb", anywhere);
  const auto widths = unwrapped.calculate_content_widths();
  EXPECT_FLOAT_EQ(widths.min, widths.max);
}

TEST_F(LayoutTest, TabsReachTheNextTabStop) {
  // Tab stops lie every eight spaces from the start of the line, so text after a tab lines up.
  const auto style = style_with("DejaVu Sans Mono");
  auto layout = build("a\tx\nabc\tx\n\tx\nabcdefgh\tx", style);
  layout.break_all_lines(std::nullopt);
  layout.align(std::nullopt, Alignment::Left);
  ASSERT_EQ(layout.lines().size(), 4u);
  const float space = 16.0f * 1233 / 2048;  // every DejaVu Sans Mono glyph is 1233 units wide
  const std::size_t x_bytes[] = {2, 8, 11, 22};
  const float stops[] = {8, 8, 8, 16};  // a tab exactly on a stop goes on to the next one
  for (std::size_t i = 0; i < 4; ++i) {
    const auto x = layout.cluster_at_byte(ByteOffset{x_bytes[i]});
    ASSERT_TRUE(x);
    EXPECT_NEAR(x->x, stops[i] * space, 0.01) << "line " << i;
  }
  EXPECT_NEAR(layout.calculate_content_widths().max, 17 * space, 0.01);
  EXPECT_NEAR(layout.width(), 17 * space, 0.01);
}

TEST_F(LayoutTest, TabsAndOtherControlCharactersDrawNoGlyph) {
  // A font's glyph for a control character is its missing-glyph box: none is drawn. A tab is white
  // space up to the next tab stop; the other controls take no room.
  auto layout = build("a\tb\x01\x1b\x7f\u0085c", style_with("DejaVu Sans"));
  layout.break_all_lines(std::nullopt);
  layout.align(std::nullopt, Alignment::Left);
  ASSERT_EQ(layout.lines().size(), 2u) << "U+0085 is a line break";
  std::size_t glyphs = 0;
  for (const auto& line : layout.lines()) {
    for (const auto* run : runs_of(line)) {
      for (const auto& glyph : run->glyphs) EXPECT_NE(glyph.id, 0u) << "a missing-glyph box";
      glyphs += run->glyphs.size();
    }
  }
  EXPECT_EQ(glyphs, 3u) << "a, b and c";
  const auto b = layout.cluster_at_byte(ByteOffset{2});
  const auto controls = layout.cluster_at_byte(ByteOffset{3});
  ASSERT_TRUE(b && controls);
  EXPECT_GT(b->x, 0);
  EXPECT_FLOAT_EQ(controls->x, b->x + b->advance);
  EXPECT_FLOAT_EQ(controls->advance, 0);
}

TEST_F(LayoutTest, TextIndentMovesTheFirstLine) {
  auto layout = build("aaa bbb ccc", style_with("DejaVu Sans"));
  const float plain_max = layout.calculate_content_widths().max;
  layout.set_text_indent(20, false, false);
  EXPECT_NEAR(layout.calculate_content_widths().max, plain_max + 20, 0.01);
  layout.break_all_lines(60);
  layout.align(60, Alignment::Left);
  ASSERT_GT(layout.lines().size(), 1u);
  EXPECT_FLOAT_EQ(layout.lines()[0].metrics.offset, 20);
  EXPECT_FLOAT_EQ(layout.lines()[1].metrics.offset, 0);
  layout.set_text_indent(20, true, false);
  layout.break_all_lines(60);
  layout.align(60, Alignment::Left);
  EXPECT_FLOAT_EQ(layout.lines()[0].metrics.offset, 0);
  EXPECT_FLOAT_EQ(layout.lines()[1].metrics.offset, 20);
}

TEST_F(LayoutTest, TreeBuilderCollapsesWhiteSpace) {
  auto& builder = layouts.tree_builder(fonts(), 1, style_with("DejaVu Sans"));
  builder.push_text("  one \n\t two ");
  auto bold = style_with("DejaVu Sans");
  bold.font_weight = 700;
  builder.push_style_span(bold);
  builder.push_text("  three");
  builder.pop_style_span();
  builder.set_white_space_mode(WhiteSpaceCollapse::Preserve);
  builder.push_text("\n");
  builder.set_white_space_mode(WhiteSpaceCollapse::Collapse);
  builder.push_text("  four");
  Layout layout;
  EXPECT_EQ(builder.build_into(layout), "one two three\nfour");
  layout.break_all_lines(std::nullopt);
  ASSERT_EQ(layout.lines().size(), 2u);
  // The bold span is its own run in another face.
  const auto runs = runs_of(layout.lines()[0]);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_FALSE(runs[0]->font == runs[1]->font);
}

TEST_F(LayoutTest, EmptyTextHasOneLineOfTheStrutsHeight) {
  auto style = style_with("DejaVu Sans", 16);
  style.line_height = LineHeight::font_size_relative(1.2f);
  auto layout = build("", style);
  layout.break_all_lines(100);
  ASSERT_EQ(layout.lines().size(), 1u);
  EXPECT_FLOAT_EQ(layout.height(), 19.2f);
  EXPECT_EQ(layout.calculate_content_widths().max, 0);
  EXPECT_FALSE(layout.cluster_at_point(0, 0).has_value());
  EXPECT_FLOAT_EQ(Cursor{}.geometry(layout, 1.5f).y1, 19.2f);
}

TEST_F(LayoutTest, RepeatedTextIsNotShapedAgain) {
  const auto style = style_with("DejaVu Sans");
  layouts.clear_cache();
  const auto before = layouts.cache_stats();
  auto first = build("cached paragraph", style);
  auto second = build("cached paragraph", style);
  auto third = build("cached paragraph!", style);
  const auto after = layouts.cache_stats();
  EXPECT_EQ(after.hits - before.hits, 1u);
  EXPECT_EQ(after.misses - before.misses, 2u);
  EXPECT_EQ(first.data(), second.data());
  // A changed style is a different layout.
  auto red = style;
  red.brush = Brush{42};
  auto fourth = build("cached paragraph", red);
  fourth.break_all_lines(std::nullopt);
  EXPECT_EQ(runs_of(fourth.lines()[0])[0]->brush, Brush{42});
}

TEST_F(LayoutTest, OddTextLaysOutWithoutHarm) {
  const std::string long_word(5000, 'w');
  const std::vector<std::string> texts = {
      "bad \xFF\xFE utf-8 \xED\xA0\x80",
      "\u0301\u0301\u0301 marks without a base",
      "\u202Eoverride\u202C \u2067isolate\u2069 \u200F",
      std::string("nul\0inside", 11),
      "tabs\tand\r\ncrlf\r\rcr",
      "\n\n\n",
      long_word,
      "\U0001F600\U0001F600 \U000E0001 \uFFFF \U0010FFFD",
  };
  for (const auto& text : texts) {
    auto layout = build(text, style_with("DejaVu Sans"));
    for (const std::optional<float> width : {std::optional<float>(), std::optional<float>(1.0f), std::optional<float>(50.0f)}) {
      layout.break_all_lines(width);
      layout.align(width, Alignment::Justify);
      ASSERT_FALSE(layout.lines().empty());
      EXPECT_EQ(layout.lines().back().text_range.end, layout.text().size());
      for (float y = -5; y < layout.height() + 5; y += 7) {
        const auto cursor = Cursor::from_point(layout, 10, y);
        EXPECT_LE(cursor.index.value, layout.text().size());
        (void)cursor.geometry(layout, 1);
        (void)cursor_left(layout, cursor);
        (void)cursor_right(layout, cursor);
      }
      (void)selection_geometry(layout, {0, layout.text().size()});
    }
  }
}

TEST_F(LayoutTest, DecorationsAndSyntheticItalicReachTheRuns) {
  auto style = style_with("DejaVu Math TeX Gyre");  // a family with one upright face
  style.font_style = FontStyle::italic();
  style.has_underline = true;
  auto layout = build("x", style);
  layout.break_all_lines(std::nullopt);
  const auto* run = runs_of(layout.lines()[0])[0];
  EXPECT_FLOAT_EQ(run->synthetic_skew_degrees, 14);
  EXPECT_TRUE(run->has_underline);
  EXPECT_FALSE(run->has_strikethrough);
  EXPECT_LT(run->underline_offset, 0);
  EXPECT_GT(run->underline_size, 0);
  EXPECT_GT(run->strikethrough_offset, 0);
}

// Inline elements' margins, borders and padding take room at their start and end: the glyphs
// move, line breaking counts the room, and the lines say where each edge went.
TEST_F(LayoutTest, InlineEdgesTakeRoomAtTheirElementsEnds) {
  auto plain = build("abc de", style_with("DejaVu Sans"));
  plain.break_all_lines(std::nullopt);
  const float a = plain.cluster_at_byte(ByteOffset{0})->advance;
  const float b = plain.cluster_at_byte(ByteOffset{1})->advance;
  const float natural = plain.lines()[0].metrics.advance;

  // An element around "b" with 10 at its start and 6 at its end, and an empty one before "d".
  auto layout = build("abc de", style_with("DejaVu Sans"));
  layout.set_inline_edges({{1, 0, 10, true}, {2, 0, 6, false}, {4, 0, 3, true}, {4, 0, 2, false}});
  EXPECT_FLOAT_EQ(layout.calculate_content_widths().max, natural + 21);
  layout.break_all_lines(std::nullopt);
  ASSERT_EQ(layout.lines().size(), 1u);
  const Line& line = layout.lines()[0];
  EXPECT_NEAR(line.metrics.advance, natural + 21, 0.01);
  const auto on_b = layout.cluster_at_byte(ByteOffset{1});
  EXPECT_NEAR(on_b->x, a + 10, 0.01);
  EXPECT_NEAR(on_b->advance, b, 0.01);
  EXPECT_NEAR(layout.cluster_at_byte(ByteOffset{2})->x, a + 10 + b + 6, 0.01);
  ASSERT_EQ(line.edges.size(), 4u);
  const float before_d = layout.cluster_at_byte(ByteOffset{4})->x - 5;
  const float expected_x[] = {a, a + 10 + b, before_d, before_d + 3};
  for (std::uint32_t e = 0; e < 4; ++e) {
    EXPECT_EQ(line.edges[e].edge, e);
    EXPECT_NEAR(line.edges[e].x, expected_x[e], 0.01) << "edge " << e;
  }
  // A point on the left half of "b" is before it, one in the room after it is after it.
  const float y = line.metrics.baseline;
  EXPECT_EQ(Cursor::from_point(layout, a + 10 + b * 0.25f, y).index.value, 1u);
  EXPECT_EQ(Cursor::from_point(layout, a + 10 + b + 1, y).index.value, 2u);
  // The caret before "b" stands at its glyph, after the room.
  EXPECT_NEAR(Cursor::from_point(layout, a + 2, y).x(layout), a + 10, 0.01);

  // Where the text fits only without the room, the line breaks, and the room goes with its text.
  layout.break_all_lines(natural + 5);
  ASSERT_EQ(layout.lines().size(), 2u);
  EXPECT_EQ(layout.lines()[0].edges.size(), 2u);
  ASSERT_EQ(layout.lines()[1].edges.size(), 2u);
  EXPECT_NEAR(layout.lines()[1].edges[0].x, 0, 0.01);
}

// An element that closes where an empty one stands keeps the empty one inside it, and room at the
// very ends of the text goes with the first and last clusters.
TEST_F(LayoutTest, InlineEdgesKeepTheirDocumentOrder) {
  auto layout = build("xy", style_with("DejaVu Sans"));
  // <a 1>x<b 4 8></b></a 16>y<c 32 64></c>: the room in pixels at each edge
  layout.set_inline_edges(
      {{0, 0, 1, true}, {1, 0, 4, true}, {1, 0, 8, false}, {1, 0, 16, false}, {2, 0, 32, true}, {2, 0, 64, false}});
  layout.break_all_lines(std::nullopt);
  const Line& line = layout.lines()[0];
  ASSERT_EQ(line.edges.size(), 6u);
  for (std::size_t e = 1; e < line.edges.size(); ++e) {
    EXPECT_EQ(line.edges[e].edge, e);
    EXPECT_GT(line.edges[e].x, line.edges[e - 1].x) << "edge " << e;
  }
  const auto y = layout.cluster_at_byte(ByteOffset{1});
  EXPECT_NEAR(line.edges[3].x + 16, y->x, 0.01);
  EXPECT_NEAR(line.metrics.advance, y->x + y->advance + 96, 0.01);

  // Without any text the room is the line's whole content.
  auto empty = build("", style_with("DejaVu Sans"));
  empty.set_inline_edges({{0, 0, 10, true}, {0, 0, 5, false}});
  EXPECT_FLOAT_EQ(empty.calculate_content_widths().min, 15);
  empty.break_all_lines(std::nullopt);
  ASSERT_EQ(empty.lines().size(), 1u);
  EXPECT_FLOAT_EQ(empty.lines()[0].metrics.advance, 15);
  ASSERT_EQ(empty.lines()[0].edges.size(), 2u);
  EXPECT_FLOAT_EQ(empty.lines()[0].edges[1].x, 10);
}

// <s 10>ab </s>cd: at a wrap after the space, the space hangs but the element's end room stays in
// the line, right after "ab", and the space stands after it; the room never moves the break.
TEST_F(LayoutTest, RoomBesideAHangingSpaceStaysInTheLine) {
  auto layout = build("ab cd", style_with("DejaVu Sans"));
  layout.break_all_lines(std::nullopt);
  const float ab = layout.cluster_at_byte(ByteOffset{0})->advance + layout.cluster_at_byte(ByteOffset{1})->advance;
  layout.set_inline_edges({{0, 0, 0, true}, {3, 0, 10, false}});
  EXPECT_NEAR(layout.calculate_content_widths().min, ab + 10, 0.01);
  for (const float width : {ab + 12, ab + 2}) {  // the room fits, or overflows the line
    layout.break_all_lines(width);
    ASSERT_EQ(layout.lines().size(), 2u) << width;
    const Line& first = layout.lines()[0];
    EXPECT_NEAR(first.metrics.advance, ab + 10, 0.01) << width;
    ASSERT_EQ(first.edges.size(), 2u);
    EXPECT_NEAR(first.edges[1].x, ab, 0.01);
    EXPECT_NEAR(layout.cluster_at_byte(ByteOffset{2})->x, ab + 10, 0.01);
    EXPECT_EQ(layout.lines()[1].text_range.start, 3u);
  }
}

}  // namespace
