// Hit testing through the real pipeline: paint order and z-index, text with its node and offset,
// visibility, pointer-events, clipping by overflow, client rectangles, and a whole HTML document
// hit-tested and scrolled by wheel deltas up to the viewport, a form's positioned controls hit and
// focused where they stand, and text between pixels hit where it is drawn.

#include <gtest/gtest.h>

#include "brastel_dom/events/driver.h"
#include "laid_out.h"

namespace brastel_dom {
namespace {

using namespace brastel_dom::testing;

std::optional<NodeId> hit_node(const Laid& laid, float x, float y) {
  const auto hit = laid.doc->hit(x, y);
  return hit ? std::optional(hit->node_id) : std::nullopt;
}

TEST(HitTest, TheTopmostBoxInPaintOrderIsHit) {
  struct Case {
    const char* html;
    float x, y;
    const char* expected;  // id of the element hit
  };
  const char* const overlap =
      "<div id=c style='position:relative;width:200px'><div id=abs style='position:absolute;top:0;left:0;"
      "width:100px;height:100px;z-index:%s'></div><div id=flow style='height:100px'></div></div>";
  const auto with_z = [&](const char* z) {
    std::string html(overlap);
    html.replace(html.find("%s"), 2, z);
    return html;
  };
  const std::string above = with_z("1"), below = with_z("-1"), auto_z = with_z("auto");
  const Case cases[] = {
      {above.c_str(), 50, 50, "abs"},
      {below.c_str(), 50, 50, "flow"},
      {auto_z.c_str(), 50, 50, "abs"},  // positioned boxes paint after in-flow ones
      {above.c_str(), 150, 50, "flow"},
      {"<div id=e style='width:50px;height:50px'></div>", 10, 10, "e"},
      // A positioned box that overflows its stacking context's root is hit where it overflows.
      {"<div style='position:relative;z-index:10;height:40px'><div style='position:relative'><div "
       "style='position:absolute;top:0;width:300px'><div style='position:relative'><div id=list "
       "style='position:absolute;z-index:11;top:30px;width:200px;height:150px'></div></div></div></div></div>"
       "<div id=page style='position:relative;height:400px'></div>",
       20, 120, "list"},
      // Hidden boxes are never hit, even where a child is visible again.
      {"<div id=o style='height:80px'><div style='visibility:hidden;height:50px'><div id=v "
       "style='visibility:visible;height:20px'></div></div></div>",
       10, 10, "o"},
      // pointer-events: none passes the point on to what is below, unless a descendant sets it back.
      {"<div id=under style='height:100px'><div id=none style='pointer-events:none;height:80px'><div id=back "
       "style='pointer-events:auto;height:20px'></div></div></div>",
       10, 10, "back"},
      {"<div id=under style='height:100px'><div id=none style='pointer-events:none;height:80px'><div id=back "
       "style='pointer-events:auto;height:20px'></div></div></div>",
       10, 50, "under"},
  };
  for (const Case& c : cases) {
    auto laid = lay_out(c.html);
    EXPECT_EQ(hit_node(*laid, c.x, c.y), id_of(*laid, c.expected)) << c.html << " at " << c.x << "," << c.y;
  }
}

// The room of a span's padding and borders lies between characters: a point on a glyph beside it
// hits that glyph's text and side, and a point in the room goes to the character after it.
TEST(HitTest, TextBesideInlineEdgesIsHitOnItsOwnCharacters) {
  for (const float scale : {1.0f, 2.0f}) {
    auto laid = lay_out("<p id=p style=\"font:20px 'DejaVu Sans';margin:0\">a<span id=s style='padding-left:30px;"
                        "border-right:10px solid'>b</span>c</p>");
    laid->doc->set_viewport({800, 600, scale, 1.0f});
    laid->doc->resolve(0);
    const BaseDocument& doc = *laid->doc;
    const NodeId p = id_of(*laid, "p");
    const NodeId s = id_of(*laid, "s");
    const pelvar::Layout& lines = doc.node(p).element_data()->inline_layout_data->layout;
    const auto advance = [&](std::size_t byte) { return lines.cluster_at_byte(pelvar::ByteOffset{byte})->advance / scale; };
    const float a = advance(0), b = advance(1);
    const Box span = box_of(*laid, "s");
    EXPECT_NEAR(span.x, a, 0.5f) << scale;
    EXPECT_NEAR(span.width, 30 + b + 10, 0.5f) << scale;
    struct Case {
      float x;
      NodeId node;
      std::size_t offset;
    };
    const NodeId text_a = doc.node(p).children[0], text_b = doc.node(s).children[0], text_c = doc.node(p).children[2];
    const Case cases[] = {
        {a * 0.75f, text_a, 1},          // right half of "a"
        {a + 5, text_b, 1},              // in the padding: before "b"
        {a + 30 + b * 0.25f, text_b, 1},  // left half of "b"
        {a + 30 + b * 0.75f, text_b, 2},  // right half of "b"
        {a + 30 + b + 5, text_c, 2},      // on the border: before "c"
        {a + 40 + b + 1, text_c, 2},      // left edge of "c"
    };
    for (const Case& c : cases) {
      const auto hit = doc.hit(c.x, 10);
      ASSERT_TRUE(hit && hit->is_text) << scale << " at " << c.x;
      EXPECT_EQ(hit->node_id, c.node) << scale << " at " << c.x;
      EXPECT_EQ(hit->text_offset, c.offset) << scale << " at " << c.x;
    }
  }
}

TEST(HitTest, TextIsHitWithItsNodeAndOffset) {
  auto laid = lay_out("<p id=p style=\"font:20px 'DejaVu Sans';margin:0;padding:5px;width:300px\">ab<span id=s>cd"
                      "</span><span id=n style='pointer-events:none'>ef</span></p><div id=empty style='height:40px'>"
                      "</div>");
  const BaseDocument& doc = *laid->doc;
  const NodeId p = id_of(*laid, "p");
  const float glyph = doc.node(p).element_data()->inline_layout_data->layout.width() / 6.0f;
  const auto at = [&](float x) { return doc.hit(5 + x, 15); };

  const auto first = at(glyph * 0.3f);
  ASSERT_TRUE(first && first->is_text);
  EXPECT_EQ(first->node_id, doc.node(p).children[0]);
  EXPECT_EQ(first->inline_root, p);
  EXPECT_EQ(first->text_offset, 0u);
  EXPECT_NEAR(first->x, glyph * 0.3f, 0.01f);  // relative to the content box
  // The right half of "c" puts the caret after it; the text is the span's own text node.
  const auto in_span = at(glyph * 2.7f);
  ASSERT_TRUE(in_span && in_span->is_text);
  EXPECT_EQ(in_span->node_id, doc.node(id_of(*laid, "s")).children[0]);
  EXPECT_EQ(in_span->text_offset, 3u);
  // Text of a span that takes no pointer events leaves the paragraph itself as the target.
  const auto through = at(glyph * 4.5f);
  ASSERT_TRUE(through);
  EXPECT_FALSE(through->is_text);
  EXPECT_EQ(through->node_id, p);

  const auto empty = doc.hit(10, box_of(*laid, "empty").y + 10);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->node_id, id_of(*laid, "empty"));
  EXPECT_FALSE(empty->is_text);
}

// Text is drawn where layout put it, between pixels, though its box is rounded to whole pixels:
// a point is hit on the character drawn under it, and the document finds the same position.
TEST(HitTest, TextBetweenPixelsIsHitWhereItIsDrawn) {
  auto laid = lay_out("<p id=p style=\"font:20px 'DejaVu Sans';margin:0 0 0 10.45px\">WW</p>");
  BaseDocument& doc = *laid->doc;
  const NodeId p = id_of(*laid, "p");
  const float w = doc.node(p).element_data()->inline_layout_data->layout.cluster_at_byte(pelvar::ByteOffset{0})->advance;
  // Just left and just right of the middle of the first "W", which starts at 10.45.
  for (const auto& [x, offset] : {std::pair{10.45f + w / 2 - 0.15f, 0u}, {10.45f + w / 2 + 0.15f, 1u}}) {
    const auto hit = doc.hit(x, 10);
    ASSERT_TRUE(hit && hit->is_text) << x;
    EXPECT_EQ(hit->text_offset, offset) << x;
    const auto found = doc.find_text_position(x, 10);
    ASSERT_TRUE(found) << x;
    EXPECT_EQ(found->second, offset) << x;
  }
}

// Hands every event on and never cancels a default action.
class PassEverything final : public events::driver::EventHandler {
 public:
  void handle_event(std::span<const NodeId>, brastel_traits::events::DomEvent&, document::Document&,
                    events::driver::DispatchState&) override {}
};

// A form whose only in-flow content is hidden is no line of text, and its positioned controls stand
// in the positioned box around it: they are hit there, and a click focuses the text field.
TEST(HitTest, PositionedControlsOfAFormAreHitAndFocusedWhereTheyStand) {
  auto laid = lay_out(
      "<div style='position:relative;width:300px;height:120px;margin:10px 0 0 20px;padding:5px'>"
      "<form id=f style='margin:0;padding:8px'><input type=hidden name=x value=1><span style='display:none'>gone"
      "</span><input id=field style='position:absolute;left:30px;top:40px;width:100px'>"
      "<input id=send type=submit value=Go style='position:absolute;right:10px;bottom:10px;width:40px'></form>"
      "</div>");
  EXPECT_EQ(box_of(*laid, "f").height, 16.0f);  // its padding only: no line
  const Box field = box_of(*laid, "field");
  const Box send = box_of(*laid, "send");
  EXPECT_EQ(field.x, 50.0f);
  EXPECT_EQ(field.y, 50.0f);
  EXPECT_EQ(send.x + send.width, 320.0f);
  EXPECT_EQ(send.y + send.height, 130.0f);
  EXPECT_EQ(hit_node(*laid, field.x + 3, field.y + 3), id_of(*laid, "field"));
  // The button, or the text of its value.
  const auto on_send = hit_node(*laid, send.x + 2, send.y + 2);
  ASSERT_TRUE(on_send);
  std::optional<NodeId> at = on_send;
  while (at && *at != id_of(*laid, "send")) at = laid->doc->node(*at).parent;
  EXPECT_TRUE(at) << "hit outside the button";

  BaseDocument& doc = *laid->doc;
  PassEverything handler;
  brastel_traits::events::BrastelPointerEvent p;
  p.page_x = p.client_x = p.screen_x = field.x + 3;
  p.page_y = p.client_y = p.screen_y = field.y + 3;
  p.buttons = 1;
  events::driver::run_ui_event(doc, handler, brastel_traits::events::ui::PointerDown{p});
  p.buttons = 0;
  events::driver::run_ui_event(doc, handler, brastel_traits::events::ui::PointerUp{p});
  EXPECT_EQ(doc.focus_node_id, id_of(*laid, "field"));
}

TEST(HitTest, ClippedContentIsHitOnlyInsideThePaddingBox) {
  auto laid = lay_out(
      "<div id=before style='height:50px'></div>"
      "<div id=clip style='overflow:hidden;height:50px;width:100px;border:5px solid'><div id=tall "
      "style='height:200px;width:300px'></div></div>"
      "<div id=scroller style='overflow:scroll;height:100px;width:100px'><div id=rows style='height:400px'></div>"
      "</div><div id=visible style='height:20px'><div id=spill style='height:60px;width:300px'></div></div>");
  BaseDocument& doc = *laid->doc;
  const Box clip = box_of(*laid, "clip");
  // Inside the padding box the child is hit; on the border the box itself; beyond it, whatever lies there.
  EXPECT_EQ(hit_node(*laid, 20, clip.y + 20), id_of(*laid, "tall"));
  EXPECT_EQ(hit_node(*laid, 20, clip.y + 2), id_of(*laid, "clip"));
  EXPECT_EQ(hit_node(*laid, 200, clip.y + 20), laid->frame.body);
  EXPECT_NE(hit_node(*laid, 20, clip.y + clip.height + 10), id_of(*laid, "tall"));
  // Overflow that is not clipped can be hit.
  const Box visible = box_of(*laid, "visible");
  EXPECT_EQ(hit_node(*laid, 200, visible.y + 40), id_of(*laid, "spill"));

  // A scrolled container claims no points above itself, and its content is hit where it is shown.
  const NodeId scroller = id_of(*laid, "scroller");
  const Box box = box_of(*laid, "scroller");
  doc.node(scroller).ensure_layout_data().scroll_offset.y = 60;
  EXPECT_EQ(hit_node(*laid, 10, box.y - 30), id_of(*laid, "tall"));
  const auto inside = doc.hit(10, box.y + 10);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->node_id, id_of(*laid, "rows"));
  EXPECT_NEAR(inside->y, 70.0f, 0.01f);
  // Its client rectangle takes the scroll offsets off.
  const auto rows = doc.get_client_bounding_rect(id_of(*laid, "rows"));
  ASSERT_TRUE(rows);
  EXPECT_NEAR(rows->y, box.y - 60, 0.01);
  EXPECT_EQ(rows->height, 400);
  EXPECT_FALSE(doc.get_client_bounding_rect(NodeId{999999}));
}

// A strip of ten 100 px items in a 300 px scroller with a 2 px border, nested in a 150 px tall
// scroller: a request to show an item is carried out by the next resolve, in both containers.
TEST(HitTest, ScrollIntoViewShowsTheBoxInEachContainerOnceItIsLaidOut) {
  using Alignment = BaseDocument::ScrollAlignment;
  struct Case {
    double from;  // the strip's offset before
    const char* item;
    Alignment alignment;
    double expected;
  };
  const Case cases[] = {
      {0, "i7", Alignment::Nearest, 500},   // right of the view: its end comes in
      {600, "i2", Alignment::Nearest, 200},  // left of it: its start
      {150, "i3", Alignment::Nearest, 150},  // already whole in view: no scroll
      {0, "i5", Alignment::Start, 500},
      {0, "i5", Alignment::End, 300},
      {0, "i5", Alignment::Center, 400},
      {0, "i9", Alignment::Start, 700},  // no further than the strip can scroll
  };
  std::string items;
  for (int i = 0; i < 10; ++i) items += "<div id=i" + std::to_string(i) + " style='flex:0 0 100px;height:20px'></div>";
  for (const Case& c : cases) {
    auto laid = lay_out("<div id=outer style='height:150px;overflow:auto'><div style='height:400px'></div><div id=strip "
                        "style='display:flex;width:300px;overflow-x:auto;overflow-y:hidden;border:2px solid'>" +
                        items + "</div></div>");
    BaseDocument& doc = *laid->doc;
    const NodeId strip = id_of(*laid, "strip");
    doc.node(strip).ensure_layout_data().scroll_offset.x = c.from;
    doc.scroll_into_view_after_layout(id_of(*laid, c.item), c.alignment, Alignment::Nearest);
    EXPECT_EQ(doc.node(strip).scroll_offset().x, c.from) << "nothing moves before the resolve";
    const std::uint64_t generation = doc.scroll_generation;
    doc.resolve(0);
    EXPECT_EQ(doc.node(strip).scroll_offset().x, c.expected) << c.item;
    // Each container that moved counts once.
    EXPECT_EQ(doc.scroll_generation, generation + (c.expected == c.from ? 1 : 2)) << c.item;
    // The item (inside the strip's 2 px border) lies below the outer scroller's 150 px view.
    EXPECT_EQ(doc.node(id_of(*laid, "outer")).scroll_offset().y, 400 + 2 + 20 - 150) << c.item;
  }

  // An item added now is placed by the next resolve, which shows it; a node that left the document
  // before then is not scrolled to.
  auto laid = lay_out("<div id=strip style='display:flex;width:300px;overflow-x:auto'>" + items + "</div>");
  BaseDocument& doc = *laid->doc;
  const NodeId strip = id_of(*laid, "strip");
  NodeId added{};
  {
    auto m = doc.mutate();
    added = element(m, "div");
    m.set_attribute(added, QualName::plain("style"), "flex:0 0 100px;height:20px");
    append(m, strip, {added});
  }
  doc.scroll_into_view_after_layout(added, Alignment::Nearest, Alignment::Nearest);
  doc.resolve(0);
  EXPECT_EQ(doc.node(strip).scroll_offset().x, 800);
  const NodeId first = id_of(*laid, "i0");
  doc.scroll_into_view_after_layout(first, Alignment::Nearest, Alignment::Nearest);
  (void)doc.mutate().remove_and_drop_node(first);
  doc.resolve(0);
  EXPECT_EQ(doc.node(strip).scroll_offset().x, 700) << "as far as the ten left can scroll, not back to the start";
}

TEST(HitTest, AWholeDocumentIsHitAndWheelScrollingChainsToTheViewport) {
  auto laid = lay_out_document(
      "<head><style>body{margin:0;font:16px 'DejaVu Sans'} #box{height:100px;overflow:auto} "
      "#content{height:300px}</style><link rel=stylesheet href=late.css></head>"
      "<body><div id=box><p id=p>Hello</p><div id=content></div></div>"
      "<div style='height:2000px'></div></body>");
  TestDocument& doc = laid->doc;
  const NodeId html = laid->frame.html;
  const NodeId p = *find_id(*doc, html, "p");
  const auto hit = doc->hit(2, 20);
  ASSERT_TRUE(hit && hit->is_text);
  EXPECT_EQ(hit->node_id, doc->node(p).children[0]);
  EXPECT_EQ(hit->text_offset, 0u);

  std::vector<NodeId> moved;
  const auto sink = [&](brastel_traits::events::DomEvent e) { moved.push_back(e.target); };
  const NodeId box = *find_id(*doc, html, "box");
  // The box can take 300 + 16 + 16 - 100 (the paragraph's margins are inside it); the rest goes
  // through body (which scrolls vertically with overflow visible, but the body is not taller than
  // its content) to the viewport.
  const double extent = doc->node(box).final_layout().content_size.height - 100;
  const std::uint64_t generation = doc->scroll_generation;
  EXPECT_TRUE(doc->scroll_by(box, 0, -(extent + 70), sink));
  EXPECT_EQ(doc->node(box).scroll_offset().y, extent);
  EXPECT_EQ(doc->viewport_scroll.second, 70);
  ASSERT_EQ(moved.size(), 1u);  // the viewport is no node and sends no scroll event
  EXPECT_EQ(moved[0], box);
  EXPECT_EQ(doc->scroll_generation, generation + 2) << "the box and the viewport moved";
  // Body never scrolls horizontally with overflow visible.
  moved.clear();
  EXPECT_FALSE(doc->scroll_by(box, -50, 0, sink));
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(doc->scroll_generation, generation + 2) << "nothing moved";
  EXPECT_TRUE(doc->scroll_by(std::nullopt, 0, 30, sink));
  EXPECT_EQ(doc->viewport_scroll.second, 40);
}

}  // namespace
}  // namespace brastel_dom
