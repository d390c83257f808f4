// The resolve pipeline: what runs when, viewport snapping, the fling, scroll clamping, anonymous
// blocks dropped between frames, sub-documents, and the style flush's paint orders, hoisted
// positioned children and background requests.

#include <gtest/gtest.h>

#include <chrono>

#include "brastel_dom/node/node_store.h"
#include "laid_out.h"

namespace brastel_dom {
namespace {

using namespace brastel_dom::testing;
using document::ScrollAnimationState;

// Wall-clock time in whole milliseconds since the Unix epoch, as a double, so that a test can
// backdate a fling by subtracting from it.
double unix_ms() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

TEST(Resolve, ADocumentWithoutElementsIsLeftAlone) {
  TestDocument doc;
  {
    // The mutator lives in its own block, so it is gone before the resolve starts.
    auto m = doc->mutate();
    const NodeId comment = m.create_comment_node();
    const NodeId text = m.create_text_node("x");
    append(m, NodeId{0}, {comment, text});
  }
  // The event is queued before the resolve. A resolve that got as far as handling messages would
  // take it, and try_recv below would come back empty.
  doc->tx.send(document::DocumentEvent{});
  doc->resolve(0);
  // The channel was not drained and nothing was laid out.
  EXPECT_TRUE(doc->rx->try_recv().has_value());
  EXPECT_FALSE(doc->root_node().layout_children.get().has_value());
}

TEST(Resolve, TheViewportIsLaidOutInSixtiethsOfAPixel) {
  struct Case {
    std::uint32_t width;
    float scale;
    float laid_out;
  };
  // 1000004 / 1000 is 1000.004 px, or 60000.24 sixtieths. The fraction of a unit is dropped, and
  // 60000 / 60 gives exactly 1000. The second row asks for 10^12 px, which overflows a 32-bit
  // count of sixtieths, so the width is capped at 1073741823 (2^30 - 1) units.
  const Case cases[] = {{1000004, 1000.0f, 1000.0f}, {1000000000, 0.001f, 1073741823.0f / 60.0f}};
  for (const Case& c : cases) {
    TestDocument doc;
    {
      auto m = doc->mutate();
      (void)make_frame(m);
    }
    doc->set_viewport({c.width, 600, c.scale, 1.0f});
    doc->resolve(0);
    EXPECT_EQ(doc->root_element().final_layout().size.width, c.laid_out) << c.width;
  }
}

// A scroll container 100 px tall holding 300 px of content.
std::unique_ptr<Laid> scroller() {
  // The scroll extent is 300 - 100 = 200 px, so an offset of 100 sits halfway and has room to move
  // either way.
  return lay_out("<div id=s style='height:100px;overflow:scroll'><div style='height:300px'></div></div>");
}

TEST(Resolve, AFlingDecaysAndStops) {
  auto laid = scroller();
  BaseDocument& doc = *laid->doc;
  const NodeId s = id_of(*laid, "s");
  doc.node(s).ensure_layout_data().scroll_offset.y = 100;
  // The fields are the node, the time of the last step, and the x and y velocities. A time 16 ms
  // back makes the resolve see roughly one frame of elapsed time.
  doc.scroll_animation.value = ScrollAnimationState::Fling{s, unix_ms() - 16, 0.05, 0.2};
  doc.resolve(0);
  // This points into the document's own animation state, so it is read here, before the state is
  // assigned again further down.
  const auto* fling = std::get_if<ScrollAnimationState::Fling>(&doc.scroll_animation.value);
  ASSERT_NE(fling, nullptr);  // y is still fast enough
  EXPECT_LT(fling->velocity_y, 0.2);
  // The bounds form a range because the elapsed time comes from the real clock: at least about 16
  // ms, plus whatever passes before the resolve reads it.
  EXPECT_GT(fling->velocity_y, 0.17);
  EXPECT_LT(doc.node(s).scroll_offset().y, 100);  // a positive velocity moves the offset towards 0
  EXPECT_TRUE(doc.is_animating());

  // After a long gap the decay bottoms out at 0: the fling neither reverses nor grows, and ends.
  const double before = doc.node(s).scroll_offset().y;
  // With a velocity decayed to exactly 0 the step adds nothing, which is why the offset can be
  // compared for equality below.
  doc.scroll_animation.value = ScrollAnimationState::Fling{s, unix_ms() - 5000, 0.0, 1.0};
  doc.resolve(0);
  EXPECT_FALSE(doc.scroll_animation.is_fling());
  EXPECT_EQ(doc.node(s).scroll_offset().y, before);
}

// Offsets are written straight into the layout data, past the scrolling code that would limit
// them, and the next resolve has to bring them back. The first box can scroll 220 - 100 = 120 px,
// so 500 becomes 120. The second has no content to scroll, so -3 becomes 0.
TEST(Resolve, ScrollOffsetsAreClampedToTheirExtent) {
  auto laid = lay_out(
      "<div id=s style='height:100px;overflow:scroll'><div style='height:220px'></div></div>"
      "<div id=n style='height:10px;overflow:scroll'></div><input id=t>");
  BaseDocument& doc = *laid->doc;
  doc.node(id_of(*laid, "s")).ensure_layout_data().scroll_offset = {0, 500};
  doc.node(id_of(*laid, "n")).ensure_layout_data().scroll_offset = {-3, 0};
  doc.node(id_of(*laid, "t")).ensure_layout_data().scroll_offset = {40, 7};
  // Two offsets get corrected below, yet the resolve asks for a single redraw in total.
  const int redraws = laid->doc.shell->redraws;
  doc.resolve(0);
  EXPECT_EQ(doc.node(id_of(*laid, "s")).scroll_offset().y, 120);
  EXPECT_EQ(doc.node(id_of(*laid, "n")).scroll_offset().x, 0);
  // An input that is not focused keeps its offset as it stands, on both axes, although its empty
  // text leaves nothing to scroll.
  EXPECT_EQ(doc.node(id_of(*laid, "t")).scroll_offset().x, 40);
  EXPECT_EQ(doc.node(id_of(*laid, "t")).scroll_offset().y, 7);
  EXPECT_EQ(laid->doc.shell->redraws, redraws + 1);
}

TEST(Resolve, ScrollingTakesWhatANodeCanAndPassesTheRestOn) {
  // The inner box can scroll 250 - 150 = 100 px. A negative delta raises the offset and a positive
  // one lowers it.
  auto laid = lay_out("<div id=outer style='height:100px;overflow:auto'><div id=inner style='height:150px;"
                      "overflow:scroll'><div style='height:250px'></div></div></div><div style='height:2000px'></div>");
  BaseDocument& doc = *laid->doc;
  std::vector<std::pair<NodeId, brastel_traits::events::BrastelScrollEvent>> events;
  const auto sink = [&](brastel_traits::events::DomEvent e) {
    // The result of get_if is dereferenced unchecked, so this sink suits calls that send nothing
    // but scroll events.
    events.emplace_back(e.target, *e.data.get_if<brastel_traits::events::BrastelScrollEvent>());
  };
  const NodeId inner = id_of(*laid, "inner");
  const NodeId outer = id_of(*laid, "outer");
  EXPECT_TRUE(doc.scroll_node_by_has_changed(inner, 0, -40, sink));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second.scroll_top, 40);
  // The event's scroll_height is the distance the box can scroll, 250 - 150 = 100, and not the
  // height of its content.
  EXPECT_EQ(events[0].second.scroll_height, 100);
  EXPECT_EQ(events[0].second.client_height, 150);
  // The inner box takes 60 more, the outer one the remaining 40 (its extent is 50).
  events.clear();
  EXPECT_TRUE(doc.scroll_node_by_has_changed(inner, 0, -100, sink));
  EXPECT_EQ(doc.node(inner).scroll_offset().y, 100);
  EXPECT_EQ(doc.node(outer).scroll_offset().y, 40);
  ASSERT_EQ(events.size(), 2u);
  // Events arrive from the inside out: the inner box reports first, then the outer one that took
  // the rest.
  EXPECT_EQ(events[1].first, outer);
  // Past the top nothing moves, down to the viewport.
  doc.node(inner).ensure_layout_data().scroll_offset.y = doc.node(outer).ensure_layout_data().scroll_offset.y = 0;
  events.clear();
  // Both offsets are 0 again, so a delta of 40 would take them below the top. The call reports
  // false and sends no event.
  EXPECT_FALSE(doc.scroll_node_by_has_changed(inner, 0, 40, sink));
  EXPECT_TRUE(events.empty());
}

TEST(Resolve, AFocusedInputKeepsItsCaretInView) {
  // Without padding and border the text is seen through exactly 60 px, the number the expected
  // offset below is worked out from.
  auto laid = lay_out("<input id=t style='width:60px;padding:0;border:0;font:16px \"DejaVu Sans\"' "
                      "value='a value much longer than the box'>");
  BaseDocument& doc = *laid->doc;
  const NodeId t = id_of(*laid, "t");
  {
    // The lock covers the use of the shared font context and ends with the block, before the
    // resolve runs. The caret goes behind the last byte of the text.
    const std::scoped_lock lock(doc.font_ctx->mutex);
    auto& editor = doc.node(t).element_data()->special_as<node::special::TextInput>()->data->editor;
    editor.driver(doc.font_ctx->context, doc.layout_ctx).move_to_byte(editor.text().size());
  }
  // Focus is what makes the resolve scroll this input. ScrollOffsetsAreClampedToTheirExtent shows
  // an unfocused one being left alone.
  doc.focus_node_id = t;
  doc.resolve(0);
  const auto& editor = doc.node(t).element_data()->special_as<node::special::TextInput>()->data->editor;
  // The caret would stand 8 px inside the right edge, but no further than the end of the text.
  const float caret = editor.cursor_geometry(1.5f)->x1;
  const float text_width = editor.try_layout()->width();
  // This guards the check that follows. The offset wanted for the caret must exceed the largest
  // one the text allows, otherwise the next line would not show the limit at work.
  EXPECT_GT(caret - 60 + 8, text_width - 60);
  EXPECT_NEAR(doc.node(t).scroll_offset().x, text_width - 60, 0.01);
  EXPECT_EQ(doc.node(t).scroll_offset().y, 0);
}

TEST(Resolve, DroppedAnonymousBlocksTakeTheirPointerStateWithThem) {
  auto laid = lay_out("<div id=d>loose text<p>block</p></div>");
  BaseDocument& doc = *laid->doc;
  const NodeId d = id_of(*laid, "d");
  // Loose text beside a block-level p needs a block of its own, so the div's first layout child is
  // an anonymous box that has no counterpart in the markup.
  const NodeId anonymous = doc.node(d).layout_children.get()->front();
  ASSERT_TRUE(doc.node(anonymous).flags.contains(node::NodeFlags::IS_ANONYMOUS));
  // The pointer is over the anonymous block, which gave :hover and :active to its ancestors.
  for (const NodeId id : doc.node_layout_ancestors(anonymous)) {
    doc.node(id).element_state |= node::element_state::hover | node::element_state::active;
  }
  // All three ids name a box that the coming resolve will drop. Hover and active must let go of
  // it, or they would refer to a node that no longer takes part in the layout.
  doc.hover_node_id = doc.active_node_id = doc.focus_node_id = anonymous;
  // New content for the div builds its boxes again.
  laid->doc->mutate().set_node_text(doc.node(d).children[0], "other text");
  doc.resolve(0);
  EXPECT_FALSE(doc.hover_node_id.has_value());
  EXPECT_FALSE(doc.active_node_id.has_value());
  EXPECT_EQ(doc.focus_node_id, anonymous);  // focus is never cleared here
  // Clearing the ids is not enough. The state bits set on the ancestors must go too, or :hover and
  // :active would go on matching them with no pointer there.
  for (const NodeId id : {d, laid->frame.body, laid->frame.html}) {
    EXPECT_EQ(doc.node(id).element_state & (node::element_state::hover | node::element_state::active), 0u);
  }
  // The next frame restyles without the state.
  doc.resolve(0);
  EXPECT_EQ(doc.node(d).element_state & node::element_state::hover, 0u);
}

TEST(Resolve, SubDocumentsGetTheHostsBoxAndDeviceAndReportAnimation) {
  auto laid = lay_out("<div id=host style='width:300px;height:150px'></div>");
  BaseDocument& doc = *laid->doc;
  doc.set_viewport({1600, 1200, 2.0f, 1.0f});
  doc.viewport.color_scheme = document::ColorScheme::Dark;
  auto child = std::make_unique<TestDocument>();
  {
    auto m = (*child)->mutate();
    (void)make_frame(m);
  }
  (*child)->has_canvas = true;  // a canvas keeps asking for frames
  // The raw pointer is taken before ownership moves into the host document. Afterwards child->doc
  // is empty, and the pointer is good for as long as the host keeps the sub-document.
  BaseDocument* inner = child->doc.get();
  doc.set_sub_document(id_of(*laid, "host"), std::make_unique<document::PlainDocument>(std::move(child->doc)));
  doc.resolve(0);
  // The sub-document's viewport is in device pixels: 300 x 150 px at scale 2 gives 600 x 300. Its
  // own layout divides by the scale again, so its root is 300 px wide.
  EXPECT_EQ(inner->viewport.width, 600u);
  EXPECT_EQ(inner->viewport.height, 300u);
  EXPECT_EQ(inner->viewport.scale, 2.0f);
  EXPECT_EQ(inner->viewport.color_scheme, document::ColorScheme::Dark);
  EXPECT_EQ(inner->root_element().final_layout().size.width, 300.0f);
  EXPECT_TRUE(doc.subdocuments_animating);
  EXPECT_TRUE(doc.is_animating());
}

TEST(StyleFlush, HoistedChildrenArePlacedFromThisFramesLayout) {
  // The top border keeps the middle box's margin from collapsing through the root's top edge.
  // Without it the 7 px would move the root itself and not show up in the hoisted offsets.
  auto laid = lay_out(
      "<div id=root style='position:relative;z-index:1;border-top:1px solid'><div id=mid style='margin-top:7px'>"
      "<div id=neg style='position:absolute;z-index:-1'></div><div id=pos style='position:absolute;z-index:3;"
      "margin-top:5px;width:10px;height:10px'></div></div></div>");
  BaseDocument& doc = *laid->doc;
  const auto& hoisted = *doc.node(id_of(*laid, "root")).layout_data()->hoisted_paint_children;
  ASSERT_EQ(hoisted.children.size(), 2u);
  // One list holds both groups, negative z-indexes first, and this count is where it splits. That
  // makes children[1] the box with z-index 3.
  EXPECT_EQ(hoisted.negative_z_count, 1u);
  EXPECT_EQ(hoisted.neg_z_hoisted_children()[0].node_id, id_of(*laid, "neg"));
  EXPECT_EQ(hoisted.pos_z_hoisted_children()[0].node_id, id_of(*laid, "pos"));
  // The offset is 1 + 7 = 8. The child's own 5 px margin is not part of it, but it does count in
  // the content area, whose bottom is 8 + 5 + 10 = 23.
  EXPECT_EQ(hoisted.children[1].y, 8.0f);  // the border and the middle box's margin
  // The union of both boxes: the empty one at its static place, the other 5 px lower and 10 tall.
  EXPECT_EQ(hoisted.content_area.top, 8.0f);
  EXPECT_EQ(hoisted.content_area.bottom, 23.0f);
  // The middle box moves: the positions follow in the same frame, not one frame late.
  {
    auto m = doc.mutate();
    m.set_attribute(id_of(*laid, "mid"), QualName::plain("style"), "margin-top:20px");
  }
  doc.resolve(0);
  // The list is fetched again from the layout data after the resolve. The new margin gives 1 + 20
  // = 21 for the offset and 21 + 5 + 10 = 36 for the bottom.
  const auto& moved = *doc.node(id_of(*laid, "root")).layout_data()->hoisted_paint_children;
  EXPECT_EQ(moved.children[1].y, 21.0f);
  EXPECT_EQ(moved.content_area.bottom, 36.0f);
  // Scrolling the middle box shifts what it holds.
  doc.node(id_of(*laid, "mid")).ensure_layout_data().scroll_offset.y = 4;
  // Positions can be refreshed without a full resolve. The scroll offset is subtracted: 21 - 4 =
  // 17.
  doc.update_hoisted_paint_positions();
  EXPECT_EQ(doc.node(id_of(*laid, "root")).layout_data()->hoisted_paint_children->children[1].y, 17.0f);
}

// Turns a list of nodes into their id attributes so that orders can be compared as text. A node
// without an id shows as "?", and a list that was never set gives an empty result.
std::vector<std::string> ids(const Laid& laid, const node::NodeIdList& list) {
  std::vector<std::string> out;
  for (const NodeId id : list.value_or(std::vector<NodeId>{})) {
    out.emplace_back(laid.doc->node(id).attr(kestrin_common::Atom("id")).value_or("?"));
  }
  return out;
}

TEST(StyleFlush, PaintOrderAndStackingContexts) {
  auto laid = lay_out(
      "<div id=box><div id=abs style='position:absolute;z-index:0'></div><div id=auto style='position:relative'>"
      "</div><div id=flt style='float:left'></div><div id=flow></div><div id=op style='opacity:0.5'></div></div>"
      "<div id=flex style='display:flex'><div id=f1 style='order:2'></div><div id=f2 style='order:1'></div>"
      "<div id=f3 style='order:1'></div></div>");
  BaseDocument& doc = *laid->doc;
  // Children in normal flow come first in document order, including the relatively positioned one
  // without a z-index and the translucent one. The float follows them, and the absolutely
  // positioned box with z-index 0 comes last, although it is first in the markup.
  EXPECT_EQ(ids(*laid, doc.node(id_of(*laid, "box")).layout_data()->paint_children.get()),
            (std::vector<std::string>{"auto", "flow", "op", "flt", "abs"}));
  // The order property rearranges the layout children themselves, not just the painting. f2 and f3
  // share order 1 and keep their document order ahead of f1 with order 2.
  EXPECT_EQ(ids(*laid, doc.node(id_of(*laid, "flex")).layout_children.get()),
            (std::vector<std::string>{"f2", "f3", "f1"}));
  EXPECT_EQ(box_of(*laid, "f1").x, 0.0f + box_of(*laid, "f2").width + box_of(*laid, "f3").width);
  // Opacity below 1 makes a stacking context, which owns a list of hoisted children. A plain box
  // has none, and may have no layout data at all.
  EXPECT_TRUE(doc.node(id_of(*laid, "op")).layout_data()->hoisted_paint_children);
  EXPECT_TRUE(doc.node(id_of(*laid, "flow")).layout_data() == nullptr ||
              !doc.node(id_of(*laid, "flow")).layout_data()->hoisted_paint_children);
}

TEST(StyleFlush, OneRequestPerBackgroundUrl) {
  auto laid = lay_out("<div id=d style='background-image:url(a.png), url(a.png), linear-gradient(red, blue)'></div>");
  BaseDocument& doc = *laid->doc;
  // Two layers name the same image and share one request. Both wait in the Loading state, while
  // the gradient keeps its place in the list as an empty entry, so layer indexes still match the
  // style.
  ASSERT_EQ(laid->doc.net->fetches.size(), 1u);
  EXPECT_EQ(laid->doc.net->fetches[0].url, "https://kestrin.test/app/a.png");
  const auto& layers = doc.node(id_of(*laid, "d")).element_data()->background_images;
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0]->status, node::BackgroundImageStatus::Loading);
  EXPECT_EQ(layers[1]->status, node::BackgroundImageStatus::Loading);
  EXPECT_FALSE(layers[2].has_value());
  doc.resolve(0);
  EXPECT_EQ(laid->doc.net->fetches.size(), 1u);  // an unchanged URL is not asked for again
}

}  // namespace
}  // namespace brastel_dom
