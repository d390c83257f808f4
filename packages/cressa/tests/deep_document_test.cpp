// Deep trees and long selectors: matching must backtrack correctly without trying every
// combination of ancestors, and subtree walks must not recurse once per level.
#include <gtest/gtest.h>

#include <string>

#include "cressa/selector.h"
#include "cressa/stylesheet.h"
#include "test_tree.h"

namespace cressa {
namespace {

using testing::TestTree;

// Selectors whose first candidate for a combinator fails, so a later ancestor or sibling has to
// be tried; and ones that can only fail.
TEST(DeepDocument, MatchingRetriesLaterCandidates) {
  // <html><div.a><div.b><div.c><p.x/><p.y/><p.z><span/></p.z></div.c></div.b></div.a></html>
  TestTree tree;
  NodeId html = tree.element(0, "html");
  NodeId a = tree.element(html, "div", {{"class", "a"}});
  NodeId b = tree.element(a, "div", {{"class", "b"}});
  NodeId c = tree.element(b, "div", {{"class", "c"}});
  tree.element(c, "p", {{"class", "x"}});
  tree.element(c, "p", {{"class", "y"}});
  NodeId z = tree.element(c, "p", {{"class", "z"}});
  NodeId span = tree.element(z, "span");
  struct Case {
    const char* selector;
    NodeId node;
    bool expected;
  };
  const Case cases[] = {
      {".a > div span", span, true},      // div is .c first (parent .b), then .b (parent .a)
      {".a > div > div span", span, true},
      {".a > div > div > div span", span, false},
      {"html > div div > p span", span, true},
      {".a .c > p > span", span, true},
      {".b > div > .z span", span, true},
      {".x ~ p span", span, true},        // p is .z; .x precedes it
      {".x + p span", span, false},       // .y, not .x, comes right before .z
      {".x + .y + .z > span", span, true},
      {".x ~ .z div span", span, false},
      {".c > .x ~ p > span", span, true},
      {".a > .c span", span, false},
      {".missing div span", span, false},
      {"div div div div span", span, false},
      {"div div div p span", span, true},
  };
  for (const auto& k : cases) {
    auto list = parse_selector_list_text(k.selector);
    ASSERT_TRUE(list) << k.selector;
    EXPECT_EQ(matches((*list)[0], tree, k.node), k.expected) << k.selector;
  }
}

// A chain of descendant combinators over a deep tree of equal elements: finding that the leftmost
// compound is nowhere above must not try every choice of ancestors for the others.
TEST(DeepDocument, LongDescendantChainsOnDeepTrees) {
  TestTree tree;
  NodeId html = tree.element(0, "html");
  NodeId deepest = html;
  for (int i = 0; i < 60; ++i) deepest = tree.element(deepest, "div");
  std::string never = ".missing", always = "html";
  for (int i = 0; i < 16; ++i) {
    never += " div";
    always += " div";
  }
  StyleSet styles;
  styles.append_sheet(Stylesheet::parse(never + " { width: 1px } " + always + " { height: 2px }", Origin::Author));
  tree.restyle(styles);
  EXPECT_EQ(tree.style(deepest).css_text(PropertyId::Width), "auto");
  EXPECT_EQ(tree.style(deepest).css_text(PropertyId::Height), "2px");
}

// Hiding the top of a very deep subtree clears the style of everything below it.
TEST(DeepDocument, DisplayNoneOverAVeryDeepSubtree) {
  TestTree tree;
  NodeId html = tree.element(0, "html");
  NodeId top = tree.element(html, "div");
  NodeId deepest = top;
  for (int i = 0; i < 300000; ++i) deepest = tree.element(deepest, "div");
  StyleSet styles;
  styles.append_sheet(Stylesheet::parse(".hide { display: none }", Origin::Author));
  tree.restyle(styles);
  ASSERT_TRUE(tree.node(deepest).data->primary);
  tree.set_attr(top, "class", "hide");
  tree.restyle(styles);
  EXPECT_TRUE(tree.style(top).display().is_none());
  EXPECT_FALSE(tree.node(deepest).data && tree.node(deepest).data->primary);
}

}  // namespace
}  // namespace cressa
