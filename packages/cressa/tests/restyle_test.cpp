/*
 * Checks incremental restyling: how a change to a class, attribute, state or device spreads, and
 * how many elements are styled again for it. Doc does the first full restyle; a test then changes
 * something, calls restyle and compares the returned count or the computed values. A count that is
 * too high means needless work, and one that is too low means a stale style. Values are read after
 * restyle, which is what applies the change.
 */
#include <gtest/gtest.h>

#include "cressa/stylesheet.h"
#include "test_tree.h"

namespace cressa {
namespace restyle_test {

using testing::TestTree;

// html > body > (nav > (a, b), main > c); every restyle counts the elements styled again.
struct Doc {
  TestTree tree;
  StyleSet styles;
  NodeId html, body, nav, a, b, main, c;
  explicit Doc(std::string_view css) {
    html = tree.element(0, "html");
    body = tree.element(html, "body");
    nav = tree.element(body, "nav");
    a = tree.element(nav, "div");
    b = tree.element(nav, "div");
    main = tree.element(body, "main");
    c = tree.element(main, "div");
    // A fixed viewport makes the units easy to work out: 1vw is 10px and 1vh is 7px. The StyleSet
    // is replaced before the sheet is appended, because the assignment would discard a sheet added
    // earlier.
    Device d;
    d.viewport_width = 1000;
    d.viewport_height = 700;
    styles = StyleSet(d);
    styles.append_sheet(Stylesheet::parse(css, Origin::Author));
    // The first pass styles all seven elements and leaves nothing pending, so later counts cover
    // only a test's own change.
    EXPECT_EQ(tree.restyle(styles), 7u);
  }
  std::string css(NodeId n, PropertyId p) { return tree.style(n).css_text(p); }
};

TEST(Restyle, NothingChangedStylesNothing) {
  Doc d(".on { color: red }");
  EXPECT_EQ(d.tree.restyle(d.styles), 0u);
}

// body's fixed 10px keeps the new root size from being inherited, so c's font size stays the same.
// Its 1rem still depends on the root and has to go from 20px to 30px.
TEST(Restyle, RootFontSizeChangeReachesRemLengthsBelowFixedFontSizes) {
  Doc d("html { font-size: 20px } html.big { font-size: 30px } body { font-size: 10px } main div { width: 1rem }");
  EXPECT_EQ(d.css(d.c, PropertyId::Width), "20px");
  d.tree.set_attr(d.html, "class", "big");
  d.tree.restyle(d.styles);
  EXPECT_EQ(d.css(d.c, PropertyId::Width), "30px");
  EXPECT_EQ(d.css(d.c, PropertyId::FontSize), "10px");
}

TEST(Restyle, ChildrenFollowTheParentsResetPropertiesWhereTheyDependOnThem) {
  Doc d("nav { padding-top: 1px } nav.on { padding-top: 5px } nav > div { padding-top: inherit }"
        " main.row { display: flex } main > div { display: inline }");
  d.tree.set_attr(d.nav, "class", "on");
  EXPECT_EQ(d.tree.restyle(d.styles), 3u);  // nav and both children, which inherit padding-top
  EXPECT_EQ(d.css(d.a, PropertyId::PaddingTop), "5px");
  EXPECT_EQ(d.css(d.b, PropertyId::PaddingTop), "5px");
  EXPECT_EQ(d.css(d.c, PropertyId::Display), "inline");
  // display is not inherited and no rule for c changes, yet c must be styled again because its
  // blockification depends on the parent's display.
  d.tree.set_attr(d.main, "class", "row");
  d.tree.restyle(d.styles);
  EXPECT_EQ(d.css(d.c, PropertyId::Display), "block");  // a flex item is blockified
  d.tree.set_attr(d.main, "class", "");
  d.tree.restyle(d.styles);
  EXPECT_EQ(d.css(d.c, PropertyId::Display), "inline");
}

TEST(Restyle, ClassChangeRestylesOnlyWhatSelectorsNeed) {
  Doc d(".on { color: red } .open div { width: 5px } .first + div { height: 3px }");
  d.tree.set_attr(d.c, "class", "unused");
  EXPECT_EQ(d.tree.restyle(d.styles), 0u);  // no selector mentions the class
  d.tree.set_attr(d.c, "class", "on");
  EXPECT_EQ(d.tree.restyle(d.styles), 1u);  // the subject alone
  EXPECT_EQ(d.css(d.c, PropertyId::Color), "rgb(255, 0, 0)");
  d.tree.set_attr(d.nav, "class", "open");
  EXPECT_EQ(d.tree.restyle(d.styles), 3u);  // nav and its two children
  EXPECT_EQ(d.css(d.b, PropertyId::Width), "5px");
  EXPECT_EQ(d.css(d.c, PropertyId::Width), "auto");
  // The class on a matters only to the sibling right after it, so a itself is not styled again.
  d.tree.set_attr(d.a, "class", "first");
  EXPECT_EQ(d.tree.restyle(d.styles), 1u);  // the later sibling b only
  EXPECT_EQ(d.css(d.b, PropertyId::Height), "3px");
}

TEST(Restyle, AttributeAndStateChanges) {
  Doc d("[data-on] { color: blue } nav:hover > div { color: green } main:focus { color: red }");
  d.tree.set_attr(d.c, "data-on", "");
  EXPECT_EQ(d.tree.restyle(d.styles), 1u);
  EXPECT_EQ(d.css(d.c, PropertyId::Color), "rgb(0, 0, 255)");
  d.tree.set_attr(d.c, "title", "x");  // no selector reads it
  EXPECT_EQ(d.tree.restyle(d.styles), 0u);
  d.tree.set_state(d.nav, kStateHover);
  EXPECT_EQ(d.tree.restyle(d.styles), 3u);
  EXPECT_EQ(d.css(d.a, PropertyId::Color), "rgb(0, 128, 0)");
  d.tree.set_state(d.main, kStateFocus);
  EXPECT_EQ(d.tree.restyle(d.styles), 2u);  // main, and c whose inherited colour changed
  EXPECT_EQ(d.css(d.c, PropertyId::Color), "rgb(0, 0, 255)");  // its own rule still wins
}

TEST(Restyle, StyleAttributeAndDamage) {
  Doc d("");
  // Drops the calls made by the first restyle, so the check below counts those of the colour
  // change alone.
  d.tree.damage_calls = 0;
  d.tree.set_attr(d.c, "style", "color: red");
  EXPECT_EQ(d.tree.restyle(d.styles), 1u);
  EXPECT_EQ(d.css(d.c, PropertyId::Color), "rgb(255, 0, 0)");
  EXPECT_EQ(d.tree.damage_calls, 1);
  // Cleared by hand so that the final check cannot be met by damage left from the colour change.
  d.tree.node(d.c).data->damage = 0;
  d.tree.set_attr(d.c, "style", "display: none");
  d.tree.restyle(d.styles);
  EXPECT_EQ(d.tree.node(d.c).data->damage, kDamageAll);
}

TEST(Restyle, DisplayNoneClearsTheSubtree) {
  Doc d(".gone { display: none }");
  d.tree.set_attr(d.nav, "class", "gone");
  d.tree.restyle(d.styles);
  EXPECT_FALSE(d.tree.node(d.a).data->primary);
  d.tree.set_attr(d.nav, "class", "");
  // Nothing on a itself changed; it gets a style back because its ancestor is displayed again.
  d.tree.restyle(d.styles);
  EXPECT_TRUE(d.tree.node(d.a).data->primary);
}

TEST(Restyle, MediaChanges) {
  Doc d("div { width: 1px } @media (max-width: 780px) { div { width: 2px } }"
        " @media (400px < width <= 520px) { div { width: 3px } }"
        " @media (prefers-color-scheme: dark) { main { color: white } } @media (orientation: portrait) { nav { order: 2 } }");
  EXPECT_EQ(d.css(d.a, PropertyId::Width), "1px");
  // Starts from the current device, so fields not passed in keep their values. It returns what
  // set_device reports and leaves the restyle to the caller.
  auto resize = [&](float w, float h, ColorScheme scheme) {
    Device dev = d.styles.device();
    dev.viewport_width = w;
    dev.viewport_height = h;
    dev.color_scheme = scheme;
    return d.styles.set_device(dev);
  };
  EXPECT_EQ(resize(990, 700, ColorScheme::Light), 0);  // no media result changed
  EXPECT_EQ(resize(780, 700, ColorScheme::Light), 2);
  d.tree.restyle(d.styles);
  EXPECT_EQ(d.css(d.a, PropertyId::Width), "2px");
  // 520 is inside the range because its upper bound is inclusive. The 780px block matches too, and
  // the 3px rule wins as the later one. A viewport narrower than it is high also counts as
  // portrait.
  resize(520, 700, ColorScheme::Dark);
  d.tree.restyle(d.styles);
  EXPECT_EQ(d.css(d.a, PropertyId::Width), "3px");
  EXPECT_EQ(d.css(d.main, PropertyId::Color), "rgb(255, 255, 255)");
  EXPECT_EQ(d.css(d.nav, PropertyId::Order), "2");
}

TEST(Restyle, ViewportUnitsFollowTheDevice) {
  Doc d("div { width: 50vw; height: 10vh }");
  EXPECT_EQ(d.css(d.a, PropertyId::Width), "500px");
  EXPECT_EQ(d.css(d.a, PropertyId::Height), "70px");
  Device dev = d.styles.device();
  dev.viewport_width = 600;
  // The 0 speaks for media rules only: lengths in vw still depend on the width, so a restyle is
  // needed and gives half of 600px.
  EXPECT_EQ(d.styles.set_device(dev), 0);  // no media rule changed
  d.tree.restyle(d.styles);
  EXPECT_EQ(d.css(d.a, PropertyId::Width), "300px");
}

// Border widths are snapped to whole device pixels. At ratio 1, 0.7px is less than one device
// pixel and is raised to 1. At ratio 2 it is 1.4 device pixels, rounded down to 1, which is 0.5px.
TEST(Restyle, BorderWidthsFollowTheDevicePixelRatio) {
  Doc d("div { border: 0.7px solid }");
  EXPECT_EQ(d.css(d.a, PropertyId::BorderTopWidth), "1px");
  Device dev = d.styles.device();
  dev.device_pixel_ratio = 2;
  EXPECT_EQ(d.styles.set_device(dev), 0);  // no media rule changed
  d.tree.restyle(d.styles);
  EXPECT_EQ(d.css(d.a, PropertyId::BorderTopWidth), "0.5px");
}

}  // namespace restyle_test
}  // namespace cressa
