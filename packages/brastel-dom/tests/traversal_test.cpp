/*
 * Builds small documents by hand and checks how the DOM walks them: ancestor chains, document
 * order, mutable subtree walks, text selection and the id lookup map. Nodes are made and attached
 * through a mutator, while the layout links and laid-out text that selection depends on are
 * written directly by two helpers, so no layout pass is run. Each test owns its document. The
 * selection tests share a fixture with two paragraphs followed by a div of three anonymous blocks.
 */
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace brastel_dom;
using namespace brastel_dom::testing;
using document::SelectionEndpoint;
using document::TextSelectionRange;

// Makes a node an inline root whose laid-out text is `text`.
void make_inline_root(BaseDocument& doc, NodeId id, std::string text) {
  // The node must carry element data, since it is dereferenced unchecked. A second call on the
  // same node replaces its laid-out text and leaves the DOM text node alone, which lets a test
  // change text under an existing selection.
  node::Node& node = doc.node(id);
  node.flags.insert(node::NodeFlags::IS_INLINE_ROOT);
  node.element_data()->inline_layout_data = std::make_unique<text::TextLayout>();
  node.element_data()->inline_layout_data->text = std::move(text);
}

void set_layout_children(BaseDocument& doc, NodeId id, std::vector<NodeId> children) {
  // Both directions of the layout link are written, because upward walks read layout_parent and
  // downward ones layout_children. The loop has to come before the move, which empties `children`.
  for (const NodeId child : children) doc.node(child).layout_parent = id;
  *doc.node(id).layout_children.borrow_mut() = std::move(children);
}

TEST(Traversal, EventPathSkipsNonElements) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId p = element(m, "p");
  const NodeId text = m.create_text_node("x");
  append(m, p, {text});
  append(m, f.body, {p});
  EXPECT_EQ(doc->node_chain(text), (std::vector{text, p, f.body, f.html}));

  // A text node inside an element's ::before box (an anonymous block) continues with the element.
  const NodeId before = doc->create_node(node::NodeData::anonymous_block(node::ElementData(QualName::html("div"), {})));
  const NodeId generated = m.create_text_node("*");
  // Only the upward links are set; p does not list the box as a child, so the expected chain
  // depends on `parent` alone.
  doc->node(before).parent = p;
  doc->node(generated).parent = before;
  EXPECT_EQ(doc->node_chain(generated), (std::vector{generated, p, f.body, f.html}));
  // An id that names no node still gives a chain holding that id, whereas node_layout_ancestors
  // returns an empty list for it.
  EXPECT_EQ(doc->node_chain(NodeId{99}), std::vector{NodeId{99}});
}

TEST(Traversal, LayoutAncestorsAreOutermostFirst) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  // No layout links exist yet, so the list is just the node itself.
  EXPECT_EQ(doc->node_layout_ancestors(f.html), std::vector{f.html});
  set_layout_children(*doc, f.html, {f.body});
  EXPECT_EQ(doc->node_layout_ancestors(f.body), (std::vector{f.html, f.body}));
  EXPECT_TRUE(doc->node_layout_ancestors(NodeId{99}).empty());
}

TEST(Traversal, DocumentOrderFollowsTheTreeNotTheIds) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  // Created in the opposite order to their place in the body, so that comparing ids would give the
  // wrong answer.
  const NodeId later = element(m, "p");
  const NodeId earlier = element(m, "p");
  const NodeId inner = element(m, "b");
  append(m, earlier, {inner});
  append(m, f.body, {earlier, later});
  EXPECT_EQ(doc->compare_document_order(earlier, later), std::strong_ordering::less);
  // The two sit at different depths: `inner` is inside `earlier`, which precedes `later` among the
  // body's children.
  EXPECT_EQ(doc->compare_document_order(later, inner), std::strong_ordering::greater);
  // An ancestor comes before its descendants.
  EXPECT_EQ(doc->compare_document_order(f.body, inner), std::strong_ordering::less);
  EXPECT_EQ(doc->compare_document_order(inner, inner), std::strong_ordering::equal);
  // Unrelated detached nodes fall back to their ids.
  const NodeId loose_a = element(m, "i");
  const NodeId loose_b = element(m, "i");
  EXPECT_EQ(doc->compare_document_order(loose_b, loose_a), std::strong_ordering::greater);
}

TEST(Traversal, MutableSubtreeWalkIsPreOrderAndRestoresChildLists) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId root = element(m, "div");
  const NodeId a = element(m, "p");
  const NodeId a_child = m.create_text_node("t");
  const NodeId b = element(m, "p");
  append(m, a, {a_child});
  append(m, root, {a, b});
  std::vector<NodeId> seen;
  doc->iter_subtree_mut(root, [&](NodeId id, BaseDocument& d) {
    seen.push_back(id);
    d.node(id).ensure_layout_data().scroll_offset.x = 1.0;  // the visitor may change any node, including the one walked
  });
  EXPECT_EQ(seen, (std::vector{root, a, a_child, b}));
  // The child lists must be intact after the walk, since the visitor is handed the whole document
  // as mutable while they are being followed.
  EXPECT_EQ(doc->node(root).children, (std::vector{a, b}));
  EXPECT_EQ(doc->node(a).children, std::vector{a_child});

  const NodeId before = m.create_text_node("b");
  doc->node(root).before = before;
  seen.clear();
  // Visits one level only: the ::before node first, then the direct children, without descending
  // to a_child.
  doc->iter_children_and_pseudos_mut(root, [&](NodeId id, BaseDocument&) { seen.push_back(id); });
  EXPECT_EQ(seen, (std::vector{before, a, b}));
  EXPECT_EQ(doc->node(root).before, before);
}

// Layout tree: html, body, then p1, p2 and div, with anon0 to anon2 under the div. The anonymous
// blocks get the div as `parent` but are not added to its `children`, so going down they are found
// through layout_children.
struct SelectionFixture {
  TestDocument doc;
  NodeId body{}, p1{}, p2{}, div{}, anon0{}, anon1{}, anon2{};

  SelectionFixture() {
    auto m = doc->mutate();
    const Frame f = make_frame(m);
    body = f.body;
    p1 = element(m, "p");
    p2 = element(m, "p");
    div = element(m, "div");
    append(m, p1, {m.create_text_node("Hello")});
    append(m, p2, {m.create_text_node("World")});
    append(m, f.body, {p1, p2, div});
    make_inline_root(*doc, p1, "Hello");
    make_inline_root(*doc, p2, "World");
    // The div holds three anonymous blocks (text runs around block children).
    const auto anonymous = [&](std::string text) {
      const NodeId id = doc->create_node(node::NodeData::anonymous_block(node::ElementData(QualName::html("div"), {})));
      doc->node(id).parent = div;
      doc->node(id).flags.insert(node::NodeFlags::IS_ANONYMOUS);
      make_inline_root(*doc, id, std::move(text));
      return id;
    };
    anon0 = anonymous("one");
    anon1 = anonymous("two");
    anon2 = anonymous("three");
    set_layout_children(*doc, f.html, {f.body});
    set_layout_children(*doc, f.body, {p1, p2, div});
    set_layout_children(*doc, div, {anon0, anon1, anon2});
  }
};

TEST(Selection, AcrossTwoParagraphs) {
  SelectionFixture s;
  s.doc->text_selection.anchor = SelectionEndpoint{s.p1, std::nullopt, 2};
  s.doc->text_selection.focus = SelectionEndpoint{s.p2, std::nullopt, 3};
  // "Hello" is 5 bytes long, so the first range runs from 2 to its end and the second from 0 to
  // the focus offset 3. The text of the two blocks is joined by one space.
  EXPECT_EQ(s.doc->get_text_selection_ranges(),
            (std::vector<TextSelectionRange>{{s.p1, 2, 5}, {s.p2, 0, 3}}));
  EXPECT_EQ(s.doc->get_selected_text(), "llo Wor");
  // Backwards gives the same ranges.
  std::swap(s.doc->text_selection.anchor, s.doc->text_selection.focus);
  EXPECT_EQ(s.doc->get_selected_text(), "llo Wor");
}

TEST(Selection, AnEmptySelectionHasNoRangesOrText) {
  SelectionFixture s;
  s.doc->text_selection.anchor = SelectionEndpoint{s.p1, std::nullopt, 3};
  s.doc->text_selection.focus = SelectionEndpoint{s.p1, std::nullopt, 3};
  EXPECT_TRUE(s.doc->get_text_selection_ranges().empty());
  // The result is no value at all rather than an empty string.
  EXPECT_FALSE(s.doc->get_selected_text().has_value());
}

TEST(Selection, AnonymousBlocksOfOneParentAreCollectedBetweenTheEnds) {
  SelectionFixture s;
  // The ends are given in reverse, and the result is still in document order with both ends
  // included.
  EXPECT_EQ(s.doc->collect_inline_roots_in_range(s.anon2, s.anon1), (std::vector{s.anon1, s.anon2}));
  EXPECT_EQ(s.doc->anonymous_block_location(s.anon1), (std::pair{s.div, std::optional<std::size_t>(1)}));
  EXPECT_EQ(s.doc->find_anonymous_block_by_index(s.div, 2), s.anon2);
  EXPECT_FALSE(s.doc->find_anonymous_block_by_index(s.div, 3).has_value());

  // Here an endpoint names the parent and the index of an anonymous block in it. Offset 1 in block
  // 0 leaves "ne", block 1 is taken whole, and offset 2 in block 2 gives "th".
  s.doc->text_selection.anchor = SelectionEndpoint{s.div, 0, 1};
  s.doc->text_selection.focus = SelectionEndpoint{s.div, 2, 2};
  EXPECT_EQ(s.doc->get_selected_text(), "ne two th");
}

TEST(Selection, RangesFromAParagraphIntoAnonymousBlocks) {
  SelectionFixture s;
  // The div lies on the way but is not an inline root itself, so only its blocks are listed; anon2
  // comes after the end and is left out.
  EXPECT_EQ(s.doc->collect_inline_roots_in_range(s.p1, s.anon1), (std::vector{s.p1, s.p2, s.anon0, s.anon1}));
}

TEST(Selection, OffsetsAreClampedToCharacterBoundaries) {
  SelectionFixture s;
  make_inline_root(*s.doc, s.p1, "h\xC3\xA9llo");  // the text changed under the selection
  s.doc->text_selection.anchor = SelectionEndpoint{s.p1, std::nullopt, 2};  // inside "é"
  s.doc->text_selection.focus = SelectionEndpoint{s.p1, std::nullopt, 40};
  // Offsets count UTF-8 bytes: "é" takes bytes 1 and 2, so offset 2 moves back to 1, and 40 is cut
  // to the text length of 6.
  EXPECT_EQ(s.doc->get_text_selection_ranges(), (std::vector<TextSelectionRange>{{s.p1, 1, 6}}));
  EXPECT_EQ(s.doc->get_selected_text(), "\xC3\xA9llo");
}

TEST(Traversal, IdMapFollowsInsertionAndRemoval) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId a = element(m, "div", {{"id", "a"}});
  EXPECT_FALSE(doc->nodes_by_id.contains("a"));  // not in the document yet
  append(m, f.body, {a});
  EXPECT_EQ(doc->nodes_by_id.at("a"), a);
  // Changing the id of an attached node has to drop the old key as well as add the new one.
  m.set_attribute(a, QualName::plain("id"), "b");
  EXPECT_FALSE(doc->nodes_by_id.contains("a"));
  EXPECT_EQ(doc->nodes_by_id.at("b"), a);
  (void)m.remove_and_drop_node(a);
  EXPECT_TRUE(doc->nodes_by_id.empty());
}

}  // namespace
