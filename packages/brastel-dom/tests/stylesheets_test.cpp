/*
 * Changes documents through a DocumentMutator and checks what is kept beside the tree: the ordered
 * author sheets, the declarations of a style attribute, the presence of a canvas with a source,
 * and the documents that elements host. The sheet test closes each mutator's scope before it reads
 * the sheets, while the others keep one mutator open and read the document between calls. Hosted
 * documents report their own destruction through a flag, which shows who owns them and when they
 * go.
 */
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace brastel_dom;
using namespace brastel_dom::testing;

// Keeps the order in which the style set yields its author sheets, so one comparison checks
// cascade order as well as content.
std::vector<std::string> author_texts(const BaseDocument& doc) {
  std::vector<std::string> texts;
  for (const auto& sheet : doc.style_set.sheets(brastel_dom::cressa::Origin::Author)) texts.push_back(sheet->css_text);
  return texts;
}

// The element comes back detached with its text already inside, so a caller can create styles in
// one order and insert them in another.
NodeId style_element(DocumentMutator& m, std::string css) {
  const NodeId style = element(m, "style");
  append(m, style, {m.create_text_node(css)});
  return style;
}

TEST(AuthorSheets, CascadeInDocumentOrderWhateverTheIds) {
  TestDocument doc;
  NodeId a, b, c;
  {
    auto m = doc->mutate();
    const Frame f = make_frame(m);
    b = style_element(m, "b");
    a = style_element(m, "a");  // a later id, but first in the document
    append(m, f.head, {a, b});
  }
  EXPECT_EQ(author_texts(*doc), (std::vector<std::string>{"a", "b"}));
  {
    auto m = doc->mutate();
    m.set_node_text(doc->node(a).children[0], "a2");  // re-processing keeps a before b
    c = style_element(m, "c");
    // The newest element goes in front of both older ones, so neither id order nor insertion order
    // would give c, a2, b.
    const std::vector<NodeId> first{c};
    m.insert_nodes_before(a, first);
  }
  EXPECT_EQ(author_texts(*doc), (std::vector<std::string>{"c", "a2", "b"}));
  {
    auto m = doc->mutate();
    (void)m.remove_and_drop_node(a);
  }
  EXPECT_EQ(author_texts(*doc), (std::vector<std::string>{"c", "b"}));
  // The entry of the dropped element must go along with its sheet, which leaves those of c and b.
  EXPECT_EQ(doc->nodes_to_stylesheet.size(), 2u);
}

TEST(StyleProperties, EditTheStyleAttributeAndMarkTheNode) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId div = element(m, "div", {{"style", "color: red"}});
  // Cleared by hand, so the check further down passes only if the style edits set it again.
  doc->node(div).dirty_descendants = false;
  EXPECT_TRUE(m.set_style_property(div, "margin-top", "4px"));
  EXPECT_TRUE(m.set_style_property(div, "color", "blue"));
  const auto& declarations = doc->node(div).element_data()->style_attribute->declarations;
  // Setting color again moves it behind margin-top: red stood first, and blue is now last.
  EXPECT_EQ(declarations, (std::vector<std::pair<std::string, std::string>>{{"margin-top", "4px"}, {"color", "blue"}}));
  EXPECT_TRUE(doc->node(div).cressa_element_data.get()->restyle_hint & node::restyle::style_attribute);
  EXPECT_TRUE(doc->node(div).dirty_descendants);

  EXPECT_FALSE(m.set_style_property(div, "Not A Property", "1"));
  EXPECT_TRUE(m.remove_style_property(div, "color"));
  EXPECT_FALSE(m.remove_style_property(div, "color"));
  const NodeId bare = element(m, "div");
  // An element without a style attribute answers false, like one whose block lacks the property.
  EXPECT_FALSE(m.remove_style_property(bare, "color"));
  EXPECT_TRUE(m.set_style_property(bare, "color", "red"));  // a block is made on first use
}

TEST(Canvas, OnlyACanvasWithASourceCounts) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId canvas = element(m, "canvas");
  append(m, f.body, {canvas});
  // The canvas is already in the tree, so the absent src alone makes this false.
  EXPECT_FALSE(doc->compute_has_canvas());
  m.set_attribute(canvas, QualName::plain("src"), "3");
  EXPECT_TRUE(doc->compute_has_canvas());
}

// A hosted document that notes when it is dropped.
class TrackedDocument final : public document::Document {
 public:
  // The destructor writes through this reference, so a hosted document has to be gone before the
  // test's flag leaves scope.
  explicit TrackedDocument(bool& dropped) : dropped_(dropped), inner_(DocumentConfig{}) {}
  ~TrackedDocument() override { dropped_ = true; }
  [[nodiscard]] document::DocGuard inner() const override { return document::DocGuard(inner_); }
  [[nodiscard]] document::DocGuardMut inner_mut() override { return document::DocGuardMut(inner_); }

 private:
  bool& dropped_;
  BaseDocument inner_;
};

TEST(SubDocuments, ReplacingOrRemovingDropsTheHostedDocument) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId host = element(m, "iframe");
  append(m, f.body, {host});
  bool first_dropped = false;
  bool second_dropped = false;
  m.set_sub_document(host, std::make_unique<TrackedDocument>(first_dropped));
  EXPECT_TRUE(doc->subdocument_nodes.contains(host));
  m.set_sub_document(host, std::make_unique<TrackedDocument>(second_dropped));
  // The old document is destroyed within the replacing call, not when the host goes.
  EXPECT_TRUE(first_dropped);
  m.remove_sub_document(host);
  EXPECT_TRUE(second_dropped);
  EXPECT_TRUE(doc->node(host).element_data()->special_as<node::special::None>());
  EXPECT_TRUE(doc->subdocument_nodes.empty());

  // Removing the host forgets it as a sub-document host.
  bool third_dropped = false;
  m.set_sub_document(host, std::make_unique<TrackedDocument>(third_dropped));
  (void)m.remove_and_drop_node(host);
  EXPECT_TRUE(third_dropped);
  EXPECT_TRUE(doc->subdocument_nodes.empty());
}

TEST(SubDocumentsDeathTest, OnlyElementsHostDocuments) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId text = m.create_text_node("x");
  // A null document is enough here, since the call ends on the node's kind; the text is matched
  // against what the dying child process prints.
  EXPECT_DEATH(m.set_sub_document(text, nullptr), "node is not an element");
}

}  // namespace
