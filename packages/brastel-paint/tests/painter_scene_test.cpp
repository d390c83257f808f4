// The document painter seen at the scene level: what it draws, in what order, inside which
// layers, for pages laid out through the whole document pipeline.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "brastel_dom/datetime_input/datetime_input.h"
#include "brastel_dom/mutator/mutator.h"
#include "brastel_paint/render/render.h"
#include "brastel_paint_test_support/page.h"
#include "brastel_paint_test_support/record.h"
#include "brastel_paint_test_support/recording_scene.h"

namespace {

using brastel_paint::render::BrastelDomPainter;
using namespace brastel_paint_test;
using Kind = Op::Kind;


std::string page(std::string_view style, std::string_view body) {
  return "<head><style>body{margin:0} " + std::string(style) + "</style></head><body>" + std::string(body) + "</body>";
}

TEST(PainterTraversal, AHeadStylesheetStillLoadingHoldsBackTheWholePage) {
  // The network never answers the sheet.
  Page loading("<head><link rel=stylesheet href=/late.css></head><body style='background:red'>x</body>");
  EXPECT_TRUE(record(loading).ops.empty());
  Page ready("<head></head><body style='background:red'>x</body>");
  EXPECT_FALSE(record(ready).ops.empty());
}

TEST(PainterTraversal, TheBodyBackgroundFillsTheViewportWhenTheRootHasNone) {
  Page p(page("body{background:rgb(255,0,0)} html{height:20px}", ""), {200, 100});
  const RecordingScene scene = record(p);
  ASSERT_FALSE(scene.ops.empty());
  const Op& first = scene.ops[0];
  EXPECT_EQ(first.color, rgb(255, 0, 0));
  EXPECT_EQ(first.scene_bounds, (geom::Rect{0, 0, 200, 100}));
}

TEST(PainterTraversal, TheViewportBackgroundComparesSizesInDevicePixels) {
  // A 150 CSS px root at scale 2 is 300 device px wide, wider than the 200 px viewport.
  Page p(page("html{background:rgb(0,128,0);width:150px;height:10px}", ""), {200, 100, 2.0f});
  const RecordingScene scene = record(p, 2);
  ASSERT_FALSE(scene.ops.empty());
  EXPECT_EQ(scene.ops[0].scene_bounds, (geom::Rect{0, 0, 300, 100}));
}

TEST(PainterTraversal, HiddenElementsHideTheirWholeSubtree) {
  const std::string child = "<div style='visibility:visible;background:rgb(0,0,255);height:5px'></div>";
  for (const char* hide : {"opacity:0", "visibility:hidden", "display:none"}) {
    Page p(page("", "<div style='" + std::string(hide) + ";background:rgb(255,0,0);height:10px'>" + child + "</div>"));
    const RecordingScene scene = record(p);
    EXPECT_TRUE(fills_of(scene, rgb(255, 0, 0)).empty()) << hide;
    EXPECT_TRUE(fills_of(scene, rgb(0, 0, 255)).empty()) << hide;
  }
}

// The user-agent sheet's input[type=hidden i] matches the type in any case, as in browsers.
TEST(PainterTraversal, TypeHiddenInAnyCaseHidesAnInput) {
  const char* style = "input{display:block;width:20px;height:20px;background:rgb(255,0,0);border:0}";
  EXPECT_TRUE(fills_of(record(Page(page(style, "<input type=hidden>"))), rgb(255, 0, 0)).empty());
  EXPECT_TRUE(fills_of(record(Page(page(style, "<input type=HIDDEN>"))), rgb(255, 0, 0)).empty());
  EXPECT_EQ(fills_of(record(Page(page(style, "<input type=text>"))), rgb(255, 0, 0)).size(), 1u);
}

TEST(PainterTraversal, ClippingBoxesWithoutContentAreaAreSkippedWithTheirSubtree) {
  const std::string inner = "<div style='height:5px;background:rgb(0,0,255)'></div>";
  Page clipped(page("", "<div style='overflow:hidden;height:0'>" + inner + "</div>"));
  EXPECT_TRUE(fills_of(record(clipped), rgb(0, 0, 255)).empty());
  Page visible(page("", "<div style='height:0'>" + inner + "</div>"));
  EXPECT_EQ(fills_of(record(visible), rgb(0, 0, 255)).size(), 1u);
}

TEST(PainterTraversal, BoxesOutsideTheViewportVerticallyAreCulled) {
  Page p(page("div{height:10px;background:rgb(255,0,0)}", "<div style='margin-top:150px'></div>"), {100, 100});
  EXPECT_TRUE(fills_of(record(p), rgb(255, 0, 0)).empty());
  // Scrolled into view.
  p.doc().viewport_scroll = {0, 100};
  const auto fills = fills_of(record(p), rgb(255, 0, 0));
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].scene_bounds, (geom::Rect{0, 50, 100, 60}));
}

TEST(PainterTraversal, TheLayerBudgetHoldsForFiveThousandNestedOpacityLayers) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the style flush recurses once per level; AddressSanitizer's larger frames do not fit 5,000 "
                  "levels in the main thread's 8 MB stack";
#endif
  // Built through the mutator: the HTML parser limits how deep markup nests.
  Page p(page("", "<div id=top></div>"), {100, 100});
  {
    using brastel_dom::node::Attribute;
    using brastel_dom::node::QualName;
    auto m = p.doc().mutate();
    brastel_traits::NodeId parent = p.id("top");
    for (int i = 0; i <= 5000; ++i) {
      const std::string style = i < 5000 ? "opacity:0.99" : "height:4px;background:rgb(255,0,0)";
      const brastel_traits::NodeId div =
          m.create_element(QualName::html("div"), {Attribute{QualName::plain("style"), style}});
      m.append_children(parent, std::vector<brastel_traits::NodeId>{div});
      parent = div;
    }
  }
  p.resolve();
  const RecordingScene scene = record(p);
  EXPECT_LE(scene.count(Kind::PushLayer) + scene.count(Kind::PushClip), 1025u);
  // Background clip layers count too, so the opacity layers of the first elements use the budget up.
  EXPECT_LE(scene.max_depth, 1025);
  EXPECT_GT(scene.max_depth, 500);
  // The innermost element is still drawn, without its own layers.
  EXPECT_EQ(fills_of(scene, rgb(255, 0, 0)).size(), 1u);
}

TEST(PainterTraversal, AScrolledContainerMovesItsTextAndChildrenByItsOffset) {
  Page p(page("#s{overflow:scroll;height:40px;width:100px;font:16px 'DejaVu Sans'} #c{height:10px;background:rgb(0,0,255)}",
              "<div id=s><div id=c></div>text<div style='height:100px'></div></div>"),
         {200, 100});
  const RecordingScene before = record(p);
  p.doc().node(p.id("s")).ensure_layout_data().scroll_offset = {0, 7};
  const RecordingScene after = record(p);
  const auto child_before = fills_of(before, rgb(0, 0, 255));
  const auto child_after = fills_of(after, rgb(0, 0, 255));
  ASSERT_EQ(child_before.size(), 1u);
  ASSERT_EQ(child_after.size(), 1u);
  EXPECT_DOUBLE_EQ(child_after[0].scene_bounds.y0, child_before[0].scene_bounds.y0 - 7);
  const auto text_before = before.of(Kind::Glyphs);
  const auto text_after = after.of(Kind::Glyphs);
  ASSERT_FALSE(text_before.empty());
  ASSERT_EQ(text_before.size(), text_after.size());
  EXPECT_DOUBLE_EQ(text_after[0].transform.translation().y, text_before[0].transform.translation().y - 7);
}

TEST(PainterBorders, SidesOfOneColourAreOneFillAndColoursAreFilledInOrder) {
  Page same(page("", "<div style='width:50px;height:20px;border:3px solid rgb(0,0,255)'></div>"));
  EXPECT_EQ(fills_of(record(same), rgb(0, 0, 255)).size(), 1u);
  Page mixed(page("", "<div style='width:50px;height:20px;border:3px solid rgb(0,0,255);border-top-color:rgb(255,0,0)'></div>"));
  const RecordingScene scene = record(mixed);
  std::vector<types::Color> order;
  for (const Op& op : scene.of(Kind::Fill)) order.push_back(*op.color);
  EXPECT_EQ(order, (std::vector<types::Color>{rgb(0, 0, 255), rgb(255, 0, 0)}));
}

TEST(PainterBorders, AHiddenSideDrawsNothingAndDashedSidesAreSolidBands) {
  Page p(page("", "<div style='width:50px;height:20px;border:4px dashed rgb(0,0,255);border-left-style:none'></div>"));
  const auto fills = fills_of(record(p), rgb(0, 0, 255));
  ASSERT_EQ(fills.size(), 1u);
  // Top, right and bottom: nothing reaches the left edge of the box.
  EXPECT_DOUBLE_EQ(fills[0].scene_bounds.x0, 0);
  EXPECT_DOUBLE_EQ(fills[0].scene_bounds.x1, 54);
}

TEST(PainterOutlines, AnOutlineIsItsRingAndAutoDrawsNothing) {
  Page autos(page("", "<div style='width:50px;height:20px;outline:3px auto rgb(255,0,0)'></div>"));
  EXPECT_TRUE(fills_of(record(autos), rgb(255, 0, 0)).empty());
  Page solid(page("", "<div style='margin:5px;width:50px;height:20px;outline:3px solid rgb(255,0,0)'></div>"));
  const auto fills = fills_of(record(solid), rgb(255, 0, 0));
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].scene_bounds, (geom::Rect{2, 2, 58, 28}));
  // Two sub-paths: the outline edge and the border edge the other way round.
  const auto& els = fills[0].path.elements();
  EXPECT_EQ(std::count_if(els.begin(), els.end(), [](const geom::PathEl& e) { return e.kind == geom::PathEl::Kind::MoveTo; }), 3);
}

// The parts of the scene a box shadow can reach: each shadow with the clip rectangles around it.
struct ShadowDraw {
  Op shadow;
  std::vector<geom::Rect> clips;
};
std::vector<ShadowDraw> shadow_draws(const RecordingScene& scene) {
  std::vector<ShadowDraw> out;
  std::vector<geom::Rect> clips;
  for (const Op& op : scene.ops) {
    if (op.kind == Kind::PushClip || op.kind == Kind::PushLayer) clips.push_back(op.scene_bounds);
    if (op.kind == Kind::Pop) clips.pop_back();
    if (op.kind == Kind::BoxShadow) out.push_back({op, clips});
  }
  return out;
}

TEST(PainterShadows, OutsetShadowsNeverReachInsideTheBorderBox) {
  Page p(page("", "<div style='margin:30px;width:60px;height:40px;border-radius:12px;background:rgba(0,0,255,0.3);"
                  "box-shadow:4px 4px 6px 2px rgb(255,0,0), 0 0 3px rgba(0,0,0,0), -3px 0 0 rgb(0,255,0)'></div>"),
         {200, 120});
  const RecordingScene scene = record(p);
  const auto draws = shadow_draws(scene);
  ASSERT_FALSE(draws.empty());
  // The transparent shadow is skipped; the last listed is drawn first in every strip.
  EXPECT_EQ(draws[0].shadow.color, rgb(0, 255, 0));
  EXPECT_EQ(draws[1].shadow.color, rgb(255, 0, 0));
  const geom::Rect box{30, 30, 90, 70};
  for (const ShadowDraw& d : draws) {
    ASSERT_FALSE(d.clips.empty());
    const geom::Rect& clip = d.clips.back();
    // Inside the box's rounded outline nothing is reachable: check the points of the clip against it.
    for (double y = std::max(clip.y0, box.y0) + 0.01; y < std::min(clip.y1, box.y1); y += 0.5) {
      for (double x = std::max(clip.x0, box.x0) + 0.01; x < std::min(clip.x1, box.x1); x += 0.5) {
        const double cx = std::clamp(x, box.x0 + 12, box.x1 - 12);
        const double cy = std::clamp(y, box.y0 + 12, box.y1 - 12);
        EXPECT_GT(std::hypot(x - cx, y - cy), 12 - 1.0) << x << "," << y;
      }
    }
  }
  // Strips cover the corners of the box outside its curve.
  bool corner = false;
  for (const ShadowDraw& d : draws) corner |= d.clips.back().x0 == 30 && d.clips.back().y0 == 30;
  EXPECT_TRUE(corner);
}

TEST(PainterShadows, InsetShadowsAloneOpenNoOutsetLayerAndCoverOnlyTheirBand) {
  Page p(page("", "<div style='width:60px;height:40px;padding:0;box-shadow:inset 0 0 0 5px rgb(255,0,0)'></div>"));
  const RecordingScene scene = record(p);
  EXPECT_EQ(scene.count(Kind::BoxShadow), 0u);
  // One clip more than without the shadow: the inset shadow's own.
  Page plain(page("", "<div style='width:60px;height:40px;padding:0'></div>"));
  EXPECT_EQ(scene.count(Kind::PushClip), record(plain).count(Kind::PushClip) + 1);
  const auto fills = fills_of(scene, rgb(255, 0, 0));
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rule, types::Fill::EvenOdd);
  EXPECT_EQ(std::count_if(fills[0].path.elements().begin(), fills[0].path.elements().end(),
                          [](const geom::PathEl& e) { return e.kind == geom::PathEl::Kind::MoveTo; }),
            2);
  // Blur and spread beyond half the box: no hole, the whole padding box.
  Page full(page("", "<div style='width:60px;height:40px;box-shadow:inset 0 0 10px 15px rgb(255,0,0)'></div>"));
  const auto whole = fills_of(record(full), rgb(255, 0, 0));
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(std::count_if(whole[0].path.elements().begin(), whole[0].path.elements().end(),
                          [](const geom::PathEl& e) { return e.kind == geom::PathEl::Kind::MoveTo; }),
            1);
}

// The input focused and its picker opened, as a press on it does, and the frame after it resolved.
brastel_dom::datetime_input::DateTimePickerData& open_picker(Page& p, brastel_traits::NodeId id) {
  p.doc().node(id).focus(*p.doc().shell_provider);
  p.doc().focus_node_id = id;
  p.resolve();
  auto* input = p.doc().node(id).element_data()->special_as<brastel_dom::node::special::TextInput>();
  EXPECT_TRUE(input != nullptr && input->data->date_time_picker);
  input->data->date_time_picker->set_open(true);
  p.resolve();
  return *input->data->date_time_picker;
}

std::vector<Op> strokes_of(const RecordingScene& scene, const types::Color& color) {
  std::vector<Op> out;
  for (const Op& op : scene.of(Kind::Stroke)) {
    if (op.color && *op.color == color) out.push_back(op);
  }
  return out;
}

const char* const picker_input =
    "input{position:absolute;left:10px;top:20px;width:200px;height:30px;box-sizing:border-box;margin:0}";

TEST(PainterDateTimePicker, AnOpenDatePickerShowsItsMonthOverThePageAtTheScale) {
  // March 2025 starts on a Saturday: its 31 days take cells 6 to 36; the 10th is cell 15.
  Page p(page(picker_input, "<input id=d type=date value=2025-03-10>"), {400, 400, 2.0f});
  const brastel_traits::NodeId id = p.id("d");
  EXPECT_TRUE(fills_of(record(p, 2), rgb(32, 28, 40)).empty()) << "a closed picker draws nothing";
  (void)open_picker(p, id);
  const RecordingScene scene = record(p, 2);

  // The popup 6 px below the 200 x 30 input, 320 wide (its narrowest); its shadow 8 px lower.
  const auto shadow = fills_of(scene, types::Color::rgba8(0, 0, 0, 70));
  const auto panel = fills_of(scene, rgb(32, 28, 40));
  ASSERT_EQ(shadow.size(), 1u);
  ASSERT_EQ(panel.size(), 1u);
  EXPECT_EQ(panel[0].scene_bounds, (geom::Rect{20, 112, 660, 700}));
  EXPECT_EQ(shadow[0].scene_bounds, (geom::Rect{20, 128, 660, 716}));
  EXPECT_EQ(panel[0].transform, geom::Affine::identity());
  // Drawn after the whole document, outside every layer.
  const auto first = std::find_if(scene.ops.begin(), scene.ops.end(), [](const Op& op) {
    return op.color && *op.color == types::Color::rgba8(0, 0, 0, 70);
  });
  EXPECT_TRUE(std::none_of(first, scene.ops.end(), [](const Op& op) {
    return op.kind == Kind::PushClip || op.kind == Kind::PushLayer || op.kind == Kind::Pop;
  }));

  // The selected day filled; the other 30 days outlined 0.75 CSS px wide.
  const auto selected = fills_of(scene, rgb(202, 95, 166));
  ASSERT_EQ(selected.size(), 1u);
  // Grid left 24, cells 40 wide at a 42 pitch, rows 28 apart from 128 (CSS px).
  EXPECT_EQ(selected[0].scene_bounds, (geom::Rect{132, 368, 212, 420}));
  const auto days = strokes_of(scene, types::Color{151 / 255.0f, 135 / 255.0f, 174 / 255.0f, 0.2635294f});
  ASSERT_EQ(days.size(), 30u);
  EXPECT_DOUBLE_EQ(days[0].stroke_width, 1.5);
  EXPECT_EQ(days[0].scene_bounds.x0, 2 * (24 + 6 * 42.0));  // the 1st, in cell 6
  EXPECT_EQ(days.back().scene_bounds.y0, 2 * (128 + 5 * 28.0));  // the 31st, in row 5

  // Previous, next and Done are buttons; a date picker has no time controls.
  EXPECT_EQ(fills_of(scene, rgb(59, 52, 72)).size(), 3u);
  EXPECT_TRUE(fills_of(scene, rgb(22, 19, 29)).empty());
  // The day's label is white and centred in its cell; the title and the rest in their colours.
  bool white_label = false;
  for (const Op& op : scene.of(Kind::Glyphs)) {
    if (op.color != rgb(255, 255, 255)) continue;
    white_label = true;
    EXPECT_GT(op.transform.translation().x, 132);
    EXPECT_LT(op.transform.translation().x, 172);
  }
  EXPECT_TRUE(white_label);
  EXPECT_FALSE(std::ranges::none_of(scene.of(Kind::Glyphs), [](const Op& op) { return op.color == rgb(187, 174, 207); }));
}

// The document lays the labels out when it resolves; the painter draws them as they were laid out.
TEST(PainterDateTimePicker, LabelsAreThoseTheDocumentLaidOutLast) {
  Page p(page(picker_input, "<input id=d type=date value=2025-03-10>"), {400, 400});
  auto& picker = open_picker(p, p.id("d"));
  const auto glyph_runs = [&] { return record(p).count(Kind::Glyphs); };
  const std::size_t shown = glyph_runs();
  const auto& title = picker.labels()[0];
  ASSERT_NE(title.current_layout(), nullptr);
  // The next month: its title and days change. Before the document resolves they are not drawn
  // (and nothing stops); after it they are, laid out anew.
  (void)picker.apply_action({brastel_dom::datetime_input::DateTimePickerActionKind::NextMonth});
  EXPECT_EQ(title.text(), "April 2025");
  EXPECT_EQ(title.current_layout(), nullptr);
  EXPECT_LT(glyph_runs(), shown);
  p.resolve();
  ASSERT_NE(title.current_layout(), nullptr);
  EXPECT_EQ(title.text(), "April 2025");
  EXPECT_EQ(glyph_runs(), shown - 1);  // April has 30 days, March 31
}

TEST(PainterDateTimePicker, ATimePickerShowsOnlyItsSteppersAndValues) {
  Page p(page(picker_input, "<input id=t type=time value=09:05>"), {400, 400});
  auto& picker = open_picker(p, p.id("t"));
  const RecordingScene scene = record(p);
  EXPECT_TRUE(fills_of(scene, rgb(202, 95, 166)).empty());
  // Four steppers and Done; two value boxes.
  EXPECT_EQ(fills_of(scene, rgb(59, 52, 72)).size(), 5u);
  const auto values = fills_of(scene, rgb(22, 19, 29));
  ASSERT_EQ(values.size(), 2u);
  // The time row 48 px below the popup's top, the six controls centred in its 320 px.
  EXPECT_EQ(values[0].scene_bounds, (geom::Rect{10 + 40 + 40, 56 + 48, 10 + 40 + 72, 56 + 80}));
  // The popup ends 44 px below Done.
  EXPECT_EQ(fills_of(scene, rgb(32, 28, 40))[0].scene_bounds.y1, 56 + 48 + 44 + 30 + 14);
  // Only an input with the focus shows its picker.
  p.doc().node(p.id("t")).blur(*p.doc().shell_provider);
  EXPECT_TRUE(fills_of(record(p), rgb(32, 28, 40)).empty());
  EXPECT_TRUE(picker.is_open());
}

}  // namespace
