/*
 * Tests the layer between the DOM and the CSS engine, mostly by calling its functions directly and
 * not through a full resolve. Trees are built through a mutator and attached below node 0; once
 * pending changes are flushed, resolve_stylist computes the styles that primary_styles then
 * exposes. The time passed to resolve_stylist is in seconds and set by hand, so animations are
 * checked at exact points. Tables of cases cover attribute hints, selector matching and layout
 * damage. The last test checks that the built-in sheet parses without losses.
 */
#include <gtest/gtest.h>

#include "brastel_dom/cressa/recalc_style.h"
#include "cressa/selector.h"
#include "test_support.h"

namespace brastel_dom {
namespace {

using namespace brastel_dom::testing;
using ::cressa::PropertyId;

// One element with one attribute. `expected` is the serialized value of the single declaration
// that must come out.
struct HintCase {
  const char* element;
  const char* attribute;
  const char* value;
  PropertyId property;
  const char* expected;  // nullptr: no hint
};

TEST(StyleBinding, PresentationalHints) {
  // The rows mark the edges of what is accepted. On table parts a number may be bare, in px or in
  // percent, with sign and exponent, so "+2.5e1px" is 25px, but leading spaces and other units are
  // refused. A bare 0 gives no hint while 0px does. Short colours double each digit: #f80 is ff,
  // 88, 00, or 255, 136, 0. For svg the whole attribute must be one value, so text with a
  // semicolon is refused and not split into two declarations.
  const HintCase cases[] = {
      {"td", "width", "50%", PropertyId::Width, "50%"},
      {"td", "width", "120px", PropertyId::Width, "120px"},
      {"td", "width", "120", PropertyId::Width, "120px"},
      {"table", "width", "0", PropertyId::Width, nullptr},
      {"table", "width", "0px", PropertyId::Width, "0px"},
      {"div", "width", "10", PropertyId::Width, nullptr},
      {"td", "width", " 10", PropertyId::Width, nullptr},
      {"td", "width", "10em", PropertyId::Width, nullptr},
      {"td", "width", "nan", PropertyId::Width, nullptr},
      {"td", "width", "inf%", PropertyId::Width, nullptr},
      {"th", "width", "+2.5e1px", PropertyId::Width, "25px"},
      {"tbody", "height", "7px", PropertyId::Height, "7px"},
      {"p", "align", "center", PropertyId::TextAlign, "-moz-center"},
      {"p", "align", "CENTER", PropertyId::TextAlign, nullptr},
      {"p", "bgcolor", "#f80", PropertyId::BackgroundColor, "rgb(255, 136, 0)"},
      {"p", "bgcolor", "#ff8800", PropertyId::BackgroundColor, "rgb(255, 136, 0)"},
      {"p", "bgcolor", "f80", PropertyId::BackgroundColor, nullptr},
      {"p", "bgcolor", "#ff880", PropertyId::BackgroundColor, nullptr},
      {"p", "bgcolor", "#ggg", PropertyId::BackgroundColor, nullptr},
      {"p", "hidden", "", PropertyId::Display, "none"},
      // An svg's size attributes are CSS values of the property; a plain number is px.
      {"svg", "width", "30", PropertyId::Width, "30px"},
      {"svg", "height", " 25.5 ", PropertyId::Height, "25.5px"},
      {"svg", "height", "auto", PropertyId::Height, "auto"},
      {"svg", "width", "50%", PropertyId::Width, "50%"},
      {"svg", "width", "-30", PropertyId::Width, nullptr},
      {"svg", "height", "abc", PropertyId::Height, nullptr},
      {"svg", "width", "10px;height:99px", PropertyId::Width, nullptr},
      {"img", "width", "30", PropertyId::Width, "30px"},
      {"img", "height", "20px", PropertyId::Height, "20px"},
      {"canvas", "width", "30", PropertyId::Width, nullptr},
  };
  for (const auto& c : cases) {
    TestDocument doc;
    // The hints are read straight from the node's attributes, so neither a flush nor a style pass
    // is needed.
    auto m = doc->mutate();
    NodeId e = element(m, c.element, {{c.attribute, c.value}});
    std::vector<::cressa::DeclarationBlock> hints;
    brastel_dom::cressa::synthesize_presentational_hints_for_legacy_attributes(doc->node(e), hints);
    if (!c.expected) {
      // A refused value must leave the list empty, not add a block with a default value.
      EXPECT_TRUE(hints.empty()) << c.element << " " << c.attribute << "=" << c.value;
      continue;
    }
    ASSERT_EQ(hints.size(), 1u) << c.element << " " << c.attribute << "=" << c.value;
    // Just the first declaration is looked at, so a row can describe one property and no more.
    const auto& d = hints[0].declarations()[0];
    EXPECT_EQ(d.id, c.property);
    EXPECT_EQ(::cressa::to_css(d.value), c.expected) << c.element << " " << c.attribute << "=" << c.value;
  }
}

TEST(StyleBinding, SelectorInterfaceAnswersFromNodes) {
  TestDocument doc;
  auto m = doc->mutate();
  NodeId html = element(m, "html");
  NodeId body = element(m, "body");
  NodeId div = element(m, "div", {{"lang", "en-GB"}, {"data-t", "b  a"}, {"data-c", "text"}});
  NodeId a = element(m, "a", {{"href", ""}});
  NodeId a2 = element(m, "a");
  NodeId area = element(m, "area", {{"href", "x"}});
  NodeId space = element(m, "p");
  NodeId comment_holder = element(m, "p");
  NodeId inner_body = element(m, "body");
  m.append_children(NodeId{0}, std::vector<NodeId>{html});
  m.append_children(html, std::vector<NodeId>{body});
  m.append_children(body, std::vector<NodeId>{div, a, a2, area, space, comment_holder});
  m.append_children(div, std::vector<NodeId>{inner_body});
  m.append_children(space, std::vector<NodeId>{m.create_text_node(" ")});
  m.append_children(comment_holder, std::vector<NodeId>{m.create_comment_node()});
  // Presents the document's nodes to the selector engine, which addresses them by index. That is
  // why ids go through index_of.
  brastel_dom::cressa::DocumentTree tree(*doc);
  auto matches = [&](const char* selector, NodeId id) {
    // Only the first selector of a list is used. Text that does not parse also answers false, so a
    // row that expects false needs a selector known to parse.
    auto list = ::cressa::parse_selector_list_text(selector);
    return list && ::cressa::matches((*list)[0], tree, brastel_traits::index_of(id));
  };
  struct Case {
    const char* selector;
    NodeId node;
    bool expected;
  };
  // [lang|=en] takes "en" or "en-" followed by more, hence en-GB. The substring operators match
  // nothing when given an empty value. An empty href still makes a link, a missing one does not,
  // and :visited is false even for a link. A lone space is enough to make an element not :empty.
  const Case cases[] = {
      {"[lang|=en]", div, true},     {"[lang|=english]", div, false}, {"[data-t~=a]", div, true},
      {"[data-c=TEXT]", div, false}, {"[data-c=TEXT i]", div, true},   {"[data-c*='']", div, false},
      {"[data-c^='']", div, false},   {"[data-c$='']", div, false},     {"[data-c^=TE i]", div, true},
      {":link", a, true},            {":any-link", area, true},       {":link", a2, false},
      {":visited", a, false},        {":empty", space, false},        {":empty", comment_holder, false},
      {":empty", a, true},           {":root", html, true},           {"body > div", div, true},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(c.selector, c.node), c.expected) << c.selector;
  EXPECT_TRUE(tree.is_html_document_body_element(brastel_traits::index_of(body)));
  // Being named body is not enough: this one sits inside a div and not directly below the root
  // element.
  EXPECT_FALSE(tree.is_html_document_body_element(brastel_traits::index_of(inner_body)));
}

TEST(StyleBinding, ResolveStylistStylesTheDocument) {
  TestDocument doc;
  doc->add_user_agent_stylesheet(brastel_dom::cressa::html_user_agent_stylesheet());
  auto m = doc->mutate();
  NodeId html = element(m, "html");
  NodeId body = element(m, "body");
  NodeId style = element(m, "style");
  NodeId p = element(m, "p", {{"class", "lead"}, {"style", "margin-left: 3px"}});
  NodeId span = element(m, "span");
  NodeId hidden = element(m, "div", {{"hidden", ""}});
  NodeId inside = element(m, "i");
  m.append_children(NodeId{0}, std::vector<NodeId>{html});
  m.append_children(html, std::vector<NodeId>{body});
  // The author's rules come from a style element's text, so this also covers the way from a text
  // node to an active sheet.
  m.append_children(style, std::vector<NodeId>{m.create_text_node(
                               "body { color: rgb(1, 2, 3) } .lead { font-size: 20px; padding-top: 1em }"
                               " p span { font-weight: bold } p.on { color: red }")});
  m.append_children(body, std::vector<NodeId>{style, p, hidden});
  m.append_children(p, std::vector<NodeId>{span});
  m.append_children(hidden, std::vector<NodeId>{inside});
  // The mutator stays in scope until the end of the test, so its pending work has to be applied by
  // hand before styles are computed. The edits further down use blocks that end the mutator
  // instead.
  m.flush();
  doc->resolve_stylist(0);
  // Works only for a node that has styles. The child of the hidden div has none, which is why it
  // is tested for that directly.
  auto css = [&](NodeId id, PropertyId prop) { return doc->node(id).primary_styles()->css_text(prop); };
  EXPECT_EQ(css(body, PropertyId::MarginTop), "8px");             // user-agent sheet
  // Em lengths use the element's own font size, here 20px from the .lead rule, so 1em is 20px for
  // the margin and the padding alike.
  EXPECT_EQ(css(p, PropertyId::MarginBottom), "20px");            // 1em of the p's own font size
  EXPECT_EQ(css(p, PropertyId::PaddingTop), "20px");
  EXPECT_EQ(css(p, PropertyId::MarginLeft), "3px");               // style attribute
  EXPECT_EQ(css(span, PropertyId::Color), "rgb(1, 2, 3)");         // inherited
  EXPECT_EQ(css(span, PropertyId::FontWeight), "700");
  EXPECT_TRUE(doc->node(hidden).primary_styles()->display().is_none());
  EXPECT_FALSE(doc->node(inside).primary_styles());                // below display: none
  // The pass must clear its marks, or the next one would visit these nodes again for nothing.
  EXPECT_FALSE(doc->node(p).dirty_descendants.load());

  // A class change through the mutator restyles the element.
  {
    auto edit = doc->mutate();
    edit.set_attribute(p, QualName::plain("class"), "lead on");
  }
  doc->resolve_stylist(0);
  // The p.on rule applies through the new class, and the span follows because it inherits its
  // colour.
  EXPECT_EQ(css(p, PropertyId::Color), "rgb(255, 0, 0)");
  EXPECT_EQ(css(span, PropertyId::Color), "rgb(255, 0, 0)");
  // The record of the old attributes serves to find out what a change affects. It must be used up
  // by the pass, so that later changes are compared with the current state.
  EXPECT_TRUE(doc->snapshots.empty());
  EXPECT_FALSE(doc->node(p).has_snapshot);

  // A style property set through the mutator.
  {
    auto edit = doc->mutate();
    // The return value tells whether the property was accepted.
    EXPECT_TRUE(edit.set_style_property(span, "opacity", "0.5"));
  }
  doc->resolve_stylist(0);
  EXPECT_EQ(css(span, PropertyId::Opacity), "0.5");
}

TEST(StyleBinding, AnimationsKeepTheDocumentAnimating) {
  TestDocument doc;
  auto m = doc->mutate();
  NodeId html = element(m, "html");
  NodeId style = element(m, "style");
  NodeId div = element(m, "div");
  m.append_children(NodeId{0}, std::vector<NodeId>{html});
  m.append_children(style, std::vector<NodeId>{m.create_text_node(
                               "div { animation: fade 1s linear } @keyframes fade { from { opacity: 0 } to { opacity: 1 } }")});
  m.append_children(html, std::vector<NodeId>{style, div});
  m.flush();
  doc->resolve_stylist(0);
  EXPECT_TRUE(doc->is_animating());
  EXPECT_TRUE(brastel_dom::cressa::DocumentTree(*doc).has_animations(brastel_traits::index_of(div)));
  EXPECT_FALSE(brastel_dom::cressa::DocumentTree(*doc).has_animations(brastel_traits::index_of(html)));
  // A quarter of the way through a linear one-second fade from 0 to 1, the opacity is 0.25. The
  // animation counts from the earlier pass at time 0.
  doc->resolve_stylist(0.25);
  EXPECT_EQ(doc->node(div).primary_styles()->css_text(PropertyId::Opacity), "0.25");
  // Two seconds is past the end. With no fill mode the animation stops applying, the opacity is
  // back at its initial value of 1, and the document no longer asks for frames.
  doc->resolve_stylist(2);
  EXPECT_EQ(doc->node(div).primary_styles()->css_text(PropertyId::Opacity), "1");
  EXPECT_FALSE(doc->is_animating());
}

// A death test runs its statement in a child process, so the stop does not touch the documents
// used here. The text is matched against the error output, so changing a message means changing it
// here too.
TEST(StyleBinding, FatalStopsOfHostMisuse) {
  TestDocument empty;
  EXPECT_DEATH(empty->resolve_stylist(0), "document without a root element");

  TestDocument doc;
  auto m = doc->mutate();
  NodeId html = element(m, "html");
  NodeId text = m.create_text_node("x");
  m.append_children(NodeId{0}, std::vector<NodeId>{html});
  m.append_children(html, std::vector<NodeId>{text});
  m.flush();
  brastel_dom::cressa::DocumentTree tree(*doc);
  EXPECT_DEATH((void)tree.local_name(brastel_traits::index_of(text)), "Not an element");
  // An animation set left behind for a node that no longer exists.
  doc->animations->sets[::cressa::AnimationKey{999, ::cressa::PseudoElement::None}];
  // The style pass treats a leftover set as a broken invariant and stops, so removing a node has
  // to remove its animations as well.
  EXPECT_DEATH(doc->resolve_stylist(0), "invalid key");
}

TEST(StyleBinding, LayoutDamage) {
  // Computes a style from declarations alone, without a parent, so whatever a row leaves out has
  // its initial value on both sides.
  auto style = [](const char* css) {
    return ::cressa::style_from_declarations(::cressa::DeclarationBlock::parse(css), nullptr);
  };
  struct Case {
    const char* before;
    const char* after;
    std::uint16_t damage;
  };
  // The masks 0x0F, 0x7F and 0xFF are nested, each holding the bits of the one before, while 0x100
  // stands apart. A change to both colour and margin gives 0x0F without 0x100, the same as the
  // margin alone. The old value matters as well: overflow going from hidden to scroll gives 0x0F,
  // but from visible to auto 0x7F. A new list-style-type weighs less while a list image is set.
  const Case cases[] = {
      {"color: red", "color: blue", 0x100},  // repaint only
      {"background-color: red; opacity: 1", "background-color: blue; opacity: 0.5", 0x100},
      {"color: red; margin: 1px", "color: blue; margin: 2px", 0x0F},
      {"margin: 1px", "margin: 2px", 0x0F},
      {"margin: 1px; color: red", "margin: 1px; color: red", 0},
      {"display: block", "display: flex", 0xFF},  // the box's kind changed
      {"float: none", "float: left", 0xFF},
      {"font-size: 10px", "font-size: 11px", 0x7F},
      {"letter-spacing: 1px", "letter-spacing: 2px", 0x7F},
      {"display: block; overflow: hidden", "display: block; overflow: scroll", 0x0F},
      {"display: block; overflow: visible", "display: block; overflow: auto", 0x7F},
      {"display: list-item; list-style-image: url(a.png)", "display: list-item; list-style-image: url(a.png); list-style-type: square", 0x0F},
      {"display: list-item", "display: list-item; list-style-type: square", 0x7F},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brastel_dom::cressa::compute_layout_damage(*style(c.before), *style(c.after)), c.damage)
        << c.before << " -> " << c.after;
  }
}

}  // namespace
}  // namespace brastel_dom

namespace brastel_dom {
namespace {

TEST(StyleBinding, UserAgentSheetKeepsEveryRuleAndDeclaration) {
  const std::string_view css = brastel_dom::cressa::html_user_agent_stylesheet();
  auto tokens = ::cressa::tokenize(css);
  // This parse only splits the sheet into rules and judges no content, so its count is what the
  // real parse must reach. An equal count means that no rule was dropped.
  auto raw_rules = ::cressa::parse_rule_list(::cressa::TokenStream(tokens), true);
  auto sheet = ::cressa::Stylesheet::parse(css, ::cressa::Origin::UserAgent);
  ASSERT_EQ(sheet->rules().size(), raw_rules.size());
  for (std::size_t i = 0; i < raw_rules.size(); ++i) {
    // The block bounds are positions in `tokens`, so the same token list has to be used for the
    // declarations.
    auto raws = ::cressa::parse_declaration_list(
        ::cressa::TokenStream(tokens, raw_rules[i].block_begin, raw_rules[i].block_end));
    for (const auto& raw : raws) {
      std::vector<::cressa::PropertyDeclaration> out;
      // Only acceptance is checked, not the resulting values. The message gives the property, the
      // rule and the line in the sheet, since a refused declaration would otherwise vanish
      // silently.
      EXPECT_TRUE(::cressa::parse_declaration(tokens, raw, out))
          << raw.name << " in rule " << i << " at line " << raw_rules[i].line;
    }
  }
}

}  // namespace
}  // namespace brastel_dom
