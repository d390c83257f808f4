// Inline layout through resolve: line widths at other scales, alignment, inline boxes with their
// margins, absolutely positioned boxes in a line, text-indent, text-overflow: ellipsis, and a
// whole HTML document laid out with its text.

#include <gtest/gtest.h>

#include "laid_out.h"

namespace brastel_dom {
namespace {

using namespace brastel_dom::testing;

const pelvar::Layout& lines_of(const Laid& laid, std::string_view id) {
  return laid.doc->node(id_of(laid, id)).element_data()->inline_layout_data->layout;
}

// Written into single-quoted style attributes, after the line heights it must not reset.
const char* const dejavu = "font-family:\"DejaVu Sans\";font-size:16px;";

TEST(InlineLayout, AnEmptyParagraphTakesNoHeight) {
  auto laid = lay_out("<p id=p style='margin:0;padding:0 5px'><span></span></p><div id=after style='height:3px'></div>");
  EXPECT_EQ(box_of(*laid, "p").height, 0);
  EXPECT_EQ(box_of(*laid, "p").width, 800);
  EXPECT_EQ(box_of(*laid, "after").y, 0);
}

TEST(InlineLayout, LinesAreBrokenInDevicePixelsAtTheDocumentsScale) {
  const std::string html = std::string("<p id=p style='margin:0;width:100px;") + dejavu +
                           "'>words that wrap in a box a hundred pixels wide</p>";
  auto one = lay_out(html);
  auto two = lay_out(html);
  two->doc->set_viewport({1600, 1200, 2.0f, 1.0f});
  two->doc->resolve(0);
  const pelvar::Layout& at_two = lines_of(*two, "p");
  EXPECT_EQ(at_two.scale(), 2.0f);
  EXPECT_EQ(at_two.lines().size(), lines_of(*one, "p").lines().size());
  for (const pelvar::Line& line : at_two.lines()) EXPECT_LE(line.metrics.advance, 200.0f);
  EXPECT_EQ(box_of(*two, "p").width, 100);
  EXPECT_NEAR(box_of(*two, "p").height, box_of(*one, "p").height, 1.0f);
}

TEST(InlineLayout, AlignmentKeywords) {
  struct Case {
    const char* align;
    float x;  // of a 50 px box in a 200 px line
  };
  const Case cases[] = {{"start", 0}, {"left", 0}, {"end", 150}, {"right", 150}, {"center", 75},
                        {"-moz-center", 75}, {"-moz-right", 150}, {"justify", 0}};
  for (const Case& c : cases) {
    auto laid = lay_out(std::string("<div style='width:200px;text-align:") + c.align +
                        "'><span id=b style='display:inline-block;width:50px;height:5px'></span></div>");
    EXPECT_EQ(box_of(*laid, "b").x, c.x) << c.align;
  }
}

TEST(InlineLayout, InlineBoxesArePlacedWithTheirMarginsInsideThePadding) {
  auto laid = lay_out(std::string("<p id=p style='margin:0;padding:3px 7px;border:2px solid;line-height:0;") + dejavu +
                      "'><img id=i width=20 height=10 style='margin:5px'></p>");
  const pelvar::Layout& layout = lines_of(*laid, "p");
  ASSERT_EQ(layout.inline_boxes().size(), 1u);
  EXPECT_EQ(layout.inline_boxes()[0].width, 30);
  EXPECT_EQ(layout.inline_boxes()[0].height, 20);
  const Box img = box_of(*laid, "i");
  EXPECT_EQ(img.x, 2 + 7 + 5);
  EXPECT_EQ(img.width, 20);
  EXPECT_EQ(img.height, 10);
  // The box sits on the baseline with its bottom margin: its margin box is the line's content.
  EXPECT_EQ(box_of(*laid, "p").height, 2 + 3 + 20 + 3 + 2);
}

// A button taller than its line centres it by moving the line: its used padding stays what its
// style says, and the text is painted and hit where it is drawn.
TEST(InlineLayout, AButtonCentresItsLineWithoutChangingItsPadding) {
  auto laid = lay_out(std::string("<button id=b style='height:60px;padding:2px 6px;border:1px solid;line-height:20px;") +
                      dejavu + "'>Go</button>");
  const NodeId button = id_of(*laid, "b");
  const layout::Layout& box = laid->doc->node(button).final_layout();
  EXPECT_EQ(box.size.height, 60);
  EXPECT_EQ(box.padding.top, 2);
  EXPECT_EQ(box.padding.bottom, 2);
  // 54 px of content height around a 20 px line: it starts 17 px down.
  const pelvar::Layout& lines = lines_of(*laid, "b");
  ASSERT_EQ(lines.lines().size(), 1u);
  EXPECT_EQ(lines.lines().front().metrics.min_coord, 17);
  const float top = box_of(*laid, "b").y;
  const auto on_text = laid->doc->hit(12, top + 1 + 2 + 17 + 10);
  ASSERT_TRUE(on_text);
  EXPECT_TRUE(on_text->is_text);
  EXPECT_EQ(on_text->node_id, laid->doc->node(button).children.front());
  // Laid out again with nothing changed, the line stays where it is.
  laid->doc->resolve(1.0 / 60);
  EXPECT_EQ(lines_of(*laid, "b").lines().front().metrics.min_coord, 17);
  EXPECT_EQ(laid->doc->node(button).final_layout().padding.top, 2);
}

TEST(InlineLayout, AbsoluteBoxesInALineUseTheirInsetsOrTheirPlaceInTheLine) {
  // The paragraph is positioned: it is the containing block of its positioned boxes.
  auto laid = lay_out(std::string("<p id=p style='position:relative;margin:0;width:300px;border-left:4px solid;") +
                      dejavu +
                      "'>text <span id=l style='position:absolute;left:10px;margin-left:2px;width:20px;height:5px'></span>"
                      "<span id=r style='position:absolute;right:10px;margin-right:3px;width:20px;height:5px'></span>"
                      "<span id=n style='position:absolute;width:20px;height:5px'></span>after</p>");
  EXPECT_EQ(box_of(*laid, "l").x, 4 + 2 + 10);
  EXPECT_EQ(box_of(*laid, "r").x, 4 + 300 - 10 - 20 - 3);
  // Without insets: where the line put it, after "text ", and taking no room in the line.
  const pelvar::Layout& layout = lines_of(*laid, "p");
  const float text_width = layout.lines()[0].clusters[5].x;
  EXPECT_NEAR(box_of(*laid, "n").x, 4 + text_width, 1.0f);
  EXPECT_EQ(layout.lines().size(), 1u);
}

// An underline drawn as a positioned ::after of a tab, for example: an auto width or height between
// two insets is the room they leave in the root's padding box, less the margins.
TEST(InlineLayout, AnAbsoluteBoxWithAnAutoSizeFillsTheRoomBetweenItsInsets) {
  auto laid = lay_out(std::string("<p id=p style='margin:0;width:300px;height:40px;padding:0 10px;position:relative;") + dejavu +
                      "'>tab<span id=h style='position:absolute;left:9px;right:9px;bottom:0;height:2px'></span>"
                      "<span id=v style='position:absolute;top:5px;bottom:5px;left:0;width:3px;margin:1px'></span></p>");
  const Box h = box_of(*laid, "h");
  EXPECT_EQ(h.x, 9);
  EXPECT_EQ(h.y, 38);
  EXPECT_EQ(h.width, 320 - 9 - 9);
  EXPECT_EQ(h.height, 2);
  const Box v = box_of(*laid, "v");
  EXPECT_EQ(v.y, 5 + 1);
  EXPECT_EQ(v.height, 40 - 5 - 5 - 2);
  EXPECT_EQ(v.width, 3);
}

TEST(InlineLayout, TextIndentIsOfTheContentWidth) {
  struct Case {
    const char* style;
    float x;
  };
  const Case cases[] = {{"width:200px;text-indent:10%", 20}, {"width:200px;text-indent:15px", 15},
                        {"display:inline-block;text-indent:10%", 0}, {"width:200px", 0}};
  for (const Case& c : cases) {
    auto laid = lay_out(std::string("<div style='") + c.style + "'><span id=b style='display:inline-block;width:5px;"
                        "height:5px'></span></div>");
    EXPECT_EQ(box_of(*laid, "b").x, c.x) << c.style;
  }
}

TEST(InlineLayout, AnOverflowingLineEndsWithAnEllipsisWhereItIsCut) {
  const std::string text = "a single line of text that is much too long for its box";
  auto laid = lay_out(std::string("<div id=e style='width:150px;overflow:hidden;white-space:nowrap;"
                                  "text-overflow:ellipsis;") + dejavu + "'>" + text + "</div>"
                      "<div id=v style='width:150px;white-space:nowrap;text-overflow:ellipsis;" + dejavu + "'>" + text +
                      "</div><div id=s style='width:150px;overflow:hidden;white-space:nowrap;text-overflow:ellipsis;" +
                      dejavu + "'>dog</div>");
  const pelvar::Line& line = lines_of(*laid, "e").lines().front();
  EXPECT_LE(line.metrics.advance, 150.0f);
  EXPECT_GT(line.metrics.advance, 130.0f);
  const auto& last = std::get<pelvar::GlyphRun>(line.items.back());
  const auto& first = std::get<pelvar::GlyphRun>(line.items.front());
  ASSERT_EQ(last.glyphs.size(), 1u);  // the "…"
  EXPECT_GE(last.offset + 0.001f, first.offset + first.advance);
  // Only a box that clips its overflow gets one; a line that fits is left alone.
  EXPECT_GT(lines_of(*laid, "v").lines().front().metrics.advance, 150.0f);
  const pelvar::Line& fits = lines_of(*laid, "s").lines().front();
  EXPECT_EQ(fits.clusters.size(), 3u);
}

TEST(InlineLayout, AWholeHtmlDocumentParsesStylesAndLaysOutItsText) {
  auto laid = lay_out_document(
      "<head><title>Page</title><style>body{margin:10px;font:16px 'DejaVu Sans'} "
      "p{width:200px;line-height:20px} .big{font-size:32px}</style></head>"
      "<body><h1 class=big id=h>Heading</h1><p id=p>A paragraph of text long enough to wrap over "
      "several lines at two hundred pixels.</p><ul><li id=li>item</li></ul></body>");
  TestDocument& doc = laid->doc;
  const NodeId html = laid->frame.html;
  EXPECT_EQ(doc.shell->titles.back(), "Page");
  const auto p = find_id(*doc, html, "p");
  ASSERT_TRUE(p);
  const node::Node& paragraph = doc->node(*p);
  ASSERT_TRUE(paragraph.flags.contains(node::NodeFlags::IS_INLINE_ROOT));
  const pelvar::Layout& layout = paragraph.element_data()->inline_layout_data->layout;
  EXPECT_GE(layout.lines().size(), 3u);
  EXPECT_EQ(paragraph.final_layout().size.height, 20.0f * static_cast<float>(layout.lines().size()));
  EXPECT_EQ(paragraph.final_layout().size.width, 200.0f);
  const auto [x, y] = paragraph.absolute_position(0, 0);
  EXPECT_EQ(x, 10);
  EXPECT_GT(y, 40);  // below the 32 px heading and its margins
  EXPECT_TRUE(doc->node(*find_id(*doc, html, "li")).element_data()->list_item_data);
}

}  // namespace
}  // namespace brastel_dom
