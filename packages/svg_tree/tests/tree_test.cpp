// The SVG parser through its public interface: documents in, render trees out.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "svg_tree/tree.h"

namespace {

using namespace svg_tree;
using Kind = PathSegment::Kind;

// A 4 x 2 PNG: red top row, blue bottom row.
constexpr std::string_view png_4x2 =
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAYAAAB/qH1jAAAAE0lEQVR4nGP4z8DwHxkzoPH/AwAHKQ/xs/M1WgAAAABJRU5ErkJggg==";

std::expected<Tree, Error> parse(std::string_view body, std::string_view root_attributes = "width='100' height='100'",
                                 Options options = {}) {
  const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
                          std::string(root_attributes) + ">" + std::string(body) + "</svg>";
  return Tree::from_str(doc, options);
}

Tree parse_ok(std::string_view body, std::string_view root_attributes = "width='100' height='100'", Options options = {}) {
  auto tree = parse(body, root_attributes, std::move(options));
  EXPECT_TRUE(tree.has_value()) << (tree ? "" : error_text(tree.error()));
  if (!tree) return Tree({1, 1}, {}, {}, nullptr);
  return std::move(*tree);
}

// Every path of the tree, depth first.
void collect_paths(const Group& g, std::vector<const Path*>& out) {
  for (const Node& n : g.children) {
    if (const Path* p = n.path()) out.push_back(p);
    if (const Group* child = n.group()) collect_paths(*child, out);
  }
}
std::vector<const Path*> paths_of(const Tree& tree) {
  std::vector<const Path*> out;
  collect_paths(tree.root(), out);
  return out;
}

const Path& only_path(const Tree& tree) {
  static const Path none;
  const auto paths = paths_of(tree);
  EXPECT_EQ(paths.size(), 1u);
  return paths.empty() ? none : *paths.front();
}

// Segments written compactly: "M0,0 L10,0 C... Z" with end points only, to compare structure.
std::string describe(const PathData& data) {
  std::string out;
  auto num = [](float v) {
    const float r = std::round(v * 100) / 100;
    std::string s = std::to_string(r);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
  };
  auto pt = [&](Point p) { return num(p.x) + "," + num(p.y); };
  for (const PathSegment& s : data.segments()) {
    if (!out.empty()) out += ' ';
    switch (s.kind) {
      // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
      // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
      case Kind::MoveTo: out += "M" + pt(s.p[0]); break;
      case Kind::LineTo: out += "L" + pt(s.p[0]); break;
      case Kind::QuadTo: out += "Q" + pt(s.p[0]) + " " + pt(s.p[1]); break;
#pragma GCC diagnostic pop
      case Kind::CubicTo: out += "C" + pt(s.p[0]) + " " + pt(s.p[1]) + " " + pt(s.p[2]); break;
      case Kind::Close: out += "Z"; break;
    }
  }
  return out;
}

std::string path_of(std::string_view d) {
  return describe(only_path(parse_ok("<path d='" + std::string(d) + "'/>")).data);
}

TEST(SvgPathData, Grammar) {
  const struct {
    std::string_view d;
    std::string_view expected;
  } cases[] = {
      {"M10 20 L30 40", "M10,20 L30,40"},
      {"m10 20 l5 5 h10 v-5 H0 V0 z", "M10,20 L15,25 L25,25 L25,20 L0,20 L0,0 Z"},
      // Implicit repeats: numbers after a move are lines (relative after m).
      {"M0 0 10 0 10 10", "M0,0 L10,0 L10,10"},
      {"m5 5 10 0 0 10", "M5,5 L15,5 L15,15"},
      // Compact numbers: signs and dots separate them.
      {"M1-2L.5.5-3.25e1,1E1", "M1,-2 L0.5,0.5 L-32.5,10"},
      // Smooth cubic reflects the previous control point; after a non-curve it is the current point.
      {"M0 0 C10 0 20 10 20 20 S30 40 40 40", "M0,0 C10,0 20,10 20,20 C20,30 30,40 40,40"},
      {"M0 0 L10 0 S20 10 30 10", "M0,0 L10,0 C10,0 20,10 30,10"},
      {"M0 0 Q10 10 20 0 T40 0", "M0,0 Q10,10 20,0 Q30,-10 40,0"},
      {"M0 0 q10 10 20 0 t20 0", "M0,0 Q10,10 20,0 Q30,-10 40,0"},
      // After a close the current point is the subpath start.
      {"M10 10 h10 z l5 5", "M10,10 L20,10 Z L15,15"},
      // A sub-path of no length is kept (round and square caps draw it); a lone move is not.
      {"M30 10z", "M30,10 Z"},
      {"M30 10h0", "M30,10 L30,10"},
      {"M30 10", ""},
      // Errors: everything before the fault is kept.
      {"M0 0 L10 10 L20", "M0,0 L10,10"},
      {"M0 0 L10 10 X 5 5", "M0,0 L10,10"},
      {"L10 10 M0 0 L5 5", ""},
      {"M0 0 L10 10 z 5", "M0,0 L10,10 Z"},
  };
  for (const auto& c : cases) {
    const std::string d(c.d);
    auto tree = parse("<path d='" + d + "'/>");
    ASSERT_TRUE(tree) << d;
    const auto paths = paths_of(*tree);
    const std::string got = paths.empty() ? "" : describe(paths.front()->data);
    EXPECT_EQ(got, c.expected) << d;
  }
}

TEST(SvgPathData, ArcsBecomeCubicsOnTheEllipse) {
  // A half circle of radius 10 from (0, 10) to (20, 10) around (10, 10), flags without separators.
  const Tree half_tree = parse_ok("<path d='M0 10a10 10 0 0120 0'/>");
  const Path& half = only_path(half_tree);
  const std::vector<PathSegment> segs(half.data.segments().begin(), half.data.segments().end());
  ASSERT_EQ(segs.size(), 3u);  // move and two quarter arcs
  EXPECT_EQ(segs[1].kind, Kind::CubicTo);
  // sweep 1 goes through the top (y grows downwards): the midpoint is (10, 0).
  EXPECT_NEAR(segs[1].p[2].x, 10, 1e-4);
  EXPECT_NEAR(segs[1].p[2].y, 0, 1e-4);
  EXPECT_NEAR(segs[2].p[2].x, 20, 1e-4);
  // Radii too small for the end points are scaled up (F.6.6): the same half circle.
  const Tree scaled_tree = parse_ok("<path d='M0 10A1 1 0 0 1 20 10'/>");
  const Path& scaled = only_path(scaled_tree);
  EXPECT_NEAR((*std::next(scaled.data.segments().begin())).p[2].y, 0, 1e-3);
  // Zero radius is a line; equal end points draw nothing.
  EXPECT_EQ(path_of("M0 0 A0 5 0 0 1 10 10"), "M0,0 L10,10");
  EXPECT_EQ(path_of("M0 0 L5 0 A5 5 0 0 1 5 0"), "M0,0 L5,0");
  // Large arc: three quarters of a circle.
  EXPECT_EQ(only_path(parse_ok("<path d='M10 0 A10 10 0 1 1 0 10'/>")).data.segments().size(), 4u);
}

TEST(SvgShapes, BecomePaths) {
  const struct {
    std::string_view element;
    std::string_view expected;
  } cases[] = {
      {"<rect x='1' y='2' width='10' height='5'/>", "M1,2 L11,2 L11,7 L1,7 Z"},
      {"<line x1='1' y1='2' x2='3' y2='4' stroke='red'/>", "M1,2 L3,4"},
      {"<polyline points='0,0 10,0 10,10 5'/>", "M0,0 L10,0 L10,10"},
      {"<polygon points='0 0 10 0 10 10'/>", "M0,0 L10,0 L10,10 Z"},
      // Invalid sizes draw nothing.
      {"<rect width='0' height='5'/>", ""},
      {"<rect width='-1' height='5'/>", ""},
      {"<circle r='0'/>", ""},
      {"<ellipse rx='-2' ry='3'/>", ""},
  };
  for (const auto& c : cases) {
    auto tree = parse(c.element);
    ASSERT_TRUE(tree);
    const auto paths = paths_of(*tree);
    EXPECT_EQ(paths.empty() ? "" : describe(paths.front()->data), c.expected) << c.element;
  }
  // Rounded corners: a missing ry takes rx, both clamp to half the side.
  const Tree rounded_tree = parse_ok("<rect width='10' height='4' rx='3'/>");
  const Path& rounded = only_path(rounded_tree);
  EXPECT_EQ((*rounded.data.segments().begin()).p[0], (Point{3, 0}));
  EXPECT_NEAR(rounded.bounding_box.left, 0, 1e-5);
  EXPECT_NEAR(rounded.bounding_box.right, 10, 1e-5);
  const Tree circle_tree = parse_ok("<circle cx='50' cy='40' r='10'/>");
  const Path& circle = only_path(circle_tree);
  EXPECT_EQ(circle.bounding_box, (Rect{40, 30, 60, 50}));
}

TEST(SvgTransforms, Grammar) {
  const struct {
    std::string_view text;
    Transform expected;
  } cases[] = {
      {"translate(10)", {1, 0, 0, 1, 10, 0}},
      {"translate(10,20) scale(2)", {2, 0, 0, 2, 10, 20}},
      {"scale(2 3)", {2, 0, 0, 3, 0, 0}},
      {"matrix(1 2 3 4 5 6)", {1, 2, 3, 4, 5, 6}},
      {"rotate(90 10 10)", {0, 1, -1, 0, 20, 0}},
      {"skewX(45)", {1, 0, 1, 1, 0, 0}},
      {"skewY(45)", {1, 1, 0, 1, 0, 0}},
      {"translate(5,5),scale(2)", {2, 0, 0, 2, 5, 5}},
      // Malformed lists are ignored entirely.
      {"translate(5) bogus(1)", {}},
      {"scale(1 2 3)", {}},
      {"rotate(", {}},
  };
  for (const auto& c : cases) {
    const Tree tree = parse_ok("<rect width='1' height='1' transform='" + std::string(c.text) + "'/>");
    const Transform t = only_path(tree).abs_transform;
    const float got[6] = {t.a, t.b, t.c, t.d, t.e, t.f};
    const float want[6] = {c.expected.a, c.expected.b, c.expected.c, c.expected.d, c.expected.e, c.expected.f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << c.text << " term " << i;
  }
}

TEST(SvgPaint, ColoursAndCurrentColor) {
  const struct {
    std::string_view fill;
    Color color;
    float opacity;
  } cases[] = {
      {"#f00", {255, 0, 0}, 1},
      {"#00ff0080", {0, 255, 0}, 128 / 255.0f},
      {"rgb(10, 20, 30)", {10, 20, 30}, 1},
      {"rgb(100%, 50%, 0%)", {255, 128, 0}, 1},
      {"rgba(0,0,255,0.5)", {0, 0, 255}, 0.5f},
      {"rgb(1 2 3 / 25%)", {1, 2, 3}, 0.25f},
      {"hsl(120, 100%, 50%)", {0, 255, 0}, 1},
      {"CornflowerBlue", {100, 149, 237}, 1},
      {"currentColor", {1, 2, 3}, 1},
      // An invalid value is ignored: the initial black.
      {"#12", {0, 0, 0}, 1},
      {"url(#missing) #0000ff", {0, 0, 255}, 1},
  };
  Options options;
  options.current_color = {1, 2, 3};
  for (const auto& c : cases) {
    const Tree tree = parse_ok("<rect width='1' height='1' fill='" + std::string(c.fill) + "'/>",
                               "width='10' height='10'", options);
    const Path& p = only_path(tree);
    ASSERT_TRUE(p.fill) << c.fill;
    EXPECT_EQ(std::get<Color>(p.fill->paint), c.color) << c.fill;
    EXPECT_NEAR(p.fill->opacity, c.opacity, 1e-3) << c.fill;
  }
  // color set in the document wins over the host's.
  const Tree own = parse_ok("<g color='#00f'><rect width='1' height='1' fill='currentColor'/></g>");
  EXPECT_EQ(std::get<Color>(only_path(own).fill->paint), (Color{0, 0, 255}));
  // url() to nothing, without a fallback, is no paint; a path without fill and stroke is dropped.
  EXPECT_TRUE(paths_of(parse_ok("<rect width='1' height='1' fill='url(#missing)'/>")).empty());
}

TEST(SvgStyle, CascadeAndInheritance) {
  const Tree tree = parse_ok(R"svg(
    <style type="text/css"><![CDATA[
      rect { fill: red; stroke-width: 3 }
      .a { fill: green }
      #b { fill: blue }
      g > .c { stroke: black }
      @media print { rect { fill: yellow } }
      .i { fill: purple !important }
    ]]></style>
    <g fill="orange" stroke-linecap="round">
      <rect id="r1" width="1" height="1"/>
      <rect id="r2" class="a" width="1" height="1" fill="black"/>
      <rect id="b" class="a" width="1" height="1"/>
      <rect id="r4" class="a" width="1" height="1" style="fill: #010203"/>
      <rect id="r5" class="i" width="1" height="1" style="fill: #010203"/>
      <circle id="r6" class="c" r="1"/>
      <circle id="r7" r="1" fill="inherit"/>
    </g>)svg");
  const auto paths = paths_of(tree);
  ASSERT_EQ(paths.size(), 7u);
  auto fill_of = [](const Path* p) { return std::get<Color>(p->fill->paint); };
  EXPECT_EQ(fill_of(paths[0]), (Color{255, 0, 0}));      // type selector beats the inherited value
  EXPECT_EQ(fill_of(paths[1]), (Color{0, 128, 0}));      // a class beats the presentation attribute
  EXPECT_EQ(fill_of(paths[2]), (Color{0, 0, 255}));      // an id beats a class
  EXPECT_EQ(fill_of(paths[3]), (Color{1, 2, 3}));        // the style attribute beats the sheet
  EXPECT_EQ(fill_of(paths[4]), (Color{128, 0, 128}));    // !important beats the style attribute
  EXPECT_EQ(fill_of(paths[5]), (Color{255, 165, 0}));    // inherited from the group
  EXPECT_EQ(fill_of(paths[6]), (Color{255, 165, 0}));    // inherit
  ASSERT_TRUE(paths[5]->stroke);
  EXPECT_EQ(paths[5]->stroke->linecap, LineCap::Round);  // inherited
  EXPECT_FALSE(paths[6]->stroke);
  EXPECT_FLOAT_EQ(paths[0]->stroke ? 1.0f : 0.0f, 0.0f);  // stroke-width alone paints nothing
}

TEST(SvgStyle, StrokeProperties) {
  const Tree tree = parse_ok(
      "<path d='M0 0 L10 0' stroke='red' stroke-width='4' stroke-opacity='50%' stroke-linejoin='miter-clip' "
      "stroke-miterlimit='0.5' stroke-dasharray='1 2 3' stroke-dashoffset='2' paint-order='stroke' "
      "fill='none'/>");
  const Path& p = only_path(tree);
  ASSERT_TRUE(p.stroke);
  EXPECT_FALSE(p.fill);
  EXPECT_FLOAT_EQ(p.stroke->width, 4);
  EXPECT_FLOAT_EQ(p.stroke->opacity, 0.5f);
  EXPECT_EQ(p.stroke->linejoin, LineJoin::MiterClip);
  EXPECT_FLOAT_EQ(p.stroke->miterlimit, 1);
  EXPECT_EQ(p.stroke->dasharray, (std::vector<float>{1, 2, 3, 1, 2, 3}));  // odd lists repeat
  EXPECT_FLOAT_EQ(p.stroke->dashoffset, 2);
  EXPECT_EQ(p.paint_order, PaintOrder::StrokeAndFill);
  // A zero sum means no dashes; a negative length or a list that does not parse is ignored, so
  // the inherited list applies. Percentages are of the viewport's diagonal (here 100 x 100).
  struct DashCase {
    std::string_view dash;
    std::optional<std::vector<float>> expected;
  };
  for (const DashCase& c : {DashCase{"0 0", std::nullopt}, DashCase{"none", std::nullopt},
                            DashCase{"1 -2", std::vector<float>{4, 4}}, DashCase{"3 x", std::vector<float>{4, 4}},
                            DashCase{"inherit", std::vector<float>{4, 4}}, DashCase{"5%, 1", std::vector<float>{5, 1}}}) {
    const Tree t = parse_ok("<g stroke-dasharray='4 4'><path d='M0 0 L10 0' stroke='red' stroke-dasharray='" +
                            std::string(c.dash) + "'/></g>");
    const auto& got = only_path(t).stroke->dasharray;
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.dash;
    if (got) {
      ASSERT_EQ(got->size(), c.expected->size()) << c.dash;
      for (std::size_t i = 0; i < got->size(); ++i) EXPECT_NEAR((*got)[i], (*c.expected)[i], 1e-4) << c.dash;
    }
  }
  EXPECT_TRUE(paths_of(parse_ok("<path d='M0 0 L10 0' stroke='red' stroke-width='0' fill='none'/>")).empty());
  EXPECT_EQ(only_path(parse_ok("<rect width='1' height='1' paint-order='markers fill'/>")).paint_order,
            PaintOrder::FillAndStroke);
}

TEST(SvgUnits, LengthsAndDocumentSize) {
  const struct {
    std::string_view width;
    float px;
  } cases[] = {{"10", 10}, {"10px", 10}, {"3pt", 4}, {"1pc", 16}, {"25.4mm", 96}, {"2.54cm", 96},
               {"1in", 96}, {"2em", 32}, {"2ex", 16}, {"50%", 100}};
  for (const auto& c : cases) {
    const Tree tree = parse_ok("<rect width='" + std::string(c.width) + "' height='1'/>", "width='200' height='100'");
    EXPECT_NEAR(only_path(tree).bounding_box.width(), c.px, 1e-3) << c.width;
  }
  // em follows the inherited font size.
  const Tree em = parse_ok("<g font-size='10'><rect width='2em' height='1' font-size='200%'/></g>");
  EXPECT_FLOAT_EQ(only_path(em).bounding_box.width(), 40);

  const struct {
    std::string_view root;
    Size size;
  } sizes[] = {
      {"width='24' height='24'", {24, 24}},
      {"viewBox='0 0 48 24'", {48, 24}},
      {"width='96' viewBox='0 0 48 24'", {96, 48}},
      {"width='1in' height='2cm'", {96, 96 / 2.54f * 2}},
      {"", {100, 100}},
      // A viewBox of zeros, negatives or NaN is ignored.
      {"width='10' height='10' viewBox='0 0 0 0'", {10, 10}},
      {"viewBox='0 0 NaN 5'", {100, 100}},
  };
  for (const auto& s : sizes) {
    auto tree = parse("", s.root);
    ASSERT_TRUE(tree) << s.root;
    EXPECT_NEAR(tree->size().width, s.size.width, 1e-3) << s.root;
    EXPECT_NEAR(tree->size().height, s.size.height, 1e-3) << s.root;
  }
  // The viewBox maps onto the canvas with preserveAspectRatio (default: centred, meet).
  const Tree fitted = parse_ok("<rect width='10' height='10'/>", "width='200' height='100' viewBox='0 0 10 10'");
  EXPECT_EQ(only_path(fitted).abs_transform, (Transform{10, 0, 0, 10, 50, 0}));
  const Tree stretched =
      parse_ok("<rect width='10' height='10'/>", "width='200' height='100' viewBox='0 0 10 10' preserveAspectRatio='none'");
  EXPECT_EQ(only_path(stretched).abs_transform, (Transform{20, 0, 0, 10, 0, 0}));
  const Tree sliced = parse_ok("<rect width='10' height='10'/>",
                               "width='200' height='100' viewBox='0 0 10 10' preserveAspectRatio='xMinYMax slice'");
  EXPECT_EQ(only_path(sliced).abs_transform, (Transform{20, 0, 0, 20, 0, -100}));
}

TEST(SvgStructure, UseSymbolAndNestedSvg) {
  const Tree tree = parse_ok(R"svg(
    <defs>
      <rect id="r" width="10" height="10"/>
      <symbol id="s" viewBox="0 0 10 10"><rect width="10" height="10" fill="inherit"/></symbol>
    </defs>
    <use href="#r" x="5" y="6" transform="scale(2)"/>
    <use xlink:href="#s" x="20" width="20" height="20" fill="blue"/>
    <svg x="50" y="50" width="20" height="20" viewBox="0 0 10 10" overflow="visible"><rect width="10" height="10"/></svg>
    <g display="none"><rect width="1" height="1"/></g>
    <switch><rect systemLanguage="fr" width="1" height="1"/><rect width="2" height="2"/><rect width="3" height="3"/></switch>)svg");
  const auto paths = paths_of(tree);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(paths[0]->abs_transform, (Transform{2, 0, 0, 2, 10, 12}));
  EXPECT_EQ(paths[1]->abs_transform, (Transform{2, 0, 0, 2, 20, 0}));
  EXPECT_EQ(std::get<Color>(paths[1]->fill->paint), (Color{0, 0, 255}));  // inherits from the use
  EXPECT_EQ(paths[2]->abs_transform, (Transform{2, 0, 0, 2, 50, 50}));
  EXPECT_EQ(paths[3]->bounding_box.width(), 2);
  // The symbol's viewport clips (overflow hidden): its content sits in a clipped group.
  const Group* clipped = nullptr;
  for (const Node& n : tree.root().children) {
    if (n.group() && n.group()->clip_path) clipped = n.group();
  }
  ASSERT_NE(clipped, nullptr);
  EXPECT_EQ(describe(clipped->clip_path->root.children[0].path()->data), "M20,0 L40,0 L40,20 L20,20 Z");
}

// Each level uses the previous one ten times: 10^levels rects if expanded fully.
std::string use_bomb(int levels) {
  std::string doc = "<defs><rect id='l0' width='1' height='1'/>";
  for (int level = 1; level <= levels; ++level) {
    doc += "<g id='l" + std::to_string(level) + "'>";
    for (int i = 0; i < 10; ++i) doc += "<use href='#l" + std::to_string(level - 1) + "'/>";
    doc += "</g>";
  }
  return doc + "</defs><use href='#l" + std::to_string(levels) + "'/>";
}

TEST(SvgStructure, UseCyclesAndBlowUpsStayBounded) {
  // Self references, mutual references and a use of its own ancestor draw what is valid.
  const Tree tree = parse_ok(R"svg(
    <use id="self" href="#self"/>
    <g id="a"><rect width="1" height="1"/><use href="#b"/></g>
    <g id="b"><use href="#a"/></g>
    <g id="up"><use href="#up"/></g>)svg");
  EXPECT_EQ(paths_of(tree).size(), 3u);  // a's rect, b's instance of a, and no more
  // 10^8 rects if expanded fully.
  const Tree big = parse_ok(use_bomb(8));
  EXPECT_LT(paths_of(big).size(), 300'000u);
  EXPECT_GT(paths_of(big).size(), 1000u);
}

TEST(SvgStructure, NestedImagesShareTheBudget) {
  // An SVG image holding a use bomb, instantiated a hundred times: parsed once, and bounded.
  const std::string inner = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>" + use_bomb(6) + "</svg>";
  std::string escaped;
  for (char c : inner) escaped += c == '<' ? "%3C" : c == '>' ? "%3E" : c == '#' ? "%23" : std::string(1, c);
  std::string doc = "<defs><image id='bomb' width='10' height='10' href=\"data:image/svg+xml," + escaped + "\"/></defs>";
  for (int i = 0; i < 100; ++i) doc += "<use href='#bomb'/>";
  const Tree tree = parse_ok(doc);
  // The nested bomb spends the document's budget: the instances after it are cut off.
  const auto& children = tree.root().children;
  ASSERT_GE(children.size(), 1u);
  EXPECT_LT(children.size(), 100u);
  const auto& first = std::get<std::shared_ptr<const Tree>>(children.front().image()->kind);
  EXPECT_LT(paths_of(*first).size(), 200'000u);
  // A small nested image is parsed once and shared by every instance.
  const std::string small = "<defs><image id='i' width='10' height='10' href=\"data:image/svg+xml,"
                            "%3Csvg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/%3E\"/></defs>"
                            "<use href='#i'/><use href='#i' x='5'/>";
  const Tree shared = parse_ok(small);
  ASSERT_EQ(shared.root().children.size(), 2u);
  EXPECT_EQ(std::get<std::shared_ptr<const Tree>>(shared.root().children[0].image()->kind),
            std::get<std::shared_ptr<const Tree>>(shared.root().children[1].image()->kind));
}

TEST(SvgGradients, HrefInheritanceUnitsAndFocalPoint) {
  const Tree tree = parse_ok(R"svg(
    <linearGradient id="base" x1="0" x2="0" y2="1" spreadMethod="reflect">
      <stop offset="0" stop-color="red"/><stop offset="150%" stop-color="blue" stop-opacity="0.5"/>
    </linearGradient>
    <linearGradient id="derived" href="#base" gradientTransform="translate(1 0)"/>
    <radialGradient id="radial" xlink:href="#base" gradientUnits="userSpaceOnUse" cx="50" cy="50" r="40" fx="40"/>
    <linearGradient id="loop1" href="#loop2"/><linearGradient id="loop2" href="#loop1"/>
    <linearGradient id="self" href="#self"><stop offset="0"/><stop offset="1"/></linearGradient>
    <rect x="10" y="20" width="100" height="50" fill="url(#derived)"/>
    <rect width="10" height="10" fill="url(#radial)"/>
    <rect width="10" height="10" fill="url(#loop1) green"/>
    <rect width="10" height="10" fill="url(#self)"/>
    <path d="M0 0 H10" stroke="url(#derived)" fill="none"/>)svg");
  const auto paths = paths_of(tree);
  ASSERT_EQ(paths.size(), 3u);  // the loop has no stops (no paint); a flat line has no bounding box
  const auto& linear = *std::get<std::shared_ptr<const LinearGradient>>(paths[0]->fill->paint);
  EXPECT_EQ(linear.spread_method, SpreadMethod::Reflect);
  EXPECT_EQ(linear.x2, 0);
  EXPECT_EQ(linear.y2, 1);
  ASSERT_EQ(linear.stops.size(), 2u);
  EXPECT_EQ(linear.stops[1].offset, 1);  // clamped
  EXPECT_EQ(linear.stops[1].opacity, 0.5f);
  // objectBoundingBox: the box maps unit space, after the gradient's own transform.
  EXPECT_EQ(linear.transform, (Transform{100, 0, 0, 50, 110, 20}));
  const auto& radial = *std::get<std::shared_ptr<const RadialGradient>>(paths[1]->fill->paint);
  EXPECT_EQ(radial.units, Units::UserSpaceOnUse);
  EXPECT_EQ(radial.stops.size(), 2u);  // stops from the linear gradient it references
  EXPECT_EQ(radial.cx, 50);
  EXPECT_EQ(radial.r, 40);
  EXPECT_EQ(radial.fx, 40);
  EXPECT_EQ(radial.fy, 50);  // defaults to cy
  EXPECT_TRUE(radial.transform.is_identity());
  EXPECT_EQ(paths[2]->fill->paint.index(), 1u);  // the self-referencing gradient uses its own stops
}

TEST(SvgGradients, DegenerateGradientsAreSolidOrNone) {
  const Tree tree = parse_ok(R"svg(
    <linearGradient id="one"><stop offset="0" stop-color="#102030" stop-opacity="0.5"/></linearGradient>
    <linearGradient id="flat" x1="0.5" x2="0.5"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="lime"/></linearGradient>
    <radialGradient id="dot" r="0"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></radialGradient>
    <pattern id="p" width="1" height="1"/>
    <rect width="10" height="10" fill="url(#one)" fill-opacity="0.5"/>
    <rect width="10" height="10" fill="url(#flat)"/>
    <rect width="10" height="10" fill="url(#dot)"/>
    <rect width="10" height="10" fill="url(#p)"/>)svg");
  const auto paths = paths_of(tree);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(std::get<Color>(paths[0]->fill->paint), (Color{0x10, 0x20, 0x30}));
  EXPECT_FLOAT_EQ(paths[0]->fill->opacity, 0.25f);
  EXPECT_EQ(std::get<Color>(paths[1]->fill->paint), (Color{0, 255, 0}));  // the last stop
  EXPECT_EQ(std::get<Color>(paths[2]->fill->paint), (Color{0, 0, 255}));
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const Pattern>>(paths[3]->fill->paint));
}

TEST(SvgGradients, StopsPaintedByManyShapesStayWithinTheBudget) {
  // A gradient of 10,000 stops painting 300 shapes: 3 million copies of a stop if each held its
  // own, beyond the million a document may make; the shapes after that paint nothing.
  std::string doc = "<linearGradient id='g'>";
  for (int i = 0; i < 10'000; ++i) doc += "<stop offset='" + std::to_string(i / 10'000.0) + "' stop-color='#0a0b0c'/>";
  doc += "</linearGradient>";
  for (int i = 0; i < 300; ++i) doc += "<rect width='10' height='10' fill='url(#g)'/>";
  const Tree tree = parse_ok(doc);
  const auto paths = paths_of(tree);
  ASSERT_EQ(paths.size(), 100u);
  const auto& first = *std::get<std::shared_ptr<const LinearGradient>>(paths.front()->fill->paint);
  EXPECT_EQ(first.stops.size(), 10'000u);
  EXPECT_EQ(first.stops[5000].color, (Color{10, 11, 12}));
}

TEST(SvgGroups, LayersClipPathsAndBoxes) {
  const Tree tree = parse_ok(R"svg(
    <clipPath id="user"><rect x="5" y="5" width="10" height="10" transform="translate(1 1)"/></clipPath>
    <clipPath id="box" clipPathUnits="objectBoundingBox"><rect width="0.5" height="0.5"/></clipPath>
    <clipPath id="empty"/>
    <g opacity="0.5" transform="translate(10 10)"><rect width="20" height="10" stroke="black" stroke-width="2" stroke-linejoin="round"/></g>
    <rect clip-path="url(#user)" transform="scale(2)" width="20" height="20"/>
    <rect clip-path="url(#box)" x="10" y="10" width="20" height="40"/>
    <rect clip-path="url(#empty)" width="20" height="40"/>
    <g mix-blend-mode="multiply"><rect width="1" height="1"/></g>
    <g><rect id="plain" width="1" height="1"/></g>)svg");
  const auto& children = tree.root().children;
  ASSERT_EQ(children.size(), 5u);
  const Group& faded = *children[0].group();
  EXPECT_EQ(faded.opacity, 0.5f);
  EXPECT_EQ(faded.layer_bounding_box, (Rect{-1, -1, 21, 11}));  // the stroke is included
  EXPECT_EQ(faded.abs_bounding_box, (Rect{9, 9, 31, 21}));
  const Group& user = *children[1].group();
  EXPECT_EQ(user.abs_transform, Transform::scale(2, 2));
  EXPECT_EQ(describe(user.clip_path->root.children[0].path()->data), "M6,6 L16,6 L16,16 L6,16 Z");
  const Group& box = *children[2].group();
  EXPECT_EQ(describe(box.clip_path->root.children[0].path()->data), "M10,10 L20,10 L20,30 L10,30 Z");
  EXPECT_EQ(children[3].group()->blend_mode, BlendMode::Multiply);
  ASSERT_TRUE(children[4].path());  // a plain group adds no layer
  EXPECT_EQ(tree.node_by_id("plain"), &children[4]);
}

TEST(SvgImages, DataUrlsArePlacedByAspectRatio) {
  const std::string png = "data:image/png;base64," + std::string(png_4x2);
  const Tree tree = parse_ok(
      "<image href='" + png + "' x='10' y='10' width='40' height='40'/>"
      "<image xlink:href='" + png + "' width='40' height='40' preserveAspectRatio='none'/>"
      "<image href='" + png + "' y='50'/>"
      "<image href='data:image/png;base64,iVBORw0KGgo=' width='10' height='10'/>"
      "<image href='data:text/plain,hello' width='10' height='10'/>"
      "<image href='http://example.com/a.png' width='10' height='10'/>"
      "<image href=\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='5' height='5'%3E"
      "%3Crect width='5' height='5'/%3E%3C/svg%3E\" x='60' width='10' height='10'/>");
  std::vector<const Image*> images;
  for (const Node& n : tree.root().children) {
    if (const Image* i = n.image()) images.push_back(i);
  }
  ASSERT_EQ(images.size(), 5u);
  EXPECT_EQ(images[0]->size, (Size{4, 2}));
  EXPECT_EQ(images[0]->abs_transform, (Transform{10, 0, 0, 10, 10, 20}));  // meet, centred
  EXPECT_EQ(std::get<RasterImage>(images[0]->kind).format, ImageFormat::Png);
  EXPECT_EQ(images[1]->abs_transform, (Transform{10, 0, 0, 20, 0, 0}));
  EXPECT_EQ(images[2]->abs_transform, (Transform{1, 0, 0, 1, 0, 50}));    // its own size
  // A PNG signature without a readable header keeps the element's box (it fails to decode later).
  EXPECT_EQ(images[3]->abs_bounding_box, (Rect{0, 0, 10, 10}));
  const auto& nested = std::get<std::shared_ptr<const Tree>>(images[4]->kind);
  EXPECT_EQ(nested->size(), (Size{5, 5}));
  EXPECT_EQ(images[4]->abs_transform, (Transform{2, 0, 0, 2, 60, 0}));
}

TEST(SvgErrors, BadInputIsRefusedOrDrawnAsFarAsValid) {
  const struct {
    std::string_view doc;
    Error error;
  } refused[] = {
      {"<svg xmlns='http://www.w3.org/2000/svg'><rect></svg>", Error::MalformedXml},
      {"", Error::MalformedXml},
      {"<html xmlns='http://www.w3.org/1999/xhtml'/>", Error::NotSvg},
      {"<svg xmlns='http://example.com/other'/>", Error::NotSvg},
      {"<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'/>", Error::InvalidSize},
      {"<svg xmlns='http://www.w3.org/2000/svg' width='-5'/>", Error::InvalidSize},
      {"<svg xmlns='http://www.w3.org/2000/svg'>\xff\xfe</svg>", Error::NotUtf8},
  };
  for (const auto& c : refused) {
    auto tree = Tree::from_str(c.doc, {});
    ASSERT_FALSE(tree) << c.doc;
    EXPECT_EQ(tree.error(), c.error) << c.doc;
    EXPECT_FALSE(error_text(tree.error()).empty());
  }
  // Unknown and foreign elements are skipped with their content.
  const Tree skipped = parse_ok("<blink><rect width='1' height='1'/></blink><x:y xmlns:x='urn:x'/>"
                                "<rect width='2' height='2'/>");
  EXPECT_EQ(paths_of(skipped).size(), 1u);
  // Drawing programs declare namespaces as DOCTYPE entities.
  auto entity = Tree::from_str(
      "<!DOCTYPE svg [<!ENTITY ns_svg 'http://www.w3.org/2000/svg'>]><svg xmlns='&ns_svg;' width='5' height='5'>"
      "<rect width='1' height='1'/></svg>",
      {});
  ASSERT_TRUE(entity);
  EXPECT_EQ(paths_of(*entity).size(), 1u);
}

TEST(SvgErrors, HugeInputsStayBounded) {
  // 10 MB of path data.
  std::string d = "M0 0";
  while (d.size() < 10'000'000) d += " L1 1 L2 0";
  const Tree long_path = parse_ok("<path d='" + d + "'/>");
  EXPECT_GT(only_path(long_path).data.segments().size(), 1'000'000u);
  // 10,000 nested groups: the levels beyond the limit are dropped.
  std::string deep;
  for (int i = 0; i < 10'000; ++i) deep += "<g opacity='0.99'>";
  deep += "<rect width='1' height='1'/>";
  for (int i = 0; i < 10'000; ++i) deep += "</g>";
  deep += "<rect width='2' height='2'/>";
  const Tree nested = parse_ok(deep);
  EXPECT_EQ(paths_of(nested).size(), 1u);
  // A dash list of 100,000 entries is kept as given.
  std::string dashes;
  for (int i = 0; i < 100'000; ++i) dashes += "1 ";
  const Tree dashed = parse_ok("<path d='M0 0 H10' stroke='red' stroke-dasharray='" + dashes + "'/>");
  EXPECT_EQ(only_path(dashed).stroke->dasharray->size(), 100'000u);
}

}  // namespace

namespace {

std::shared_ptr<const FontDatabase> system_fonts() {
  static const auto db = [] {
    auto fonts = std::make_shared<FontDatabase>();
    fonts->load_system_fonts();
    return std::shared_ptr<const FontDatabase>(fonts);
  }();
  return db;
}

std::vector<const Text*> texts_of(const Tree& tree) {
  std::vector<const Text*> out;
  for (const Node& n : tree.root().children) {
    if (const Text* t = n.text()) out.push_back(t);
  }
  return out;
}

TEST(SvgFonts, GenericFamiliesMapThroughFontconfig) {
  const auto db = system_fonts();
  ASSERT_FALSE(db->faces().empty());
  // "Times New Roman" is not installed: fontconfig's substitute (a metric-compatible serif) stands in.
  for (const std::string family : {"serif", "Times New Roman", "sans-serif", "monospace"}) {
    const std::string list[] = {family};
    const auto id = db->query(list, 400, FontStyle::Normal);
    ASSERT_TRUE(id) << family;
    EXPECT_TRUE(db->face_data(*id)) << family;
  }
  const std::string bold[] = {"sans-serif"};
  const auto bold_id = db->query(bold, 700, FontStyle::Normal);
  ASSERT_TRUE(bold_id);
  EXPECT_EQ(db->face(*bold_id)->weight, 700);
  // A copy keeps the faces and their ids.
  FontDatabase copy(*db);
  EXPECT_EQ(copy.faces().size(), db->faces().size());
  EXPECT_EQ(copy.query(bold, 700, FontStyle::Normal), bold_id);
}

TEST(SvgText, LayoutPositionsAnchorsAndOutlines) {
  Options options;
  options.fontdb = system_fonts();
  const Tree tree = parse_ok(R"svg(
    <text x="10" y="50" font-family="sans-serif" font-size="20">  Hello   <tspan fill="red" dy="5">world</tspan></text>
    <text x="100" y="20" text-anchor="middle" font-size="10">mid</text>
    <text x="100" y="20" text-anchor="end" font-size="10">mid</text>
    <text x="5 25 45" y="90" text-decoration="underline">abc</text>)svg",
                             "width='200' height='100'", options);
  const auto texts = texts_of(tree);
  ASSERT_EQ(texts.size(), 4u);
  const Text& hello = *texts[0];
  ASSERT_EQ(hello.spans.size(), 2u);
  // White space collapses: "Hello " then "world".
  EXPECT_EQ(hello.spans[0].glyphs.size(), 6u);
  EXPECT_EQ(hello.spans[1].glyphs.size(), 5u);
  EXPECT_FLOAT_EQ(hello.spans[0].font_size, 20);
  EXPECT_FLOAT_EQ(hello.spans[0].glyphs[0].transform.e, 10);
  EXPECT_FLOAT_EQ(hello.spans[0].glyphs[0].transform.f, 50);
  EXPECT_FLOAT_EQ(hello.spans[1].glyphs[0].transform.f, 55);  // dy moves the rest of the line
  EXPECT_GT(hello.spans[1].glyphs[0].transform.e, hello.spans[0].glyphs[5].transform.e);
  EXPECT_EQ(std::get<Color>(hello.spans[1].fill->paint), (Color{255, 0, 0}));
  // The outline group holds one path per span, in the text's own space, under its box.
  ASSERT_EQ(hello.flattened.children.size(), 2u);
  EXPECT_TRUE(hello.flattened.children[0].path()->abs_transform.is_identity());
  EXPECT_GT(hello.bounding_box.width(), 50);
  EXPECT_LT(hello.bounding_box.top, 50);
  EXPECT_GT(hello.bounding_box.bottom, 50);
  // middle puts the centre at x, end puts the end there.
  const float middle_start = texts[1]->spans[0].glyphs[0].transform.e;
  const float end_start = texts[2]->spans[0].glyphs[0].transform.e;
  EXPECT_NEAR(100 - middle_start, (100 - end_start) / 2, 0.01);
  // x lists place each character; the underline adds a path.
  const Text& abc = *texts[3];
  ASSERT_EQ(abc.spans.size(), 3u);  // each absolutely placed character starts a chunk
  EXPECT_FLOAT_EQ(abc.spans[2].glyphs[0].transform.e, 45);
  EXPECT_TRUE(abc.spans[0].underline);
  EXPECT_EQ(abc.flattened.children.size(), 6u);
  // Without a font database text draws nothing.
  EXPECT_TRUE(texts_of(parse_ok("<text y='10'>x</text>")).empty());
}

}  // namespace
