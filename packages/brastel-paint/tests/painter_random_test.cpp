// Seeded random documents with extreme, contradictory and malformed decorations: painting them
// never stops the program, every layer pushed is popped, and every coordinate handed to the scene
// is a number.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "brastel_paint/render/render.h"
#include "brastel_paint_test_support/page.h"
#include "brastel_paint_test_support/recording_scene.h"

namespace {

using namespace brastel_paint_test;

// Rejects NaN alone. Infinite coordinates pass, which the huge lengths in the declarations below
// may produce.
bool finite(const geom::Rect& r) {
  return !std::isnan(r.x0) && !std::isnan(r.y0) && !std::isnan(r.x1) && !std::isnan(r.y1);
}

TEST(PainterRobustness, RandomDocumentsPaintWithBalancedLayersAndNumbers) {
  const char* const tags[] = {"div", "table", "tr", "td", "img", "canvas", "input", "textarea", "span", "p",
                              "ul", "li", "ol", "button", "iframe"};
  const char* const texts[] = {"", "word ", "a-very-long-unbreakable-word", "\u00e9\u0627\u0644 ", "two words "};
  // Several of these are joined in one style attribute, so a later one can override or contradict
  // an earlier one. They mix huge, tiny, zero and negative values to reach divisions by zero,
  // overflow and empty boxes.
  const char* const declarations[] = {
      "opacity:0.5", "opacity:0", "opacity:1e-30", "visibility:hidden", "border:1e30px solid red",
      "border:5px dashed rgba(0,0,0,0.5)", "border-radius:1e30px", "border-radius:50%/1e-30%", "border-radius:-5px",
      "border-width:0 1e9px", "outline:1e9px solid blue", "outline:3px auto", "box-shadow:0 0 1e30px red",
      "box-shadow:1e30px 1e30px 0 -1e30px red", "box-shadow:inset 0 0 5px 1e9px blue, 3px 3px red",
      "background:linear-gradient(1e30deg, red, 1e30%, blue)", "background:radial-gradient(circle 1e30px, red, blue)",
      "background:repeating-linear-gradient(red 0, blue 0)", "background:conic-gradient(from 1e30deg, red, blue 1e30deg)",
      "background:repeating-radial-gradient(red 1e-30px, blue 2e-30px)", "background-size:1e-30px 1e-30px",
      "background-size:0 0", "background-position:1e30px -1e30px", "background-repeat:space round",
      "background-image:url(missing.png)", "background-clip:content-box", "background-origin:border-box",
      "transform:scale(1e30)", "transform:rotate(45deg) skewX(89.99deg)", "transform:scale(0)", "overflow:hidden",
      "overflow:scroll", "width:1e30px", "height:-5px", "padding:1e9px", "margin:-1e9px", "position:absolute",
      "z-index:-1", "z-index:5", "display:flex", "display:grid", "display:none", "display:inline-block",
      "border-collapse:collapse", "text-decoration:underline line-through", "font-size:1e6px", "font-size:0",
      "list-style-position:inside", "color:transparent", "object-fit:cover", "object-position:1e30px 50%"};
  // Each non-empty entry starts with a space because it is placed right after the tag name. They
  // go on whatever tag was drawn, so many have no meaning there.
  const char* const attributes[] = {"", " type=checkbox checked", " type=radio", " type=range value=nan",
                                    " type=range min=1e308 max=-1e308", " type=password value='x\xc3\xa9'",
                                    " placeholder=p", " type=hidden", " colspan=0", " disabled"};
  // A fixed seed makes a failure repeat from run to run. The documents share this one generator,
  // so adding a table entry or a draw changes those that follow. Another standard library may map
  // the same numbers to other picks.
  std::mt19937 rng(11);
  // Gives an index from 0 to n - 1. `n` must not be 0, because n - 1 would wrap round.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // Takes itself as a parameter because a lambda cannot call itself by name.
  auto element = [&](auto&& self, std::string& html, int depth) -> void {
    const std::string tag = tags[pick(std::size(tags))];
    html += "<" + tag + attributes[pick(std::size(attributes))] + " style=\"";
    for (std::size_t k = pick(5); k > 0; --k) html += std::string(declarations[pick(std::size(declarations))]) + ";";
    html += "\">";
    // These two are void elements in HTML, with neither content nor an end tag.
    if (tag == "img" || tag == "input") return;
    html += texts[pick(std::size(texts))];
    // Up to three children down to depth 4, which bounds one call at 1 + 3 + 9 + 27 + 81 = 121
    // elements.
    for (std::size_t i = depth < 4 ? pick(4) : 0; i > 0; --i) {
      self(self, html, depth + 1);
      html += texts[pick(std::size(texts))];
    }
    html += "</" + tag + ">";
  };
  for (int round = 0; round < 150; ++round) {
    std::string body;
    for (int i = 0; i < 3; ++i) element(element, body, 0);
    Page page("<head></head><body>" + body + "</body>", {300, 200, round % 3 == 0 ? 2.0f : 1.0f});
    // Sets the anchor and leaves the focus endpoint as it was, so painting also meets a half-made
    // selection.
    page.doc().text_selection.anchor = brastel_dom::document::SelectionEndpoint{page.doc().root_element().id, {}, 0};
    RecordingScene scene;
    const auto& vp = page.doc().viewport;
    brastel_paint::render::BrastelDomPainter painter(page.doc(), vp.width, vp.height, vp.device_pixel_ratio(), 0, 0);
    painter.paint_scene(scene);
    // The document's markup is the failure message, so a failing case can be taken out and run
    // alone.
    ASSERT_EQ(scene.depth, 0) << body;
    ASSERT_LE(scene.max_depth, 1025) << body;
    // Checks bounds in scene coordinates, after transforms, where an infinite value times zero
    // would turn into NaN.
    for (const Op& op : scene.ops) {
      ASSERT_TRUE(finite(op.scene_bounds)) << static_cast<int>(op.kind) << " " << op.scene_bounds.x0 << " "
                                            << op.scene_bounds.y0 << " " << op.scene_bounds.x1 << " "
                                            << op.scene_bounds.y1 << " in " << body;
    }
  }
}

}  // namespace
