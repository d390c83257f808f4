// Style timings: a full style of a chrome-sized document (about 300 elements under a rule set
// like the browser chrome's), of a 10,000-element document with 500 rules, and the restyle after
// one class change.
#include <benchmark/benchmark.h>

#include <string>

#include "../../packages/cressa/tests/test_tree.h"
#include "cressa/stylesheet.h"

namespace {

using cressa::NodeId;
using cressa::testing::TestTree;

// Rules in the manner of the chrome's sheet: class selectors, descendant and child combinators,
// state pseudo-classes, transitions, gradients, shadows and media rules.
std::string chrome_sheet() {
  std::string css =
      "* { box-sizing: border-box } html, body, #main, .browser-root { width: 100%; height: 100%; margin: 0;"
      " overflow: hidden } body { color: #241c39; background: transparent; font-family: Arial, Helvetica,"
      " sans-serif; letter-spacing: 0 } button { font-family: inherit; letter-spacing: 0 }"
      " .browser-root button:not(:disabled) { cursor: pointer }"
      " .browser-root { position: relative; display: flex; flex-direction: column }";
  const char* parts[] = {"chrome", "navigation-bar", "nav-button", "address-field", "address-input", "tab-strip",
                         "tabs", "browser-tab", "tab-select", "tab-title", "tab-close", "start-page",
                         "start-content", "favourite", "favourite-visual", "favourite-copy", "library-section",
                         "suggestion", "devtools-panel", "devtools-metric-row"};
  // Six copies of the 20 parts with three rules each make 360 rules. Copy 0 keeps the plain name
  // (.tabs) and the others add a number (.tabs-1 to .tabs-5), the same scheme build_document uses
  // for its row classes.
  for (int i = 0; i < 6; ++i) {
    for (const char* p : parts) {
      std::string c = std::string(".") + p + (i ? "-" + std::to_string(i) : "");
      css += c + " { position: relative; display: flex; align-items: center; gap: 7px; padding: 7px 10px;"
                 " height: 44px; background: rgba(195,181,221,0.20); border: 1px solid rgba(255,255,255,0.5);"
                 " border-radius: 7px; font: 700 12px/15px Arial, sans-serif; transition: opacity 120ms ease-out,"
                 " background 120ms ease-out }";
      css += c + ":hover { background: #ffffff; color: #2d2148 }";
      // build_document creates no img elements, so these rules enlarge the rule set without ever
      // matching there.
      css += ".macos " + c + " > img { width: 16px; height: 16px; object-fit: contain }";
    }
  }
  // These come last on purpose of order: .start-page has the same specificity as the part rule
  // above, so its gradient wins only by standing later. The media rule stays off at the fixture's
  // 1280 px viewport, which is wider than 780 px.
  css += ".start-page { background: linear-gradient(145deg, #362b55 0%, #786c96 48%, #c3b5dd 100%) }"
         " .favourites-grid { display: grid; grid-template-columns: repeat(3, minmax(0, 1fr));"
         " grid-auto-rows: 126px; gap: 14px } @media (max-width: 780px) { .browser-tab { flex: 0 1 144px } }"
         " .favourite { box-shadow: 0 12px 28px rgba(45,34,70,0.14) }";
  return css;
}

// A document of `count` elements: rows of nested divs with a few classes each.
NodeId build_document(TestTree& tree, int count, int class_kinds) {
  NodeId html = tree.element(0, "html");
  NodeId body = tree.element(html, "body", {{"class", "browser-root macos"}});
  // Counts elements only, starting with html and body; the text nodes added below are left out.
  int made = 2;
  NodeId section = body;
  const char* names[] = {"chrome", "navigation-bar", "nav-button", "address-field", "browser-tab",
                         "tab-title", "favourite", "favourite-copy", "suggestion", "devtools-metric-row"};
  while (made < count) {
    if (made % 20 == 2) section = tree.element(body, "section", {{"class", "start-page"}}), ++made;
    std::string cls = names[made % 10];
    // With 60 kinds the suffix is made % 7 % 6, which stays within 0 to 5. The first row has made
    // = 3, so it becomes "address-field-3 row".
    if (class_kinds > 10) cls += "-" + std::to_string(made % (class_kinds / 10 + 1) % 6);
    NodeId row = tree.element(section, "div", {{"class", cls + " row"}});
    ++made;
    // The count is checked for each item so that the document stops at the requested size. For 300
    // elements the last row starts at 299 and gets no items.
    for (int k = 0; k < 3 && made < count; ++k, ++made) {
      NodeId item = tree.element(row, k == 2 ? "button" : "span", {{"class", std::string(names[(made + k) % 10])}});
      tree.text(item, "label");
    }
  }
  return html;
}

// Spreads n rules evenly over five selector shapes, so 500 gives 100 of each; i = 7 gives "#r7 >
// span". The names r0, r1 and so on do not occur in what build_document creates, so at first these
// rules only add to what the matcher has to rule out.
std::string many_rules(int n) {
  std::string css;
  for (int i = 0; i < n; ++i) {
    std::string c = "r" + std::to_string(i);
    switch (i % 5) {
      case 0: css += "." + c + " { color: red; margin: 1px 2px }"; break;
      case 1: css += "div ." + c + " { padding: 3px; width: 50% }"; break;
      case 2: css += "#" + c + " > span { font-size: 1.2em }"; break;
      case 3: css += "span." + c + ":hover { background: #fff }"; break;
      default: css += "[data-" + c + "] { display: block }"; break;
    }
  }
  return css + chrome_sheet();
}

// Styles the whole tree once during construction, so the benchmarks time restyling of an already
// styled document, not parsing, building or the first pass.
struct Fixture {
  TestTree tree;
  cressa::StyleSet styles;
  NodeId root;
  Fixture(int elements, const std::string& css, int class_kinds) {
    cressa::Device d;
    d.viewport_width = 1280;
    d.viewport_height = 800;
    styles = cressa::StyleSet(d);
    styles.append_sheet(cressa::Stylesheet::parse(css, cressa::Origin::Author));
    root = build_document(tree, elements, class_kinds);
    tree.restyle(styles);
  }
  // The hint on the root covers it and its descendants, which puts the whole document up for
  // styling again; a restyle with no change pending would have nothing to measure.
  void full_restyle() {
    cressa::add_restyle_hint(tree, root, cressa::kRestyleSelf | cressa::kRestyleDescendants);
    tree.restyle(styles);
  }
};

void BM_ChromeDocumentFullStyle(benchmark::State& state) {
  Fixture f(300, chrome_sheet(), 60);
  for (auto _ : state) f.full_restyle();
  state.counters["rules"] = static_cast<double>(f.styles.cascade_data().rule_count());
}
BENCHMARK(BM_ChromeDocumentFullStyle)->Unit(benchmark::kMillisecond);

void BM_LargeDocumentFullStyle(benchmark::State& state) {
  Fixture f(10000, many_rules(500), 60);
  for (auto _ : state) f.full_restyle();
  state.counters["rules"] = static_cast<double>(f.styles.cascade_data().rule_count());
}
BENCHMARK(BM_LargeDocumentFullStyle)->Unit(benchmark::kMillisecond);

void BM_OneClassChange(benchmark::State& state) {
  Fixture f(10000, many_rules(500), 60);
  // Text nodes have ids as well, so the search moves on from 500 to the first id that is an
  // element, the only kind that can take a class.
  NodeId target = 500;
  while (!f.tree.is_element(target)) ++target;
  bool on = false;
  for (auto _ : state) {
    // The first pass sets r5 and later ones alternate with r0, so each iteration is a real change.
    // Both classes come from the i % 5 == 0 shape of many_rules with equal declarations: a
    // different rule matches, but it sets the same color and margin.
    f.tree.set_attr(target, "class", on ? "r0 row" : "r5 row");
    on = !on;
    f.tree.restyle(f.styles);
  }
}
BENCHMARK(BM_OneClassChange)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
