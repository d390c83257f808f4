// Layout of styled documents: the dispatch of nodes to leaves, replaced elements, tables and the
// engine's algorithms, and the corpus of block, flex, grid and table cases laid out through the
// document with the boxes headless Chromium recorded for them.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "brastel_dom/layout/dispatch.h"
#include "brastel_dom/layout/table.h"
#include "cressa_tavrin/convert.h"
#include "laid_out.h"

namespace brastel_dom {
namespace {

using namespace brastel_dom::testing;
using layout::TableContext;

// The size a node is laid out at when nothing but the space is given, as an atomic inline box is.
tavrin::Size<float> measure(Laid& laid, std::string_view id, tavrin::AvailableSpace width) {
  // Lays the one node out again, directly and outside the document's own resolve, so tests can
  // change a node after `lay_out` and measure the result. The width is used twice: as the
  // available space and, when it is definite, as the parent's width. Under min-content or
  // max-content the parent's width stays unknown. The parent's height is always unknown.
  tavrin::LayoutInput input;
  input.run_mode = tavrin::RunMode::PerformLayout;
  input.sizing_mode = tavrin::SizingMode::InherentSize;
  input.parent_size = {width.into_option(), std::nullopt};
  input.available_space = {width, tavrin::AvailableSpace::max_content()};
  const auto node = find_id(*laid.doc, laid.frame.html, id);
  EXPECT_TRUE(node) << id;
  return layout::compute_child_layout_internal(*laid.doc, *node, input).size;
}

// Each case is first resolved as a whole document, which gives the control its layout style, and
// is then measured alone under the space named in the case. The sizes depend on the metrics of the
// font in the style, so they hold only where that font is found.
TEST(LayoutDispatch, FormControlsAreMeasuredLeaves) {
  using tavrin::AvailableSpace;
  struct Case {
    const char* html;
    AvailableSpace space;
    float width, height;
  };
  const AvailableSpace max = AvailableSpace::max_content();
  // The expected widths are rounded up to whole pixels. For the text area 20 x 8.11 = 162.2
  // becomes 163, plus 15 is 178; with 10 columns 81.1 becomes 82, plus 15 is 97. For the text
  // input 20 x 8.11 + 45 - 8.11 = 199.1 becomes 200, and size 10 gives 118. A size of 0 counts as
  // the default 20. A checkbox is a square of the shorter side, 14, and padding of 1px on each
  // side makes that 16.
  const Case cases[] = {
      // DejaVu Sans at 16 px: an average character of 8.11 px, a bounding box 45 px wide, lines of
      // 19 px. A text area is `cols` characters (20) and the scrollbar's 15 px wide, `rows` lines (2)
      // tall; a text input `size` characters (20) and the widest glyph less one character.
      {"<textarea id=x style='font:16px \"DejaVu Sans\";padding:0;border:0'></textarea>", max, 178, 38},
      {"<textarea id=x cols=10 style='font:16px \"DejaVu Sans\";padding:0;border:0'></textarea>", max, 97, 38},
      {"<textarea id=x rows=5 style='font:16px \"DejaVu Sans\";line-height:19.2px;padding:0;border:0'></textarea>",
       max, 178, 96},
      {"<input id=x style='font:16px \"DejaVu Sans\";padding:0;border:0;line-height:20px'>",
       AvailableSpace::definite(150), 150, 20},
      {"<input id=x style='font:16px \"DejaVu Sans\";padding:0;border:0;line-height:20px'>", max, 200, 20},
      {"<input id=x size=10 style='font:16px \"DejaVu Sans\";padding:0;border:0;line-height:20px'>", max, 118, 20},
      {"<input id=x size=0 style='font:16px \"DejaVu Sans\";padding:0;border:0;line-height:20px'>", max, 200, 20},
      {"<input id=x style='padding:0;border:0;line-height:20px'>", AvailableSpace::min_content(), 0, 20},
      {"<input id=x type=range style='width:auto;height:auto;line-height:18px'>", max, 160, 20},
      {"<input id=x type=range style='width:auto;height:auto;line-height:24px'>", max, 160, 24},
      {"<input id=x type=checkbox style='width:20px;height:14px;padding:0;border:0'>", max, 14, 14},
      {"<input id=x type=checkbox style='width:20px;height:14px;padding:1px;border:0'>", max, 16, 16},
      {"<input id=x type=hidden style='width:20px;height:14px'>", max, 0, 0},
      {"<input id=x type=number style='width:50px;height:14px;padding:0;border:0'>", max, 50, 14},
  };
  for (const Case& c : cases) {
    // Every case uses the id `x`, so each needs a document of its own.
    auto laid = lay_out(c.html);
    const tavrin::Size<float> size = measure(*laid, "x", c.space);
    EXPECT_NEAR(size.width, c.width, 0.01f) << c.html;
    EXPECT_NEAR(size.height, c.height, 0.01f) << c.html;
  }
  auto hidden = lay_out("<input id=x type=hidden>");
  (void)measure(*hidden, "x", max);
  // The zero size in the table above could also come from a box that collapsed; this checks that
  // the hidden input's layout style itself says it has no box. The measured size is discarded
  // here.
  EXPECT_EQ(hidden->doc->node(*find_id(*hidden->doc, hidden->frame.html, "x")).layout_style().display,
            tavrin::Display::None);
  auto text = lay_out("text");
  tavrin::LayoutInput input;
  // A text node handed to the dispatch by itself gives the default, empty output, even with a
  // default input.
  EXPECT_EQ(layout::compute_child_layout_internal(*text->doc, text->doc->node(text->frame.body).children[0], input),
            tavrin::LayoutOutput{});
}

// Covers the order in which a replaced element finds its size: its attributes, the natural size of
// its image, and the ratio of that image for a side that is not given.
TEST(LayoutDispatch, ReplacedElementsUseTheirImageSize) {
  auto laid = lay_out("<img id=i><img id=j width=80><canvas id=k></canvas><img id=m height=50>");
  BaseDocument& doc = *laid->doc;
  node::RasterImageData raster;
  raster.width = 400;
  raster.height = 200;
  // The image data is put in after the document was resolved, so the sizes below come from the new
  // measurement and not from the first layout. `j` is left without data on purpose.
  for (const char* id : {"i", "m"}) {
    doc.node(*find_id(doc, laid->frame.html, id)).element_data()->special_data =
        node::special::Image{node::ImageData{raster}};
  }
  const tavrin::AvailableSpace block = tavrin::AvailableSpace::definite(300);
  // The natural size 400 x 200 is wider than the 300 on offer, so the width is cut to 300 and the
  // height follows the 2:1 ratio to 150. With max-content space, on the next line, nothing cuts
  // it.
  EXPECT_EQ(measure(*laid, "i", block), (tavrin::Size<float>{300, 150}));
  EXPECT_EQ(measure(*laid, "i", tavrin::AvailableSpace::max_content()), (tavrin::Size<float>{400, 200}));
  // The height attribute is 50 and the ratio 400 / 200 = 2, so the width is 100, well inside the
  // 300 available.
  EXPECT_EQ(measure(*laid, "m", block), (tavrin::Size<float>{100, 50}));
  EXPECT_EQ(measure(*laid, "j", block), (tavrin::Size<float>{80, 0}));  // no image data yet
  EXPECT_EQ(measure(*laid, "k", block), (tavrin::Size<float>{0, 0}));
}

TEST(LayoutDispatch, AttributesThatAreNoSizeFallBackToTheDefaults) {
  using tavrin::AvailableSpace;
  struct Case {
    const char* html;
    float width, height;
  };
  // The tail shared by all cases: it closes the opening tag begun in the loop. The line height of
  // 19.2px makes the default of 2 rows come to 38.4, which tells it apart from the 38 that the
  // font's own line height gives.
  const char* textarea = "style='font:16px \"DejaVu Sans\";line-height:19.2px;padding:0;border:0'></textarea>";
  // An attribute that is no number leaves the other one in force: `cols=nan rows=3` keeps 20
  // columns and gives 3 x 19.2 = 57.6. `1e38` reads as 1, so one row is 19.2 and one column is
  // 8.11 rounded up to 9, plus 15 = 24. At the cap, 65,536 x 19.2 = 1,258,291.2.
  const Case cases[] = {
      {"rows=nan", 178, 38.4f},   {"rows=inf", 178, 38.4f},  {"rows=-inf", 178, 38.4f}, {"rows=0", 178, 38.4f},
      {"cols=inf", 178, 38.4f},   {"cols=nan rows=3", 178, 57.6f},
      // Digits count up to the first other character, as HTML parses integers.
      {"rows=1e38 cols=1e38", 24, 19.2f},
      // Beyond any layout: kept at 65,536 rows and columns.
      {"rows=99999999999 cols=99999999999", 531471, 1258291.2f},
  };
  for (const Case& c : cases) {
    auto laid = lay_out(std::string("<textarea id=x ") + c.html + " " + textarea);
    const tavrin::Size<float> size = measure(*laid, "x", AvailableSpace::max_content());
    // The tolerance is wider than in the test above because of the capped case: floats near
    // 1,258,291 lie 0.125 apart, so a bound of 0.01 would ask for more precision than they have.
    EXPECT_NEAR(size.width, c.width, 0.5f) << c.html;
    EXPECT_NEAR(size.height, c.height, 0.5f) << c.html;
    // This reads the box stored by the document's resolve at 800 x 600, whereas `size` comes from
    // the separate measurement, so both routes are checked for infinities.
    const Box box = box_of(*laid, "x");
    EXPECT_TRUE(std::isfinite(box.width) && std::isfinite(box.height)) << c.html;
  }
  // An image without data: infinite attributes count as absent, so nothing is derived from them.
  for (const char* img : {"<img id=x width=inf>", "<img id=x width=nan height=inf>", "<canvas id=x width=inf>"}) {
    auto laid = lay_out(img);
    // The comparison is exact: a NaN in either side would make it fail, since NaN equals nothing.
    EXPECT_EQ(measure(*laid, "x", AvailableSpace::max_content()), (tavrin::Size<float>{0, 0})) << img;
  }
}

// Seeded random documents of tables, replaced elements, form controls, lists, text, inline boxes
// and containers with extreme, contradictory and malformed styles and attributes, out-of-flow and
// floated boxes inside inline content among them: layout finishes and every box is finite, and so
// is every line of text.
TEST(LayoutDispatch, RandomDocumentsLayOutToFiniteBoxes) {
  // Tags are nested without regard to what HTML allows, so the parser drops or moves some of them,
  // such as a `td` outside a table. The tree that is laid out can therefore differ from the string
  // printed on failure.
  const char* const tags[] = {"div", "table", "tr", "td", "tbody", "img", "canvas", "input", "textarea", "svg",
                              "span", "p", "b", "br", "ul", "ol", "li", "button"};
  // The texts cover an empty string, spaces that collapse, a word too long to break, a newline and
  // a tab, character references, and a Latin letter next to Arabic ones, which mixes the two
  // writing directions in one run.
  const char* const texts[] = {"", "word ", " two  words ", "a-very-long-unbreakable-word", "\n pre \t text ",
                               "&nbsp;&amp;", "\u00e9\u0627\u0644"};
  // Lengths such as 1e30 fit in a float, whose limit is about 3.4e38, but the product of two of
  // them does not, so unguarded arithmetic turns into infinity and then, by subtraction, NaN. The
  // divisions by zero inside `calc` bring such values in through the style itself. Several
  // declarations can land on one element, where a later one overrides an earlier one for the same
  // property.
  const char* const declarations[] = {
      "display:flex", "display:grid", "display:table", "display:table-row", "display:table-cell",
      "display:contents", "display:none", "position:absolute", "width:50%", "width:1e30px", "height:-5px",
      "min-width:200%", "min-height:50px", "max-height:0", "margin:auto", "margin:-1e9px", "padding:10%",
      "border:5px solid", "flex:1e30", "flex-wrap:wrap-reverse", "grid-template-columns:repeat(auto-fit,minmax(0,1fr))",
      "grid-column:span 60000", "grid-row:-30000", "aspect-ratio:0/1", "aspect-ratio:1e30/1", "box-sizing:border-box",
      "overflow:scroll", "border-collapse:collapse", "table-layout:fixed", "border-spacing:1e30px", "gap:1e30px",
      "left:1e30px", "inset:0", "align-items:baseline", "grid-template-rows:fit-content(50%) 1fr",
      "flex-basis:calc(50% + 1e30px)", "width:calc(0px / 0)", "line-height:calc(0 / 0)",
      "display:inline", "display:inline-block", "display:inline-flex", "display:list-item", "float:left",
      "position:fixed", "vertical-align:middle", "vertical-align:top", "vertical-align:-1e30px", "vertical-align:50%",
      "white-space:pre", "white-space:nowrap", "white-space:pre-line", "letter-spacing:1e30px", "word-spacing:-1e9px",
      "text-indent:1e30px", "text-indent:-50%", "line-height:0", "line-height:1e30px", "font-size:0",
      "font-size:1e6px", "text-align:justify", "text-align:center", "text-overflow:ellipsis", "overflow:hidden",
      "list-style-position:inside", "list-style-type:lower-alpha", "list-style-type:'>>'", "text-transform:uppercase",
      "overflow-wrap:anywhere", "word-break:break-all"};
  // Each entry starts with a space because it is appended straight to the tag name; the empty one
  // leaves the element without an attribute.
  const char* const attributes[] = {"",           " colspan=0", " colspan=99999", " rowspan=3",     " width=1e30",
                                    " height=nan", " rows=nan",  " cols=1e10",     " type=checkbox", " type=range",
                                    " type=hidden"};
  // The fixed seed makes a run repeatable with the same standard library. The generator's sequence
  // is fixed by the C++ standard but the distribution's is not, so another library may build other
  // documents. Adding or reordering entries or calls to `pick` also changes every document that
  // follows.
  std::mt19937 rng(7);
  // Gives an index from 0 to n - 1, so `n` must be at least 1; with 0 the upper bound would wrap
  // round.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // Appends one element and its descendants to `html`. A lambda cannot name itself, so it receives
  // itself as `self` in order to recurse.
  auto element = [&](auto&& self, std::string& html, int depth) -> void {
    const std::string tag = tags[pick(std::size(tags))];
    html += "<" + tag + attributes[pick(std::size(attributes))] + " style=\"";
    // `pick(4)` is drawn once, as the start value, and gives 0 to 3 declarations.
    for (std::size_t k = pick(4); k > 0; --k) html += std::string(declarations[pick(std::size(declarations))]) + ";";
    html += "\">";
    // These are void elements in HTML: they take no content and no end tag, so the branch ends
    // here.
    if (tag == "img" || tag == "input" || tag == "br") return;
    html += texts[pick(std::size(texts))];
    // Depths 0 to 3 take up to 3 children and depth 4 takes none, which ends the recursion. One
    // call thus writes at most 1 + 3 + 9 + 27 + 81 = 121 elements.
    for (std::size_t i = depth < 4 ? pick(4) : 0; i > 0; --i) {
      self(self, html, depth + 1);
      html += texts[pick(std::size(texts))];
    }
    html += "</" + tag + ">";
  };
  // All rounds draw from the same generator, so a round cannot be rebuilt without running those
  // before it. That is why the failure message carries the whole HTML.
  for (int round = 0; round < 200; ++round) {
    std::string html;
    for (int i = 0; i < 3; ++i) element(element, html, 0);
    auto laid = lay_out(html);
    bool finite = true;
    std::string where;
    // `finite` is only ever and-ed with further checks, so one bad value keeps it false for the
    // rest of the round. `where` is set before the checks so that it already describes the node
    // when one of them fails.
    laid->doc->visit_preorder(laid->frame.html, [&](const node::Node& n) {
      where = n.node_debug_str();
      const layout::Layout& l = n.final_layout();
      for (float v : {l.location.x, l.location.y, l.size.width, l.size.height, l.content_size.width,
                      l.content_size.height}) {
        finite = finite && std::isfinite(v);
      }
      // Only elements with an inline layout have text to check. The box can be finite while a line
      // inside it is not, so the baseline and offset of each line are tested as well.
      if (const node::ElementData* element = n.element_data(); element && element->inline_layout_data) {
        const pelvar::Layout& text = element->inline_layout_data->layout;
        finite = finite && std::isfinite(text.height()) && std::isfinite(text.width());
        for (const pelvar::Line& line : text.lines()) {
          finite = finite && std::isfinite(line.metrics.baseline) && std::isfinite(line.metrics.offset);
        }
      }
      return finite;
    });
    ASSERT_TRUE(finite) << where << " in " << html;
  }
}

// The source leaves out `</td>` and puts a stray `div` in the table. The parser closes the cells
// and moves the `div` out, which leaves three rows and eight cells: f1 to f3, then a and b, then
// c, d and e.
TEST(TableContext, RowsCellsTracksAndGaps) {
  auto laid = lay_out(
      "<table id=t style='border-spacing:3px 4px'>"
      "<tfoot><tr><td>f1<td>f2<td>f3</tr></tfoot>"
      "<tbody><tr><td colspan=2 style='width:100px;padding:0 5px'>a<td style='width:50%'>b</tr>"
      "<tr><td rowspan=2>c<td colspan=x>d<td>e</tr></tbody><div>no cell</div></table>");
  BaseDocument& doc = *laid->doc;
  const NodeId table = *find_id(doc, laid->frame.html, "t");
  const auto* root = doc.node(table).element_data()->special_as<node::special::TableRoot>();
  ASSERT_TRUE(root);
  const TableContext& ctx = *root->context;
  // The indexes used below follow source order: 0 to 2 are the footer's cells, 3 and 4 are a and
  // b, and 5 to 7 are c, d and e.
  ASSERT_EQ(ctx.items.size(), 8u);
  ASSERT_EQ(ctx.rows.size(), 3u);
  // The footer came first in the source, so its row is row 1 and gives the column tracks.
  const auto& cols = ctx.style.grid_template_columns;
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(ctx.style.grid_template_rows.size(), 3u);
  EXPECT_EQ(ctx.items[3].style.grid_row.start, tavrin::GridPlacement::line_at(2));
  EXPECT_EQ(ctx.items[3].style.grid_column.end, tavrin::GridPlacement::span_of(2));
  EXPECT_EQ(ctx.items[4].style.grid_column.start, tavrin::GridPlacement::line_at(3));
  EXPECT_EQ(ctx.items[5].style.grid_row.end, tavrin::GridPlacement::span_of(1));     // cut at the group's end
  EXPECT_EQ(ctx.items[6].style.grid_column.end, tavrin::GridPlacement::span_of(1));  // colspan=x
  // Cell a declares 100px, yet its item style has an automatic width: the cell is sized by its
  // column and not by its own width.
  EXPECT_TRUE(ctx.items[3].style.size.width.is_auto());
  EXPECT_EQ(ctx.style.gap, (tavrin::Size<tavrin::LengthPercentage>{tavrin::LengthPercentage::length(3),
                                                                   tavrin::LengthPercentage::length(4)}));
  EXPECT_TRUE(ctx.style.item_is_table);
  EXPECT_FALSE(ctx.border_collapse);
  EXPECT_TRUE(ctx.computed_grid_info.get().has_value());

  // A block placed directly in the table (the HTML parser would have moved it out) makes no cells.
  {
    // The nodes are built through the mutator because parsed HTML could not produce this tree. The
    // block ends the mutator's life before `resolve` runs, as in `lay_out`.
    auto m = doc.mutate();
    const NodeId div = element(m, "div");
    append(m, div, {element(m, "td")});
    append(m, table, {div});
  }
  doc.resolve(0);
  // The context is built afresh from the changed tree. The `td` inside the `div` is not picked up,
  // so the count stays at 8.
  EXPECT_EQ(layout::build_table_context(doc, table).context->items.size(), 8u);
}

TEST(TableContext, FirstRowTracksAndCollapsedBorders) {
  auto laid = lay_out(
      "<table id=t style='border-collapse:collapse;table-layout:fixed'><tr>"
      "<td style='width:100px;padding:5px;border-left:2px solid;border-right:4px solid'>a</td>"
      "<td style='width:50%'>b</td><td>c</td></tr><tr><td>d<td>e<td>f<td>g</tr></table>"
      "<table id=u><tr><td style='width:50%'>x</td></tr></table>");
  BaseDocument& doc = *laid->doc;
  // The returned reference points into the context that the table's element holds, so it must not
  // be kept across a change that replaces that context.
  auto context_of = [&](const char* id) -> const TableContext& {
    return *doc.node(*find_id(doc, laid->frame.html, id))
                .element_data()
                ->special_as<node::special::TableRoot>()
                ->context;
  };
  const TableContext& t = context_of("t");
  ASSERT_EQ(t.style.grid_template_columns.size(), 4u);  // padded with an auto track to the last row's count
  // The track holds the cell's width plus its side padding, 100 + 5 + 5 = 110. The 2px and 4px
  // borders are not part of it, since collapsed borders are accounted for by the gap.
  EXPECT_EQ(t.style.grid_template_columns[0].single,
            tavrin::TrackSizingFunction::fixed(tavrin::LengthPercentage::length(110)));
  EXPECT_EQ(t.style.grid_template_columns[1].single,
            tavrin::TrackSizingFunction::fixed(tavrin::LengthPercentage::percent(0.5f)));
  EXPECT_EQ(t.style.grid_template_columns[2].single, tavrin::TrackSizingFunction::auto_());
  EXPECT_EQ(t.style.grid_template_columns[3].single, tavrin::TrackSizingFunction::auto_());
  EXPECT_TRUE(t.border_collapse);
  // The wider of the first cell's side borders, 4 rather than 2, becomes both the column gap and
  // the table's left border. The cells' own borders are zero, as the loop below checks, so a
  // shared edge is not counted twice.
  EXPECT_EQ(t.style.gap.width, tavrin::LengthPercentage::length(4));
  EXPECT_EQ(t.style.border.left, tavrin::LengthPercentage::length(4));
  for (const layout::TableCell& cell : t.items) EXPECT_EQ(cell.style.border, tavrin::Rect<tavrin::LengthPercentage>{});
  // Without table-layout: fixed a percentage width gives an auto track.
  EXPECT_EQ(context_of("u").style.grid_template_columns[0].single, tavrin::TrackSizingFunction::auto_());
}

// The single cell asks for 300 x 40 in a table of 100 x 20, so its content overflows on both axes.
TEST(TableContext, ContentSizeIsCappedAtTheTableSize) {
  auto laid = lay_out(
      "<table id=t style='width:100px;height:20px;border-spacing:0'><tr>"
      "<td style='width:300px;height:40px;padding:0'></td></tr></table>");
  BaseDocument& doc = *laid->doc;
  const NodeId table = *find_id(doc, laid->frame.html, "t");
  // The layout before rounding to pixels is read, so that rounding cannot hide a small difference
  // between the two sizes.
  const layout::Layout& l = doc.node(table).unrounded_layout();
  EXPECT_EQ(l.size.width, 100);
  EXPECT_EQ(l.content_size, l.size);
  // The grid details still give the column as the cell asked for it.
  const auto& info = doc.node(table).element_data()->special_as<node::special::TableRoot>()->context->computed_grid_info;
  ASSERT_TRUE(info.get().has_value());
  ASSERT_EQ(info.get()->columns.sizes.size(), 1u);
  EXPECT_EQ(info.get()->columns.sizes[0], 300);
}

// Calls the two parsers directly, without a document. A missing attribute (`nullopt`) and an empty
// one are separate inputs that both give 1. Values past the limits are clamped, not wrapped: the
// 20-digit one does not even fit in 64 bits and still gives 1000 and 65534.
TEST(TableContext, SpansAreClampedToTheHtmlLimits) {
  struct Case {
    std::optional<std::string_view> text;
    std::uint16_t colspan, rowspan;
  };
  const Case cases[] = {{std::nullopt, 1, 1},
                        {"2", 2, 2},
                        {"x", 1, 1},
                        {"", 1, 1},
                        {"0", 1, 0},  // a row span of 0 runs to the end of the row group
                        {"1000", 1000, 1000},
                        {"5000", 1000, 5000},
                        {"65534", 1000, 65534},
                        {"65535", 1000, 65534},
                        {"99999999999999999999", 1000, 65534},
                        {"-3", 1, 1},
                        {"3px", 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(layout::parse_colspan(c.text), c.colspan) << c.text.value_or("(none)");
    EXPECT_EQ(layout::parse_rowspan(c.text), c.rowspan) << c.text.value_or("(none)");
  }
}

TEST(LayoutDispatchDeathTest, BrokenTreeInvariantsStop) {
  // In this style each death statement runs in a new process that starts the test again from the
  // top. What the statement does there leaves this process untouched, so the changes to the tree
  // further down are made outside the death statements.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto laid = lay_out("<div id=d></div><table id=t><tr><td>a</table>");
  BaseDocument& doc = *laid->doc;
  const NodeId div = *find_id(doc, laid->frame.html, "d");
  const NodeId table = *find_id(doc, laid->frame.html, "t");
  tavrin::LayoutInput input;
  layout::DocumentLayoutTree tree(doc);
  // The `div` is empty, so index 0 is already past the end. Its child list must still exist at
  // this point, or the other check, for children not built, would be the one to stop; hence the
  // list is cleared only at the end of the test.
  EXPECT_DEATH((void)tree.child_id(layout::to_tavrin(div), 0), "layout child index out of range");
  EXPECT_DEATH((void)layout::compute_child_layout_internal(doc, NodeId{100000}, input), "invalid key");
  EXPECT_DEATH((void)layout::build_table_context(doc, NodeId{100000}), "invalid key");
  const auto context = doc.node(table).element_data()->special_as<node::special::TableRoot>()->context;
  layout::TableTreeWrapper wrapper(doc, context);
  // The table has one cell, so 0 is the last valid index and 1 is the first beyond it.
  EXPECT_DEATH((void)wrapper.child_id(layout::TableTreeWrapper::container_id(), 1), "table cell index out of range");
  // The flag alone, without a table context behind it, makes the mismatch that the dispatch must
  // notice.
  doc.node(div).flags.insert(node::NodeFlags::IS_TABLE_ROOT);
  EXPECT_DEATH((void)layout::compute_child_layout_internal(doc, div, input),
               "Node marked as table root but doesn't have TableContext");
  *doc.node(div).layout_children.borrow_mut() = std::nullopt;
  EXPECT_DEATH((void)tree.child_count(layout::to_tavrin(div)), "layout children not built");
}

// --- The corpus through the document --------------------------------------------------------

const std::filesystem::path corpus_dir{TAVRIN_CORPUS_DIR};

// The parameter is a case's file name without folder or extension; it also selects that case's
// records in the file of expected boxes.
class DocumentCorpus : public ::testing::TestWithParam<std::string> {};

// The cases of boxes, and those of text that only the document lays out.
std::filesystem::path case_path(const std::string& name) {
  // The `cases` folder wins when a name is in both, so names need to be unique across the two
  // folders.
  const std::filesystem::path boxes = corpus_dir / "cases" / (name + ".html");
  return std::filesystem::exists(boxes) ? boxes : corpus_dir / "text-cases" / (name + ".html");
}

TEST_P(DocumentCorpus, MatchesChromiumWithinOnePixel) {
  const std::string name = GetParam();
  auto laid = lay_out(corpus_case_body(read_file(case_path(name))));
  // One file serves all cases, with six fields separated by white space per record: case, element
  // id, x, y, width and height. Each test reads it from the start and skips the records of other
  // cases.
  std::istringstream expected(read_file(corpus_dir / "expected_boxes.txt"));
  std::string case_name, id;
  Box want{};
  int compared = 0;
  while (expected >> case_name >> id >> want.x >> want.y >> want.width >> want.height) {
    if (case_name != name) continue;
    ++compared;
    const Box got = box_of(*laid, id);
    // Each of the four values may be off by one pixel on its own, inclusive: 11 passes against 10,
    // 11.1 does not. A NaN fails, because any comparison with it is false.
    const bool close = std::abs(got.x - want.x) <= 1 && std::abs(got.y - want.y) <= 1 &&
                       std::abs(got.width - want.width) <= 1 && std::abs(got.height - want.height) <= 1;
    EXPECT_TRUE(close) << name << " #" << id << ": got (" << got.x << ", " << got.y << ", " << got.width << " x "
                       << got.height << "), Chromium (" << want.x << ", " << want.y << ", " << want.width << " x "
                       << want.height << ")";
  }
  // Without this, a case that has no record in the file would pass without having compared
  // anything.
  EXPECT_GT(compared, 0);
}

// Runs while the tests are being registered, before any of them starts. Both folders must exist,
// since `directory_iterator` throws on a missing one.
std::vector<std::string> corpus_cases() {
  std::vector<std::string> names;
  for (const char* folder : {"cases", "text-cases"}) {
    for (const auto& entry : std::filesystem::directory_iterator(corpus_dir / folder)) {
      if (entry.path().extension() == ".html") names.push_back(entry.path().stem().string());
    }
  }
  // Directory order is unspecified, so sorting keeps the order of the tests the same on every
  // machine.
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Chromium, DocumentCorpus, ::testing::ValuesIn(corpus_cases()), corpus_test_name);

}  // namespace
}  // namespace brastel_dom
