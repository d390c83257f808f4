#include <gtest/gtest.h>

#include "cressa/selector.h"
#include "test_tree.h"

namespace cressa {
namespace {

using testing::TestTree;

class SelectorTest : public ::testing::Test {
 public:
  // <html><body><div id=main class="a b" lang=en-GB><p/>" "<span/><p data-x="one two"/></div><ul/></body></html>
  void SetUp() override {
    html = tree.element(0, "html");
    body = tree.element(html, "body");
    div = tree.element(body, "div", {{"id", "main"}, {"class", "a b"}, {"lang", "en-GB"}});
    p1 = tree.element(div, "p");
    tree.text(div, " ");
    span = tree.element(div, "span");
    p2 = tree.element(div, "p", {{"data-x", "one two"}});
    ul = tree.element(body, "ul");
  }
  bool m(const char* sel, NodeId n) {
    auto list = parse_selector_list_text(sel);
    EXPECT_TRUE(list.has_value()) << sel;
    if (!list) return false;
    for (const auto& s : *list) {
      if (matches(s, tree, n)) return true;
    }
    return false;
  }
  TestTree tree;
  NodeId html, body, div, p1, span, p2, ul;
};

TEST_F(SelectorTest, Matching) {
  struct Case {
    const char* selector;
    NodeId SelectorTest::*node;
    bool expected;
  };
  const Case cases[] = {
      {"div", &SelectorTest::div, true},
      {"*", &SelectorTest::span, true},
      {"#main", &SelectorTest::div, true},
      {".a.b", &SelectorTest::div, true},
      {".a.c", &SelectorTest::div, false},
      {"[lang|=en]", &SelectorTest::div, true},
      {"[lang|=e]", &SelectorTest::div, false},
      {"[data-x~=two]", &SelectorTest::p2, true},
      {"[data-x^=one]", &SelectorTest::p2, true},
      {"[data-x$=two]", &SelectorTest::p2, true},
      {"[data-x*='e t']", &SelectorTest::p2, true},
      {"[data-x='ONE TWO']", &SelectorTest::p2, false},
      // The i flag compares ASCII letters without case, for every operator.
      {"[data-x='ONE TWO' i]", &SelectorTest::p2, true},
      {"[data-x='ONE TWO' I]", &SelectorTest::p2, true},
      {"[data-x='ONE TWO' s]", &SelectorTest::p2, false},
      {"[data-x~=TWO i]", &SelectorTest::p2, true},
      {"[data-x^=ONE i]", &SelectorTest::p2, true},
      {"[data-x$=Two i]", &SelectorTest::p2, true},
      {"[data-x*='E T' i]", &SelectorTest::p2, true},
      {"[lang|=EN i]", &SelectorTest::div, true},
      {"[lang='en-gb' i]", &SelectorTest::div, true},
      // An empty value never matches ^=, $=, *= or ~=; nor does a ~= value holding a space.
      {"[data-x^='']", &SelectorTest::p2, false},
      {"[data-x$='']", &SelectorTest::p2, false},
      {"[data-x*='']", &SelectorTest::p2, false},
      {"[data-x~='']", &SelectorTest::p2, false},
      {"[data-x~='one two']", &SelectorTest::p2, false},
      {"[data-x='']", &SelectorTest::p2, false},
      {"[data-x]", &SelectorTest::p2, true},
      {"body > div > p", &SelectorTest::p1, true},
      {"html p", &SelectorTest::p2, true},
      {"body > p", &SelectorTest::p1, false},
      {"p + span", &SelectorTest::span, true},
      {"p ~ p", &SelectorTest::p2, true},
      {"span + p", &SelectorTest::p2, true},
      {"p ~ p", &SelectorTest::p1, false},
      {":root", &SelectorTest::html, true},
      {":first-child", &SelectorTest::p1, true},
      {":last-child", &SelectorTest::p2, true},
      {":nth-child(2)", &SelectorTest::span, true},
      {":nth-child(2n+1)", &SelectorTest::p2, true},
      {":nth-child(odd of p)", &SelectorTest::p1, true},
      {":nth-last-child(1)", &SelectorTest::p2, true},
      {"p:nth-of-type(2)", &SelectorTest::p2, true},
      {"p:last-of-type", &SelectorTest::p1, false},
      {":only-of-type", &SelectorTest::span, true},
      {":empty", &SelectorTest::p1, true},
      {":empty", &SelectorTest::div, false},
      {":not(p)", &SelectorTest::span, true},
      {":not(p, span)", &SelectorTest::span, false},
      {":is(ul, span)", &SelectorTest::span, true},
      {":where(.a) p", &SelectorTest::p1, true},
      {"div:hover", &SelectorTest::div, false},
      {"a:visited, span", &SelectorTest::span, true},
  };
  for (const auto& c : cases) EXPECT_EQ(m(c.selector, this->*c.node), c.expected) << c.selector;
  tree.node(div).state = kStateHover;
  EXPECT_TRUE(m("div:hover > p", p1));
}

TEST(Selectors, SpecificityAndInvalid) {
  struct Case {
    const char* selector;
    std::uint32_t a, b, c;
  };
  const Case cases[] = {
      {"*", 0, 0, 0},          {"li", 0, 0, 1},          {"ul li", 0, 0, 2},
      {"#x", 1, 0, 0},         {".a.b", 0, 2, 0},        {"a:hover", 0, 1, 1},
      {"p::before", 0, 0, 2},  {":is(#a, .b) p", 1, 0, 1}, {":where(#a) p", 0, 0, 1},
      {":not(.a, #b)", 1, 0, 0}, {"[type=text]", 0, 1, 0}, {":nth-child(2 of .x)", 0, 2, 0},
  };
  for (const auto& c : cases) {
    auto list = parse_selector_list_text(c.selector);
    ASSERT_TRUE(list) << c.selector;
    EXPECT_EQ((*list)[0].specificity, c.a << 20 | c.b << 10 | c.c) << c.selector;
  }
  const char* invalid[] = {"", "a,", ">a", "a >", "::before p", ":unknown", "a::after:first-child", "[a=]",
                           "#1a", "a|b", ":nth-child(n-)", ":not(::before)"};
  for (const char* css : invalid) EXPECT_FALSE(parse_selector_list_text(css)) << css;
  auto pe = parse_selector_list_text("input::placeholder, p:after");
  ASSERT_TRUE(pe);
  EXPECT_EQ((*pe)[0].pseudo, PseudoElement::Placeholder);
  EXPECT_EQ((*pe)[1].pseudo, PseudoElement::After);
}

}  // namespace
}  // namespace cressa
