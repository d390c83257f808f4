/*
 * Checks how nodes, their element data and their layout records behave, mostly on a small document
 * that each test builds for itself. A test takes a mutator from the document, makes elements and
 * text through it, and then reads the resulting nodes back by id. Layout does not run here: where
 * a test needs boxes, computed styles or text inputs, it writes them straight into the node, so it
 * depends only on the values it sets. The store tests compare raw addresses to see which rooms are
 * reused, and the death tests expect the process to stop on reads that must not succeed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cressa/cascade.h"

#include "brastel_dom/debug/debug_log_node.h"
#include "test_support.h"

namespace {

using namespace brastel_dom;
using namespace brastel_dom::testing;

// A disabled attribute beats even a tabindex of 0. Otherwise a tabindex that parses decides by its
// sign, and one that does not parse falls back to the tag's default: "-" and the overflowing
// "99999999999" leave a button focusable, while "" and "+-1" leave a div not focusable. A leading
// plus is accepted, so "+3" makes a div focusable.
TEST(ElementData, FocusabilityFollowsDisabledTabindexAndTag) {
  struct Case {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attrs;
    bool focusable;
  };
  const std::vector<Case> cases = {
      {"div", {{"disabled", ""}, {"tabindex", "0"}}, false},
      {"button", {{"tabindex", "-1"}}, false},
      {"div", {{"tabindex", "+3"}}, true},
      {"div", {{"tabindex", ""}}, false},
      {"button", {{"tabindex", "-"}}, true},
      {"button", {{"tabindex", "99999999999"}}, true},
      {"div", {{"tabindex", "+-1"}}, false},
      {"div", {{"tabindex", "-2147483648"}}, false},
      {"input", {}, true},
      {"iframe", {}, true},
      {"a", {}, false},
      {"a", {{"href", ""}}, true},
      {"area", {{"href", "#x"}}, true},
      {"span", {}, false},
  };
  for (const auto& c : cases) {
    std::vector<node::Attribute> attributes;
    for (const auto& [n, v] : c.attrs) attributes.push_back({QualName::plain(n), v});
    const node::ElementData element(QualName::html(c.tag), attributes);
    // The check for an empty list is needed because back() on an empty vector is undefined, and
    // some cases have no attributes.
    EXPECT_EQ(element.is_focussable, c.focusable) << c.tag << " " << (c.attrs.empty() ? "" : c.attrs.back().second);
  }
  // These two values sit on either side of the largest 32-bit signed integer: one above it gives
  // no value instead of wrapping to a negative number, which would turn focusability off.
  EXPECT_EQ(node::parse_tabindex("2147483647"), 2147483647);
  EXPECT_FALSE(node::parse_tabindex("2147483648").has_value());
}

// The flag is computed when the element is made and again when a sub-document is attached. Hosting
// a document then outweighs the disabled attribute that kept the div out before.
TEST(ElementData, SubDocumentHostsStayFocusableWhenDisabled) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId frame = element(m, "div", {{"disabled", ""}});
  EXPECT_FALSE(doc->node(frame).element_data()->is_focussable);
  m.set_sub_document(frame, std::make_unique<document::PlainDocument>(std::make_unique<BaseDocument>(DocumentConfig{})));
  EXPECT_TRUE(doc->node(frame).element_data()->is_focussable);
}

// A button without a type submits, but a command or commandfor attribute takes that default away.
// The tag matters too: an input of type submit is not counted by this method.
TEST(ElementData, SubmitButtons) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> attrs;
    bool submit;
  };
  const std::vector<Case> cases = {
      {{}, true},
      {{{"type", "submit"}}, true},
      {{{"type", "Submit"}}, false},
      {{{"type", "button"}}, false},
      {{{"command", "show-modal"}}, false},
      {{{"commandfor", "dialog"}}, false},
  };
  for (const auto& c : cases) {
    std::vector<node::Attribute> attributes;
    for (const auto& [n, v] : c.attrs) attributes.push_back({QualName::plain(n), v});
    EXPECT_EQ(node::ElementData(QualName::html("button"), attributes).is_submit_button(), c.submit);
  }
  EXPECT_FALSE(node::ElementData(QualName::html("input"), {{QualName::plain("type"), "submit"}}).is_submit_button());
}

// Only form controls get one of the two state bits. The div carries the same disabled attribute as
// the button but ends up with neither bit, so code must not read a missing disabled bit as
// enabled.
TEST(Node, FormControlsStartEnabledOrDisabled) {
  TestDocument doc;
  auto m = doc->mutate();
  EXPECT_EQ(doc->node(element(m, "button", {{"disabled", ""}})).element_state, node::element_state::disabled);
  EXPECT_EQ(doc->node(element(m, "select")).element_state, node::element_state::enabled);
  EXPECT_EQ(doc->node(element(m, "div", {{"disabled", ""}})).element_state, 0u);
}

// Only boxes of the layout tree carry layout records, and only element-like nodes element and style
// data: a text node stays a few hundred bytes and an element (with its element and style data) well
// under a kilobyte.
TEST(Node, LayoutRecordsAreMadeOnFirstWriteAndNodesStaySmall) {
  // sizeof counts the objects themselves and not what they point to on the heap. A new inline
  // field can break these limits, while data behind a pointer costs only the pointer.
  EXPECT_LE(sizeof(node::Node), 384u);
  EXPECT_LE(sizeof(node::Node) + sizeof(node::ElementData) + sizeof(node::ElementStyleData), 768u);

  TestDocument doc;
  auto m = doc->mutate();
  const NodeId div = element(m, "div");
  const NodeId text = m.create_text_node("x");
  append(m, div, {text});
  node::Node& node = doc->node(div);
  // Neither creating a node nor appending to it makes a layout record, so null here is a normal
  // state that callers of layout_data() must handle.
  EXPECT_EQ(node.layout_data(), nullptr);
  EXPECT_EQ(doc->node(text).layout_data(), nullptr);
  // Readers see the initial state meanwhile.
  EXPECT_EQ(node.final_layout().size.width, 0.0f);
  EXPECT_EQ(node.layout_style().display, tavrin::Display::Block);
  EXPECT_EQ(node.scroll_offset().y, 0.0);

  node::LayoutData& boxes = node.ensure_layout_data();
  boxes.final_layout.size.width = 40.0f;
  // A second call hands back the same record, so a reference kept from the first stays usable and
  // the width of 40 is not reset.
  EXPECT_EQ(&node.ensure_layout_data(), &boxes);
  EXPECT_EQ(node.final_layout().size.width, 40.0f);
  // A clone starts without a record even though its source has one by now: boxes belong to a place
  // in the layout tree and are not copied with the content.
  EXPECT_EQ(doc->node(doc->deep_clone_node(div)).layout_data(), nullptr);
}

// Nodes live in rooms of the store: a removed subtree's rooms are reused by the next nodes, and a
// node never moves while the store grows by further blocks.
TEST(NodeStore, FreedRoomsGoToTheNextNodesAndNodesNeverMove) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId row = element(m, "tr");
  append(m, row, {element(m, "td"), m.create_text_node("x")});
  append(m, doc->root_node().id, {row});
  std::vector<const node::Node*> rooms;
  std::vector<node::NodeRef> refs;
  // The children's ids are read while the row still exists. The pointers collected here serve
  // later only as addresses to compare, since the nodes behind them are about to be dropped.
  for (const NodeId id : {row, doc->node(row).children[0], doc->node(row).children[1]}) {
    rooms.push_back(doc->get_node(id));
    refs.push_back(doc->node(id).ref());
  }
  (void)m.remove_and_drop_node(row);
  std::vector<const node::Node*> reused;
  // Three new nodes match the three that were dropped (row, cell and text), so the two sets of
  // addresses can be equal only if every freed room is taken again.
  for (int i = 0; i < 3; ++i) reused.push_back(doc->get_node(m.create_text_node("new")));
  // Both lists are sorted because the order in which freed rooms are handed out is not part of
  // what is checked.
  std::sort(rooms.begin(), rooms.end());
  std::sort(reused.begin(), reused.end());
  EXPECT_EQ(reused, rooms);
  // The rooms are occupied again at this point, so a reference must tell the old node from the new
  // one in the same place. Checking only whether the room is in use would wrongly report it as
  // live.
  for (const node::NodeRef& ref : refs) EXPECT_FALSE(doc->is_live(ref));

  // Element data has rooms of its own, reused the same way, clones included.
  const NodeId source = element(m, "tr", {{"class", "c"}});
  append(m, source, {element(m, "td")});
  const NodeId cell = element(m, "td");
  const node::ElementData* cell_data = doc->node(cell).element_data();
  const std::size_t in_use = doc->nodes->element_rooms().in_use();
  (void)m.remove_and_drop_node(cell);
  EXPECT_EQ(doc->nodes->element_rooms().in_use(), in_use - 1);
  const NodeId copy = doc->deep_clone_node(source);
  // The copy's root gets the room that the dropped cell left, so its data must be made before that
  // of its child.
  EXPECT_EQ(doc->node(copy).element_data(), cell_data);
  EXPECT_EQ(doc->node(copy).attr(node::Atom("class")), "c");
  // One room was given back and the clone of a row with one cell took two: in_use - 1 + 2 = in_use
  // + 1.
  EXPECT_EQ(doc->nodes->element_rooms().in_use(), in_use + 1);

  const NodeId first = m.create_text_node("first");
  const node::Node* first_room = doc->get_node(first);
  // Enough nodes to make the store grow. Had growth moved existing nodes, the address compared
  // next would differ.
  for (int i = 0; i < 1000; ++i) (void)m.create_comment_node();
  EXPECT_EQ(doc->get_node(first), first_room);
  EXPECT_EQ(*doc->node(first).data.text(), "first");
}

// A removed node's room and its element data's room are poisoned: a read through a pointer kept
// from before is reported.
TEST(NodeStoreDeathTest, AReadOfARemovedNodeIsReported) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "only AddressSanitizer sees reads of a vacant room";
#else
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId text = m.create_text_node("gone");
  const node::Node* kept = doc->get_node(text);
  (void)m.remove_and_drop_node(text);
  // The pointer to volatile forces the load to happen. A plain read whose result is discarded
  // could be optimised away, and then nothing would be reported.
  const volatile std::uint64_t* generation = &kept->generation;
  // The statement runs in a child process, so the test itself survives and can go on to the
  // element data.
  EXPECT_DEATH((void)*generation, "use-after-poison");
  const NodeId cell = element(m, "td");
  const node::ElementData* kept_data = doc->node(cell).element_data();
  (void)m.remove_and_drop_node(cell);
  const volatile bool* focussable = &kept_data->is_focussable;
  EXPECT_DEATH((void)*focussable, "use-after-poison");
#endif
}

// Stepping goes through the parent's children: 0 is the node itself and a step past the last
// sibling gives null. The root has no parent, so even 0 gives null there and callers can't rely on
// getting the node back.
TEST(Node, ForwardStepsThroughSiblings) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId list = element(m, "ul");
  const NodeId a = element(m, "li");
  const NodeId b = element(m, "li");
  append(m, list, {a, b});
  EXPECT_EQ(doc->node(a).forward(0), &doc->node(a));
  EXPECT_EQ(doc->node(a).forward(1), &doc->node(b));
  EXPECT_EQ(doc->node(b).forward(1), nullptr);
  EXPECT_EQ(doc->root_node().forward(0), nullptr);
}

// Empty text counts as whitespace. The vertical tab does not, although the C library's isspace
// accepts it, so that function can't replace the check. Nodes that are not text are never
// whitespace nodes.
TEST(Node, WhitespaceNodesHoldOnlyHtmlWhitespace) {
  TestDocument doc;
  auto m = doc->mutate();
  EXPECT_TRUE(doc->node(m.create_text_node("")).is_whitespace_node());
  EXPECT_TRUE(doc->node(m.create_text_node(" \t\n\f\r")).is_whitespace_node());
  EXPECT_FALSE(doc->node(m.create_text_node("\v")).is_whitespace_node());
  EXPECT_FALSE(doc->node(m.create_text_node(" x ")).is_whitespace_node());
  EXPECT_FALSE(doc->node(element(m, "div")).is_whitespace_node());
}

TEST(Node, OuterHtmlEscapesValuesAndText) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId svg = element(m, "svg", {{"fill", "currentColor"}, {"title", "a \"b\" & 'c' <d>"}});
  const NodeId text_holder = element(m, "text");
  append(m, text_holder, {m.create_text_node("1 < 2 & 3 > 2")});
  append(m, svg, {element(m, "path", {{"d", "M0 0"}}), text_holder, m.create_comment_node()});
  std::string out;
  doc->node(svg).write_outer_html(out);
  // Attributes keep their order, an element without children closes itself, and the comment node
  // leaves no trace. Both kinds of quotes are escaped in attribute values.
  EXPECT_EQ(out,
            "<svg fill=\"currentColor\" title=\"a &quot;b&quot; &amp; &#x27;c&#x27; &lt;d&gt;\">"
            "<path d=\"M0 0\" /><text>1 &lt; 2 &amp; 3 &gt; 2</text></svg>");

  // With a computed colour, "currentColor" in values becomes that colour.
  doc->node(svg).cressa_element_data.get()->primary =
      ::cressa::style_from_declarations(::cressa::DeclarationBlock::parse("color: red"), nullptr);
  // Writing appends to the string, so without this the check below would still see the first
  // output, which starts with "currentColor".
  out.clear();
  doc->node(svg).write_outer_html(out);
  EXPECT_TRUE(out.starts_with("<svg fill=\"rgb(255, 0, 0)\""));
}

// Text is cut to its first 10 bytes, not characters: "hello world, again" becomes "hello worl". In
// the second text nine digits come before a two-byte character, so the cut splits it and the
// invalid result is reported instead of printed. An empty class attribute adds nothing to the
// description.
TEST(Node, DebugDescriptions) {
  TestDocument doc;
  auto m = doc->mutate();
  EXPECT_EQ(doc->node(element(m, "div", {{"id", "main"}, {"class", "box"}})).node_debug_str(), "<div #main .box> (block)");
  EXPECT_EQ(doc->node(element(m, "p", {{"class", "a b"}})).node_debug_str(), "<p class=\"a b\"> (block)");
  EXPECT_EQ(doc->node(element(m, "p", {{"class", ""}})).node_debug_str(), "<p> (block)");
  EXPECT_EQ(doc->node(m.create_text_node("hello world, again")).node_debug_str(), "TEXT hello worl");
  EXPECT_EQ(doc->node(m.create_text_node("123456789\xC3\xA9")).node_debug_str(), "TEXT INVALID UTF8");
  EXPECT_EQ(doc->node(m.create_comment_node()).node_debug_str(), "COMMENT");
  EXPECT_EQ(doc->root_node().node_debug_str(), "DOCUMENT");
}

// The pieces come in tree order, "a " then "bold" then " z", with the nested text between its
// parent's own texts. The comment contributes nothing.
TEST(Node, TextContentIsDepthFirst) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId p = element(m, "p");
  const NodeId b = element(m, "b");
  append(m, b, {m.create_text_node("bold"), m.create_comment_node()});
  append(m, p, {m.create_text_node("a "), b, m.create_text_node(" z")});
  EXPECT_EQ(doc->node(p).text_content(), "a bold z");
}

TEST(Node, BlockTestUsesComputedDisplayThenChildren) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId span = element(m, "span");
  const NodeId inner = element(m, "div");
  append(m, span, {inner});
  // Both properties are always written, so each call replaces the whole style. That is how a later
  // style("block") also undoes the absolute position set before it.
  const auto style = [](std::string_view display, std::string_view position = "static") {
    return ::cressa::style_from_declarations(
        ::cressa::DeclarationBlock::parse("display: " + std::string(display) + "; position: " + std::string(position)),
        nullptr);
  };
  auto& span_style = doc->node(span).cressa_element_data.get()->primary;
  auto& inner_style = doc->node(inner).cressa_element_data.get()->primary;
  span_style = style("inline");
  inner_style = style("block");
  EXPECT_TRUE(doc->node(span).is_or_contains_block());
  inner_style = style("block", "absolute");
  // An absolutely positioned child is out of flow and does not make its inline parent count as
  // containing a block.
  EXPECT_FALSE(doc->node(span).is_or_contains_block());
  inner_style = style("block");
  span_style = style("inline-flex");
  // Only an inline box is judged by its children. With inline-flex or none the element's own
  // display settles the answer, although the div inside is a block again.
  EXPECT_FALSE(doc->node(span).is_or_contains_block());
  span_style = style("none");
  EXPECT_FALSE(doc->node(span).is_or_contains_block());
}

TEST(Node, FocusOfATextInputEnablesImeOverItsContentBox) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId input = element(m, "input");
  append(m, f.body, {input});
  node::Node& node = doc->node(input);
  node.element_data()->special_data = node::special::TextInput{node::TextInputData(false)};
  // The link is set by hand because no layout runs. The position of the input is summed along
  // layout parents, so without it the body's offset of 8 would be missing from the IME area.
  node.layout_parent = f.body;
  layout::Layout& box = node.ensure_layout_data().final_layout;
  box.location = {10.0f, 20.0f};
  box.size = {100.0f, 30.0f};
  box.border = {1.0f, 1.0f, 1.0f, 1.0f};
  box.padding = {4.0f, 4.0f, 2.0f, 2.0f};
  doc->node(f.body).ensure_layout_data().final_layout.location = {8.0f, 8.0f};
  // The flags are cleared first, so finding them set afterwards shows that focusing marked the
  // whole chain of ancestors.
  doc->node(f.body).dirty_descendants = false;
  doc->node(f.html).dirty_descendants = false;

  node.focus(*doc.shell);
  EXPECT_EQ(node.element_state,
            node::element_state::enabled | node::element_state::focus | node::element_state::focus_ring);
  EXPECT_EQ(doc.shell->ime_enabled, std::vector<bool>{true});
  // The area is x, y, width and height of the content box in the document: x = 8 + 10 + 1 + 4 =
  // 23, y = 8 + 20 + 1 + 2 = 31, width = 100 - 2 - 8 = 90 and height = 30 - 2 - 4 = 24.
  EXPECT_EQ(doc.shell->ime_areas.front(), (std::vector<float>{23.0f, 31.0f, 90.0f, 24.0f}));
  EXPECT_TRUE(doc->node(f.body).dirty_descendants);
  EXPECT_TRUE(doc->node(f.html).dirty_descendants);
  node.blur(*doc.shell);
  // Blur removes both focus bits but leaves the enabled bit, which does not depend on focus.
  EXPECT_EQ(node.element_state, node::element_state::enabled);
  EXPECT_EQ(doc.shell->ime_enabled, (std::vector<bool>{true, false}));
}

TEST(Node, SingleLineTextInputsCentreTheirTextVertically) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId input = element(m, "input");
  const NodeId area = element(m, "textarea");
  for (const auto& [id, multiline] : {std::pair{input, false}, std::pair{area, true}}) {
    node::Node& node = doc->node(id);
    node.element_data()->special_data = node::special::TextInput{node::TextInputData(multiline)};
    layout::Layout& box = node.ensure_layout_data().final_layout;
    box.size.height = 30.0f;
    box.padding = {0.0f, 0.0f, 3.0f, 3.0f};
    box.border = {0.0f, 0.0f, 1.0f, 1.0f};
    auto& editor = node.element_data()->special_as<node::special::TextInput>()->data->editor;
    // The editor's layout must be brought up to date before its height is read, because asking for
    // the offset with a stale layout ends the process.
    editor.refresh_layout(doc->font_ctx->context, doc->layout_ctx);
  }
  const float editor_height =
      doc->node(input).element_data()->special_as<node::special::TextInput>()->data->editor.try_layout()->height();
  // An assertion that stops the test, since an editor without a real line height would make the
  // formula below meaningless.
  ASSERT_GT(editor_height, 16.0f);
  // (content height 22 - editor height in CSS px) / 2
  EXPECT_NEAR(doc->node(input).text_input_v_centering_offset(2.0), (22.0 - editor_height / 2.0) / 2.0, 1e-4);
  // The multi-line input has the same box and editor state but keeps its text at the top. An
  // element without a text input also gets 0 and needs no editor layout.
  EXPECT_DOUBLE_EQ(doc->node(area).text_input_v_centering_offset(2.0), 0.0);
  EXPECT_DOUBLE_EQ(doc->node(element(m, "div")).text_input_v_centering_offset(2.0), 0.0);
}

// The input is set up as in the test above, except that refresh_layout is never called.
TEST(NodeDeathTest, AStaleEditorLayoutIsNotRead) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId input = element(m, "input");
  doc->node(input).element_data()->special_data = node::special::TextInput{node::TextInputData(false)};
  EXPECT_DEATH((void)doc->node(input).text_input_v_centering_offset(1.0), "text editor layout is out of date");
}

TEST(DebugDump, DescribesAttributesLayoutAndLinks) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId text = m.create_text_node("hi");
  append(m, f.body, {text});
  doc->node(text).ensure_layout_data().final_layout.size = {12.5f, 20.0f};
  // The ids in the text depend on creation order: the body is 3 and the text node 4, so an extra
  // node made by make_frame would shift them. The layout links are empty because only the DOM
  // parent was set by appending.
  EXPECT_EQ(debug::describe_node(*doc, text),
            "\nNode 4 TEXT hi\n"
            "Attrs:\n"
            "Layout:\n"
            "  x: 0 y: 0 w: 12.5 h: 20 content_w: 0 content_h: 0\n"
            "  border: l:0 r:0 t:0 b:0\n"
            "  padding: l:0 r:0 t:0 b:0\n"
            "  margin: l:0 r:0 t:0 b:0\n"
            "Parent: [3]\n"
            "Children: []\n"
            "Layout Parent: []\n"
            "Layout Children: []\n"
            "Paint Children: []\n");
  const std::string body = debug::describe_node(*doc, f.body);
  EXPECT_NE(body.find("Children: [(4, 0, \"TEXT hi\")]\n"), std::string::npos) << body;
}

// The dump does not tolerate an unknown id: it ends the process instead of printing an empty
// description, so callers must pass the id of an existing node.
TEST(DebugDumpDeathTest, AMissingNodeIsAnInvalidKey) {
  TestDocument doc;
  EXPECT_DEATH(debug::debug_log_node(*doc, NodeId{42}), "invalid key");
}

}  // namespace
