/*
 * Runs short user-agent and author sheets over a four-element tree and compares the computed
 * values, as text, with what the cascade should give. Doc restyles once in its constructor, so
 * tests that use it only read results and have to pass attributes in up front. The import tests
 * work on a single html element instead: they give the parser a loader, take the recorded request
 * from it and attach a sheet to that request themselves.
 */
#include <gtest/gtest.h>

#include "cressa/stylesheet.h"
#include "test_tree.h"

namespace cressa {
namespace {

using testing::TestTree;

struct Doc {
  TestTree tree;
  StyleSet styles;
  NodeId html = 0, body = 0, div = 0, span = 0;
  // The tree is html > body > div > span. The attributes are on the div before the restyle, so its
  // id, classes, style attribute and presentational hints all take part in that single pass.
  Doc(std::string_view ua, std::string_view author, std::vector<std::pair<std::string, std::string>> div_attrs = {}) {
    html = tree.element(0, "html");
    body = tree.element(html, "body");
    div = tree.element(body, "div", std::move(div_attrs));
    span = tree.element(div, "span");
    styles.append_sheet(Stylesheet::parse(ua, Origin::UserAgent));
    styles.append_sheet(Stylesheet::parse(author, Origin::Author));
    tree.restyle(styles);
  }
  std::string css(NodeId n, PropertyId p) { return tree.style(n).css_text(p); }
};

// Each property isolates one tie-break. For color, div.k has specificity (0,1,1) against (0,0,1)
// for the plain div rules. For height three declarations compete: 1px from the user agent, 3px
// from the style attribute and an important 2px from the author, and importance is compared before
// the style attribute's rank.
TEST(Cascade, OrderOfOriginsImportanceSpecificityAndSource) {
  Doc d("div { color: red; width: 1px !important; height: 1px } span { display: block }",
        "div { color: blue; width: 2px; height: 2px !important }"
        " div.k { color: green } div { margin-left: 1px } div { margin-left: 2px }"
        " #i { margin-top: 5px } .k.k { margin-top: 6px }",
        {{"class", "k"}, {"id", "i"}, {"style", "height: 3px; padding-left: 4px !important"}});
  EXPECT_EQ(d.css(d.div, PropertyId::Color), "rgb(0, 128, 0)");   // specificity
  EXPECT_EQ(d.css(d.div, PropertyId::Width), "1px");               // user-agent important wins
  EXPECT_EQ(d.css(d.div, PropertyId::Height), "2px");              // author important beats style attr
  EXPECT_EQ(d.css(d.div, PropertyId::MarginLeft), "2px");          // later wins
  // The .k.k rule comes later in the sheet, so source order alone would give 6px; specificity
  // (1,0,0) against (0,2,0) decides first.
  EXPECT_EQ(d.css(d.div, PropertyId::MarginTop), "5px");           // id beats two classes
  EXPECT_EQ(d.css(d.div, PropertyId::PaddingLeft), "4px");
  EXPECT_EQ(d.css(d.span, PropertyId::Color), "rgb(0, 128, 0)");   // inherited
  EXPECT_EQ(d.css(d.span, PropertyId::MarginLeft), "0px");         // not inherited
}

// A bgcolor attribute ranks between the two origins: alone it applies, an author rule overrides
// it, and it overrides a user-agent rule for the same element. Each digit of #f80 is doubled, so
// ff, 88 and 00 give 255, 136 and 0.
TEST(Cascade, PresentationalHintsLoseToAuthorRules) {
  Doc a("", "", {{"bgcolor", "#f80"}});
  EXPECT_EQ(a.css(a.div, PropertyId::BackgroundColor), "rgb(255, 136, 0)");
  Doc b("", "div { background-color: blue }", {{"bgcolor", "#f80"}});
  EXPECT_EQ(b.css(b.div, PropertyId::BackgroundColor), "rgb(0, 0, 255)");
  Doc c("div { background-color: blue }", "", {{"bgcolor", "#f80"}});
  EXPECT_EQ(c.css(c.div, PropertyId::BackgroundColor), "rgb(255, 136, 0)");
}

// Children inherit computed values. The div's 2em is taken from body's 10px and gives 20px; the
// span inherits that 20px, where inheriting the 2em would give 40px. Padding is not an inherited
// property, so unset acts as initial there and the span gets 0px instead of the div's 3px.
TEST(Cascade, CssWideKeywordsAndInheritance) {
  Doc d("", "body { color: red; padding-top: 3px; font-size: 10px }"
            " div { color: blue; padding-top: inherit; font-size: 2em }"
            " span { color: initial; padding-top: unset; font-size: inherit }");
  EXPECT_EQ(d.css(d.div, PropertyId::PaddingTop), "3px");
  EXPECT_EQ(d.css(d.div, PropertyId::FontSize), "20px");
  EXPECT_EQ(d.css(d.span, PropertyId::Color), "rgb(0, 0, 0)");
  EXPECT_EQ(d.css(d.span, PropertyId::PaddingTop), "0px");
  EXPECT_EQ(d.css(d.span, PropertyId::FontSize), "20px");
  // Shared structs: the span sets no reset property of the Border group, so it shares it.
  EXPECT_TRUE(d.tree.style(d.span).shares_group(*ComputedStyle::initial(), Group::Border));
}

TEST(Cascade, RevertRollsBackToTheUserAgentOrigin) {
  Doc d("div { display: flex; margin: 3px; color: green } span { display: block }",
        "div { display: inline; margin: 1px; padding-top: 2px } div { display: revert; margin: revert;"
        " padding-top: revert } span { color: red !important } div span { color: revert !important }",
        {{"style", "color: revert"}});
  EXPECT_EQ(d.css(d.div, PropertyId::Display), "flex");       // the user-agent rule, not the author's
  EXPECT_EQ(d.css(d.div, PropertyId::MarginLeft), "3px");     // shorthands revert each longhand
  EXPECT_EQ(d.css(d.div, PropertyId::PaddingTop), "0px");     // no user-agent value: unset
  // The style attribute belongs to the author origin, so its revert passes over the author rules
  // as well and lands on the user agent's green.
  EXPECT_EQ(d.css(d.div, PropertyId::Color), "rgb(0, 128, 0)");
  // Both author colours for the span are important and the reverting one wins on specificity. It
  // then rolls back the red along with itself, and no user-agent rule gives the span a colour.
  EXPECT_EQ(d.css(d.span, PropertyId::Color), "rgb(0, 128, 0)");  // inherited, as unset gives
}

// match-parent turns start and end into left or right by the parent's direction, not the element's
// own. In the second case the div is rtl but body is ltr, so end becomes right. In the third the
// span's parent is rtl, so start becomes right. The root has no parent and gives start, which the
// div inherits as a keyword before the span resolves it to left.
TEST(Cascade, TextAlignMatchParentTakesTheParentsSide) {
  struct Case {
    const char* css;
    const char* div;
    const char* span;
  };
  const Case cases[] = {
      {"body { text-align: center } div, span { text-align: match-parent }", "center", "center"},
      {"body { text-align: end } div { text-align: match-parent; direction: rtl } span { text-align: match-parent }",
       "right", "right"},
      {"div { direction: rtl } span { text-align: match-parent }", "start", "right"},
      {"html { text-align: match-parent } span { text-align: match-parent }", "start", "left"},
  };
  for (const auto& c : cases) {
    Doc d("", c.css);
    EXPECT_EQ(d.css(d.div, PropertyId::TextAlign), c.div) << c.css;
    EXPECT_EQ(d.css(d.span, PropertyId::TextAlign), c.span) << c.css;
  }
}

// The div and span see the :root properties by inheritance. --pad is substituted into --pad2
// first, so calc(4px * 2) gives 8px. A fallback is used when the property is missing or invalid;
// without one the declaration behaves as unset, which for height means auto.
TEST(Cascade, CustomProperties) {
  Doc d("",
        ":root { --accent: #c3b5dd; --pad: 4px; --a: var(--b); --b: var(--a); --line: rgba(195, 181, 221, 0.5) }"
        " div { --pad2: calc(var(--pad) * 2); --self: var(--self); color: var(--accent); padding-left: var(--pad2);"
        "       margin-left: var(--missing, 7px); border-left: 1px solid var(--line); width: var(--a, 9px);"
        "       height: var(--missing); min-width: var(--self, 1px) }"
        " span { background-color: var(--accent) }");
  EXPECT_EQ(d.css(d.div, PropertyId::Color), "rgb(195, 181, 221)");
  EXPECT_EQ(d.css(d.div, PropertyId::PaddingLeft), "8px");
  EXPECT_EQ(d.css(d.div, PropertyId::MarginLeft), "7px");
  // A shorthand holding var() cannot be split into longhands before substitution, so this checks
  // that the colour still reaches its own longhand.
  EXPECT_EQ(d.css(d.div, PropertyId::BorderLeftColor), "rgba(195, 181, 221, 0.5)");
  // --a and --b form a cycle: both are invalid and var(--a, 9px) takes the fallback.
  EXPECT_EQ(d.css(d.div, PropertyId::Width), "9px");
  EXPECT_EQ(d.css(d.div, PropertyId::Height), "auto");  // invalid at computed-value time
  EXPECT_EQ(d.css(d.div, PropertyId::MinWidth), "1px");  // a property referring to itself is a cycle
  EXPECT_EQ(d.css(d.span, PropertyId::BackgroundColor), "rgb(195, 181, 221)");
}

TEST(Cascade, BlockificationAndPseudoElements) {
  Doc d("", "body { display: flex } div { display: inline } span { float: left; display: inline-block }"
            " div::before { content: 'x'; color: red } div::after { color: blue }"
            " span::before { content: none }");
  EXPECT_EQ(d.tree.style(d.div).display().outside, DisplayOutside::Block);   // flex item
  EXPECT_EQ(d.tree.style(d.span).display().outside, DisplayOutside::Block);  // float
  const auto& data = *d.tree.node(d.div).data;
  // Stops the test if there is no ::before style, because the next line dereferences it.
  ASSERT_TRUE(data.pseudos[0]);
  EXPECT_EQ(data.pseudos[0]->css_text(PropertyId::Color), "rgb(255, 0, 0)");
  EXPECT_FALSE(data.pseudos[1]);  // no content: no box
  EXPECT_FALSE(d.tree.node(d.span).data->pseudos[0]);
}

TEST(Cascade, ConditionalRules) {
  // The 4px rule comes after the 3px one, so height stays 3px only if the unknown property makes
  // its block fail; the print block and width work the same way. Negating an unknown display value
  // makes that condition true. CSS does not allow @import after other rules, so the last one is
  // ignored and the rest of the sheet still applies.
  Doc d("", "@media screen and (min-width: 0) { div { width: 1px } }"
            "@media print { div { width: 2px } }"
            "@supports (display: grid) and (not (display: frobnicate)) { div { height: 3px } }"
            "@supports (frob: 1) { div { height: 4px } }"
            "@font-face { font-family: Bullet; src: url(b.woff2) format('woff2'), local(Bullet) }"
            "@import 'late.css';");
  EXPECT_EQ(d.css(d.div, PropertyId::Width), "1px");
  EXPECT_EQ(d.css(d.div, PropertyId::Height), "3px");
  auto sheet = Stylesheet::parse("@import 'a.css'; @font-face { font-family: 'X Y'; src: url(x.otf) }", Origin::Author);
  ASSERT_EQ(sheet->font_faces().size(), 1u);
  EXPECT_EQ(sheet->font_faces()[0]->family, "X Y");
  EXPECT_EQ(sheet->font_faces()[0]->sources[0].url_or_name, "x.otf");
}

// Keeps the imports a sheet asks for.
struct RecordingLoader : StylesheetLoader {
  // Holding the rules by shared pointer lets a test attach a sheet after parsing is over, as a
  // slow load would.
  std::vector<std::shared_ptr<ImportRule>> requests;
  void request_import(const std::shared_ptr<ImportRule>& r) override { requests.push_back(r); }
};

TEST(Cascade, StylesheetImportsArriveLater) {
  RecordingLoader loader;
  TestTree tree;
  NodeId html = tree.element(0, "html");
  StyleSet styles;
  styles.append_sheet(Stylesheet::parse("@import url(\"x.css\") screen; html { color: red }", Origin::Author, "", &loader));
  tree.restyle(styles);
  ASSERT_EQ(loader.requests.size(), 1u);
  EXPECT_EQ(loader.requests[0]->url(), "x.css");
  loader.requests[0]->set_sheet(Stylesheet::parse("html { color: blue; width: 5px }", Origin::Author));
  // The first restyle ran without the imported rules, so the author origin is marked dirty before
  // the second. The next test needs no such call because it sets the sheet before its first
  // restyle.
  styles.force_dirty(Origin::Author);
  tree.restyle(styles);
  EXPECT_EQ(tree.style(html).css_text(PropertyId::Width), "5px");
  EXPECT_EQ(tree.style(html).css_text(PropertyId::Color), "rgb(255, 0, 0)");  // the importing sheet comes after
}

TEST(Cascade, AnImportAppliesOnlyWhenItsSupportsConditionHolds) {
  struct Case {
    const char* import;
    // Empty when the import has no supports() part, which is distinct from a condition that holds.
    std::optional<bool> supports;
    bool applies;
  };
  const Case cases[] = {
      {"@import 'x.css';", std::nullopt, true},
      {"@import url(x.css) supports(display: grid);", true, true},
      {"@import 'x.css' supports(frobnicate: 1);", false, false},
      {"@import 'x.css' supports((display: grid) and (not (display: frobnicate))) screen;", true, true},
      {"@import 'x.css' supports(not (display: grid));", false, false},
      {"@import 'x.css' SUPPORTS(selector(a > b)) all;", true, true},
      {"@import 'x.css' supports(display: grid) print;", true, false},  // the media list still counts
      {"@import 'x.css' supports((display: grid) junk);", false, false},
  };
  for (const Case& c : cases) {
    RecordingLoader loader;
    TestTree tree;
    NodeId html = tree.element(0, "html");
    StyleSet styles;
    styles.append_sheet(Stylesheet::parse(c.import, Origin::Author, "", &loader));
    // A request is recorded even when the condition is false, which is what lets the test attach a
    // sheet to a refused import.
    ASSERT_EQ(loader.requests.size(), 1u) << c.import;
    EXPECT_EQ(loader.requests[0]->supports(), c.supports) << c.import;
    // Even a sheet set on a refused import stays out of the cascade.
    loader.requests[0]->set_sheet(Stylesheet::parse("html { width: 5px }", Origin::Author));
    tree.restyle(styles);
    // auto is the initial width, so it shows that the imported rule did not apply. The print case
    // gives auto although its condition holds, since the condition and the media list both have to
    // match.
    EXPECT_EQ(tree.style(html).css_text(PropertyId::Width), c.applies ? "5px" : "auto") << c.import;
  }
}

}  // namespace
}  // namespace cressa
