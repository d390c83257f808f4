// SVG render trees drawn through the scene interface: the calls the renderer makes (into a
// recording scene) and real pixels through the scene painter on a headless Mesa context, compared
// exactly with committed images.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "ambrel_quennor/window_renderer.h"
#include "ambrel_svg/render.h"
#include "quennor_render_test_support/golden.h"
#include "quennor_render_test_support/near_colour.h"
#include "recording_scene.h"
#include "svg_tree/tree.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

using ambrel::geom::Affine;
using ambrel::geom::PathEl;
using ambrel::geom::Point;
using ambrel_quennor::paint_scene::QuennorScenePainter;
using ambrel_quennor::window_renderer::QuennorWindowRenderer;
using ambrel_svg_test::Op;
using ambrel_svg_test::RecordingScene;
using tarnel_egl_test_support::HeadlessGl;
using tarnel_egl_test_support::Image;
using quennor_test::near;
using tarnel_egl_test_support::Rgba;

std::shared_ptr<const svg_tree::FontDatabase> system_fonts() {
  static const auto db = [] {
    auto fonts = std::make_shared<svg_tree::FontDatabase>();
    fonts->load_system_fonts();
    return std::shared_ptr<const svg_tree::FontDatabase>(fonts);
  }();
  return db;
}

svg_tree::Tree parse(const std::string& doc) {
  svg_tree::Options options;
  options.fontdb = system_fonts();
  auto tree = svg_tree::Tree::from_str(doc, options);
  EXPECT_TRUE(tree) << (tree ? "" : svg_tree::error_text(tree.error()));
  if (!tree) return svg_tree::Tree({1, 1}, {}, {}, nullptr);
  return std::move(*tree);
}

std::string svg(int w, int h, const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(w) + "' height='" + std::to_string(h) +
         "'>" + body + "</svg>";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Op> record(const std::string& doc, const Affine& transform = {}) {
  const svg_tree::Tree tree = parse(doc);
  RecordingScene scene;
  ambrel_svg::render_svg_tree_with(scene, tree, transform);
  return scene.ops;
}

// A PNG signature followed by garbage: recognised, but it does not decode.
constexpr std::string_view broken_png = "iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAYAAAB/qH1jAAAAE0lEQVR4nGP4zgarbage";
constexpr std::string_view png_4x2 =
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAYAAAB/qH1jAAAAE0lEQVR4nGP4z8DwHxkzoPH/AwAHKQ/xs/M1WgAAAABJRU5ErkJggg==";

TEST(SvgRenderCalls, LayersOnlyWhereOpacityOrClipAsks) {
  const auto ops = record(svg(100, 100,
                              "<g opacity='0.5' transform='translate(10 20)'><rect width='30' height='10'/></g>"
                              "<g><rect width='5' height='5'/></g>"
                              "<clipPath id='c'><rect x='1' y='2' width='3' height='4'/></clipPath>"
                              "<rect clip-path='url(#c)' width='50' height='50'/>"),
                          Affine::scale(2));
  ASSERT_EQ(ops.size(), 7u);
  // Opacity: one layer clipped to the transformed layer box, in scene coordinates.
  EXPECT_EQ(ops[0].kind, Op::Kind::PushLayer);
  EXPECT_FLOAT_EQ(ops[0].alpha, 0.5f);
  EXPECT_EQ(ops[0].transform, Affine{});
  EXPECT_EQ(ops[0].shape.bounding_box(), (ambrel::geom::Rect{20, 40, 80, 60}));
  EXPECT_EQ(ops[1].kind, Op::Kind::Fill);
  EXPECT_EQ(ops[2].kind, Op::Kind::PopLayer);
  EXPECT_EQ(ops[3].kind, Op::Kind::Fill);  // a plain group pushes nothing
  // A clip path: its first path under global x the group's transform.
  EXPECT_EQ(ops[4].kind, Op::Kind::PushLayer);
  EXPECT_EQ(ops[4].transform, Affine::scale(2));
  EXPECT_EQ(ops[4].shape.bounding_box(), (ambrel::geom::Rect{1, 2, 4, 6}));
  EXPECT_EQ(ops[6].kind, Op::Kind::PopLayer);
}

TEST(SvgRenderCalls, PaintOrderOutlinesAndBrushes) {
  const auto ops = record(svg(100, 100,
                              "<path d='M0 0 H10 V10 Z L10 10' fill='rgb(255,0,0)' fill-opacity='0.5' stroke='blue' "
                              "paint-order='stroke'/>"
                              "<rect width='10' height='10' fill='blue'/>"));
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].kind, Op::Kind::Stroke);  // stroke first
  EXPECT_EQ(ops[1].kind, Op::Kind::Fill);
  // A close followed by a line: close, a move back to the subpath start, then the line.
  const auto els = ops[1].shape.elements();
  ASSERT_EQ(els.size(), 6u);
  EXPECT_EQ(els[3].kind, PathEl::Kind::ClosePath);
  EXPECT_EQ(els[4], PathEl::move_to({0, 0}));
  EXPECT_EQ(els[5], PathEl::line_to({10, 10}));
  // fill-opacity 0.5 on pure red: alpha 128 / 255.
  const auto& red = std::get<ambrel::types::Color>(ops[1].paint);
  EXPECT_EQ(red, (ambrel::types::Color{1, 0, 0, 128 / 255.0f}));
  EXPECT_EQ(ops[0].stroke_style.width, 1);
}

TEST(SvgRenderCalls, GradientBrushes) {
  const auto ops = record(svg(100, 100, R"svg(
    <radialGradient id="r" gradientUnits="userSpaceOnUse" cx="50" cy="40" r="30" fx="45" fy="35">
      <stop offset="0" stop-color="white"/><stop offset="1" stop-color="black" stop-opacity="0.5"/>
    </radialGradient>
    <linearGradient id="l" spreadMethod="reflect"><stop offset="0.25" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient>
    <rect width="100" height="100" fill="url(#r)" fill-opacity="0.5"/>
    <rect x="10" y="10" width="20" height="40" fill="url(#l)"/>)svg"));
  ASSERT_EQ(ops.size(), 2u);
  const auto& radial = std::get<ambrel::types::Gradient>(ops[0].paint);
  const auto& position = std::get<ambrel::types::RadialGradientPosition>(radial.kind);
  // Radius 0 at the focal point, radius r around the centre (in user space, after the brush transform).
  const Affine& to_user = *ops[0].brush_transform;
  auto near = [](Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y) < 1e-6; };
  EXPECT_TRUE(near(to_user * position.start_center, Point{45, 35}));
  EXPECT_EQ(position.start_radius, 0);
  EXPECT_TRUE(near(to_user * position.end_center, Point{50, 40}));
  EXPECT_NEAR(position.end_radius * to_user.coeffs()[0], 30, 1e-4);
  ASSERT_EQ(radial.stops.size(), 2u);
  EXPECT_FLOAT_EQ(radial.stops[0].color.a, 128 / 255.0f);
  EXPECT_FLOAT_EQ(radial.stops[1].color.a, 64 / 255.0f);  // 0.25, rounded half up
  const auto& linear = std::get<ambrel::types::Gradient>(ops[1].paint);
  // Bounding-box units: the unit vector lands on the box.
  const auto& line = std::get<ambrel::types::LinearGradientPosition>(linear.kind);
  EXPECT_TRUE(near(*ops[1].brush_transform * line.start, Point{10, 10}));
  EXPECT_TRUE(near(*ops[1].brush_transform * line.end, Point{30, 10}));
  EXPECT_FLOAT_EQ(linear.stops[0].offset, 0.25f);
  // The spread method is passed on, and SVG's colours are mixed as they are given.
  EXPECT_EQ(radial.extend, ambrel::types::Extend::Pad);
  EXPECT_EQ(linear.extend, ambrel::types::Extend::Reflect);
  EXPECT_EQ(linear.interpolation_alpha_space, ambrel::types::InterpolationAlphaSpace::Unpremultiplied);
}

TEST(SvgRenderCalls, TextAsGlyphsOrOutlines) {
  const auto plain = record(svg(100, 40, "<text x='5' y='20' font-size='10' fill='#0000ff'>Hi</text>"), Affine::scale(2));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].kind, Op::Kind::Glyphs);
  EXPECT_FLOAT_EQ(plain[0].font_size, 20);
  ASSERT_EQ(plain[0].glyphs.size(), 2u);
  EXPECT_FLOAT_EQ(plain[0].glyphs[0].x, 10);  // positions mapped into the scene
  EXPECT_FLOAT_EQ(plain[0].glyphs[0].y, 40);
  // Underlined text, stroked text and text under a transform without a linear x part draw outlines.
  for (const std::string text : {"<text y='20' text-decoration='underline'>Hi</text>",
                                 "<text y='20' stroke='red'>Hi</text>",
                                 "<text y='20' transform='matrix(0 0 1 1 0 0)'>Hi</text>"}) {
    const auto ops = record(svg(100, 40, text));
    ASSERT_FALSE(ops.empty()) << text;
    for (const Op& op : ops) EXPECT_NE(op.kind, Op::Kind::Glyphs) << text;
  }
}

TEST(SvgRenderCalls, UndrawableNodesGetTheErrorBoxOverThem) {
  const std::string doc =
      svg(100, 100,
          "<image x='10' y='20' width='30' height='40' href='data:image/png;base64," + std::string(broken_png) + "'/>"
          "<pattern id='p' width='1' height='1'/><rect x='50' y='50' width='10' height='10' fill='url(#p)'/>");
  const Affine placed = Affine::translate({100, 0}) * Affine::scale(2);
  const auto ops = record(doc, placed);
  ASSERT_EQ(ops.size(), 2u);
  for (const Op& op : ops) {
    EXPECT_EQ(op.kind, Op::Kind::Fill);
    EXPECT_EQ(std::get<ambrel::types::Color>(op.paint), ambrel_svg::error_color);
    // Drawn under the tree's transform, so it covers the node where it is drawn.
    EXPECT_EQ(op.transform, placed);
  }
  // The image's box: its 4 x 2 pixels fitted into 30 x 40, centred.
  EXPECT_EQ(ops[0].shape.bounding_box(), (ambrel::geom::Rect{10, 32.5, 40, 47.5}));
  EXPECT_EQ(ops[1].shape.bounding_box(), (ambrel::geom::Rect{50, 50, 60, 60}));
}

TEST(SvgRenderCalls, ImagesKeepOneBlobAcrossFrames) {
  // Each frame draws the same pixels under the same blob id, so the scene uploads one texture.
  const svg_tree::Tree tree = parse(svg(10, 10, "<image width='4' height='2' href='data:image/png;base64," +
                                                    std::string(png_4x2) + "'/>"));
  RecordingScene first, second;
  ambrel_svg::render_svg_tree_with(first, tree, Affine{});
  ambrel_svg::render_svg_tree_with(second, tree, Affine{});
  ASSERT_EQ(first.ops.size(), 1u);
  ASSERT_EQ(second.ops.size(), 1u);
  const auto& a = std::get<ambrel::types::ImageBrush>(first.ops[0].paint);
  const auto& b = std::get<ambrel::types::ImageBrush>(second.ops[0].paint);
  EXPECT_EQ(a.image.width, 4u);
  EXPECT_EQ(a.image.data.id(), b.image.data.id());
  EXPECT_EQ(first.ops[0].shape.bounding_box(), (ambrel::geom::Rect{0, 0, 4, 2}));
}

TEST(SvgRenderCalls, NestedSvgImagesKeepTheirPlacementThroughGroups) {
  const std::string inner =
      "%3Csvg xmlns='http://www.w3.org/2000/svg' width='10' height='10'%3E%3Cg opacity='0.5'%3E"
      "%3Crect x='1' width='2' height='2'/%3E%3C/g%3E%3C/svg%3E";
  const auto ops = record(svg(100, 100, "<image x='20' y='30' width='20' height='20' href=\"data:image/svg+xml," + inner + "\"/>"));
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].kind, Op::Kind::PushLayer);
  EXPECT_EQ(ops[0].shape.bounding_box(), (ambrel::geom::Rect{22, 30, 26, 34}));
  EXPECT_EQ(ops[1].transform, (Affine({2, 0, 0, 2, 20, 30})));
}

// --- pixels ---

class SvgPixels : public testing::Test {
 protected:
  // A headless framebuffer of the size, for a window of the device pixel ratio.
  void start(std::uint32_t width, std::uint32_t height, float ratio = 1.0f) {
    unsetenv("KESTRIN_BRASTEL_DRAW_LOG");
    unsetenv("KESTRIN_QUENNA_FLUSH_LOG");
    auto headless = HeadlessGl::create(width, height);
    ASSERT_TRUE(headless.has_value()) << headless.error();
    gl = std::move(*headless);
    backend = std::make_unique<tarnel::graphics::gl::GlContext>([this] { return gl->drawable_size(); });
    window.emplace(QuennorWindowRenderer::new_active_shared(
        *backend, 1, 1, {[this] { return gl->drawable_size(); }, [ratio] { return ratio; }}));
    backend->begin_default_pass(
        tarnel::graphics::PassAction::clear(tarnel::graphics::Color{1, 1, 1, 1}, std::nullopt, 0));
    backend->end_render_pass();
  }

  // Draws each tree with its transform and reads the pixels back.
  Image draw(const std::vector<std::pair<const svg_tree::Tree*, Affine>>& trees) {
    window->render_with_ctx(*backend, [&](QuennorScenePainter& scene) {
      for (const auto& [tree, transform] : trees) ambrel_svg::render_svg_tree_with(scene, *tree, transform);
    });
    backend->commit_frame();
    return gl->read_pixels();
  }

  void expect_golden(const Image& image, const std::string& name) {
    const std::string problem = quennor_test::compare_with_golden(image, AMBREL_SVG_GOLDEN, name);
    EXPECT_TRUE(problem.empty()) << problem;
  }

  std::unique_ptr<HeadlessGl> gl;
  std::unique_ptr<tarnel::graphics::gl::GlContext> backend;
  std::optional<QuennorWindowRenderer> window;
};

Rgba rgba(int r, int g, int b, int a = 255) { return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)}; }

TEST_F(SvgPixels, ShapesArcsAndTransforms) {
  start(160, 100);
  const svg_tree::Tree tree = parse(svg(160, 100, R"svg(
    <rect x="5" y="5" width="30" height="20" fill="#3060c0"/>
    <rect x="40" y="5" width="30" height="20" rx="6" fill="#c03060" stroke="#202020" stroke-width="2"/>
    <circle cx="90" cy="15" r="10" fill="#30a060"/>
    <ellipse cx="125" cy="15" rx="20" ry="8" fill="none" stroke="#804000" stroke-width="3"/>
    <path d="M10 60 a15 15 0 1 1 30 0 a15 15 0 0 0 30 0" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round"/>
    <polygon points="90,40 110,80 70,80" fill="#f0a000" fill-rule="evenodd"/>
    <g transform="translate(130 60) rotate(30) scale(1.5 1)"><rect x="-10" y="-10" width="20" height="20" fill="#6040a0"/></g>
    <polyline points="5,95 25,85 45,95 65,85" fill="none" stroke="#0080ff" stroke-width="3" stroke-linejoin="round"/>)svg"));
  const Image image = draw({{&tree, Affine{}}});
  EXPECT_EQ(image.pixel(20, 15), rgba(0x30, 0x60, 0xc0));
  EXPECT_EQ(image.pixel(90, 15), rgba(0x30, 0xa0, 0x60));
  EXPECT_EQ(image.pixel(150, 5), rgba(255, 255, 255));
  expect_golden(image, "shapes");
}

TEST_F(SvgPixels, GradientsWithUnits) {
  start(160, 60);
  const svg_tree::Tree tree = parse(svg(160, 60, R"svg(
    <linearGradient id="box"><stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/></linearGradient>
    <linearGradient id="user" gradientUnits="userSpaceOnUse" x1="60" y1="0" x2="100" y2="0" href="#box"/>
    <radialGradient id="focal" fx="0.3" fy="0.3"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#008000"/></radialGradient>
    <linearGradient id="turned" gradientTransform="rotate(90 0.5 0.5)" href="#box"/>
    <rect x="5" y="5" width="50" height="50" fill="url(#box)"/>
    <rect x="60" y="5" width="40" height="20" fill="url(#user)"/>
    <rect x="60" y="30" width="40" height="25" fill="url(#turned)"/>
    <circle cx="130" cy="30" r="25" fill="url(#focal)"/>)svg"));
  const Image image = draw({{&tree, Affine{}}});
  // Left edge red, right edge blue for the bounding-box gradient.
  EXPECT_GT(image.pixel(6, 30)[0], 240);
  EXPECT_GT(image.pixel(54, 30)[2], 240);
  // The radial gradient is white inside and green at its rim.
  EXPECT_GT(image.pixel(128, 28)[0], image.pixel(130, 53)[0]);
  expect_golden(image, "gradients");
}

TEST_F(SvgPixels, ClipPathsAndViewports) {
  start(120, 50);
  const svg_tree::Tree tree = parse(svg(120, 50, R"svg(
    <clipPath id="half"><rect width="20" height="40"/></clipPath>
    <clipPath id="bbox" clipPathUnits="objectBoundingBox"><rect x="0.5" width="0.5" height="1"/></clipPath>
    <rect x="5" y="5" width="40" height="40" fill="#c00000" clip-path="url(#half)"/>
    <rect x="50" y="5" width="30" height="40" fill="#00a000" clip-path="url(#bbox)"/>
    <svg x="85" y="5" width="30" height="30" viewBox="0 0 10 10"><circle cx="10" cy="10" r="10" fill="#0000c0"/></svg>)svg"));
  const Image image = draw({{&tree, Affine{}}});
  EXPECT_EQ(image.pixel(10, 20), rgba(0xc0, 0, 0));
  EXPECT_EQ(image.pixel(30, 20), rgba(255, 255, 255));   // clipped away
  EXPECT_EQ(image.pixel(55, 20), rgba(255, 255, 255));   // left half clipped by the bounding-box clip
  EXPECT_EQ(image.pixel(75, 20), rgba(0, 0xa0, 0));
  EXPECT_EQ(image.pixel(112, 32), rgba(0, 0, 0xc0));
  EXPECT_EQ(image.pixel(112, 40), rgba(255, 255, 255));  // the nested viewport clips its content
  expect_golden(image, "clip_paths");
}

// Files of the reference set (tests/reference), drawn side by side at twice their size.
std::vector<svg_tree::Tree> reference_trees(std::initializer_list<const char*> names) {
  std::vector<svg_tree::Tree> trees;
  for (const char* name : names) {
    trees.push_back(parse(read_file(std::string(AMBREL_SVG_FIXTURES) + "/../reference/" + name + ".svg")));
  }
  return trees;
}

std::vector<std::pair<const svg_tree::Tree*, Affine>> side_by_side(const std::vector<svg_tree::Tree>& trees,
                                                                   double scale) {
  std::vector<std::pair<const svg_tree::Tree*, Affine>> placed;
  for (std::size_t i = 0; i < trees.size(); ++i) {
    placed.push_back({&trees[i], Affine::translate({double(i) * 64 * scale, 0}) * Affine::scale(scale)});
  }
  return placed;
}

TEST_F(SvgPixels, GradientStopsAtTheirOffsets) {
  start(256, 128);
  const auto trees = reference_trees({"gradient_stops", "radial_stops"});
  const Image image = draw(side_by_side(trees, 2));
  // Red, yellow, blue: yellow in the middle (x = 32 of 4..60).
  EXPECT_TRUE(near(image.pixel(64, 20), rgba(255, 255, 0), 8));
  EXPECT_TRUE(near(image.pixel(10, 20), rgba(255, 0, 0), 12));
  // A hard stop at 0.5 of 20..60: green above y = 40, orange below, nothing between.
  EXPECT_EQ(image.pixel(30, 78), rgba(0, 128, 0));
  EXPECT_EQ(image.pixel(30, 82), rgba(255, 128, 0));
  // Offsets made non-decreasing: navy up to 0.7 of the box, then cyan.
  EXPECT_EQ(image.pixel(90, 50), rgba(0, 0, 128));
  // A stop faded out: white (the background) at the right end.
  EXPECT_EQ(image.pixel(116, 100), rgba(255, 255, 255));
  // Radial rings: white centre, the orange band from 0.3 to 0.6, then blue at once.
  EXPECT_TRUE(near(image.pixel(128 + 48, 48), rgba(255, 255, 255), 16));
  EXPECT_EQ(image.pixel(128 + 48 + 22, 48), rgba(255, 192, 0));
  EXPECT_TRUE(near(image.pixel(128 + 48 + 27, 48), rgba(32, 64, 160), 12));
  expect_golden(image, "gradient_stops");
}

TEST_F(SvgPixels, SpreadMethodsReflectAndRepeat) {
  start(256, 128);
  const auto trees = reference_trees({"spread_linear", "spread_radial"});
  const Image image = draw(side_by_side(trees, 2));
  // Reflect from x 26.4 (red) to 37.6 (blue), every 11.2: red again at 48.8, blue at 15.2.
  EXPECT_TRUE(near(image.pixel(2 * 49, 20), rgba(255, 0, 0), 24));
  EXPECT_TRUE(near(image.pixel(2 * 15, 20), rgba(0, 0, 255), 24));
  // Pad below it: red left, blue right.
  EXPECT_EQ(image.pixel(2 * 10, 2 * 53), rgba(255, 0, 0));
  EXPECT_EQ(image.pixel(2 * 55, 2 * 53), rgba(0, 0, 255));
  // Radial reflect of radius 8 about (22, 22): red at 8 and 24 from the centre, white at 16.
  EXPECT_TRUE(near(image.pixel(128 + 2 * 22, 2 * 22), rgba(255, 255, 255), 24));
  EXPECT_TRUE(near(image.pixel(128 + 2 * 38, 2 * 22), rgba(255, 255, 255), 24));
  EXPECT_TRUE(near(image.pixel(128 + 2 * 30, 2 * 22), rgba(160, 0, 0), 24));
  expect_golden(image, "spread_methods");
}

TEST_F(SvgPixels, NestedGroupOpacitiesMultiply) {
  start(128, 64);
  const auto trees = reference_trees({"nested_opacity"});
  const Image image = draw(side_by_side(trees, 1));
  EXPECT_TRUE(near(image.pixel(16, 16), rgba(128, 128, 255), 1));  // 0.5
  EXPECT_TRUE(near(image.pixel(48, 16), rgba(191, 191, 255), 1));  // 0.5 × 0.5
  EXPECT_TRUE(near(image.pixel(48, 48), rgba(255, 223, 223), 1));  // 0.5 × 0.5 × 0.5
  EXPECT_TRUE(near(image.pixel(16, 48), rgba(191, 223, 191), 1));  // 0.5 group, 0.5 element
  expect_golden(image, "nested_opacity");
}

TEST_F(SvgPixels, ImagesAndTheErrorBox) {
  start(100, 50);
  const svg_tree::Tree tree = parse(svg(50, 25,
      "<image x='2' y='2' width='16' height='8' href='data:image/png;base64," + std::string(png_4x2) + "'/>"
      "<image x='25' y='2' width='20' height='20' href='data:image/png;base64," + std::string(broken_png) + "'/>"));
  // Drawn at twice its size, 0.5 from the corner, as a painter places an SVG image.
  const Image image = draw({{&tree, Affine::scale(2)}});
  EXPECT_EQ(image.pixel(10, 5), rgba(255, 0, 0));   // top row of the picture
  EXPECT_EQ(image.pixel(10, 19), rgba(0, 0, 255));  // bottom row
  // The broken image: half-transparent red over its box (50..90, 14..34 in device pixels).
  EXPECT_EQ(image.pixel(70, 24), rgba(255, 127, 127));
  EXPECT_EQ(image.pixel(95, 24), rgba(255, 255, 255));
  expect_golden(image, "images");
}

TEST_F(SvgPixels, Text) {
  start(200, 60);
  const svg_tree::Tree tree = parse(svg(200, 60, R"svg(
    <text x="5" y="22" font-family="DejaVu Sans" font-size="18" fill="#203080">Kestrin SVG</text>
    <text x="195" y="50" font-family="DejaVu Serif" font-size="16" text-anchor="end" fill="#802020">serif <tspan font-weight="bold">bold</tspan></text>
    <text x="5" y="50" font-family="DejaVu Sans" font-size="14" text-decoration="underline" fill="#206020">under</text>)svg"));
  const Image image = draw({{&tree, Affine{}}});
  expect_golden(image, "text");
}

TEST_F(SvgPixels, ChromeIconsAtOneAndTwoTimes) {
  const std::string names[] = {"star-outline", "star-filled", "arrow-left", "refresh-cw"};
  std::vector<svg_tree::Tree> icons;
  for (const std::string& name : names) icons.push_back(parse(read_file(std::string(AMBREL_SVG_FIXTURES) + "/icons/" + name + ".svg")));
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    start(4 * 24 * scale, 24 * scale);
    // Dark behind the light icons, as the chrome draws them.
    backend->begin_default_pass(
        tarnel::graphics::PassAction::clear(tarnel::graphics::Color{0.23f, 0.2f, 0.28f, 1}, std::nullopt, 0));
    backend->end_render_pass();
    std::vector<std::pair<const svg_tree::Tree*, Affine>> placed;
    for (std::size_t i = 0; i < icons.size(); ++i) {
      EXPECT_EQ(icons[i].size(), (svg_tree::Size{24, 24}));
      placed.push_back({&icons[i], Affine::translate({double(i * 24 * scale), 0}) * Affine::scale(scale)});
    }
    const Image image = draw(placed);
    expect_golden(image, "icons_" + std::to_string(scale) + "x");
  }
}

TEST_F(SvgPixels, DashedStrokes) {
  start(128, 96);
  const svg_tree::Tree tree = parse(svg(64, 48, R"svg(
    <g fill="none" stroke="#202020" stroke-width="2">
      <path d="M4 4H60" stroke-dasharray="8 4"/>
      <path d="M4 10H60" stroke-dasharray="8 4" stroke-dashoffset="-6"/>
      <path d="M4 16H60" stroke-dasharray="6 3 2"/>
      <path d="M4 22H60" stroke-dasharray="0 6" stroke-linecap="round" stroke-width="3"/>
      <path d="M4 28H60" stroke-dasharray="0 7" stroke-linecap="square" stroke-width="3"/>
      <path d="M4 34H60" stroke-dasharray="10%, 5%"/>
      <path d="M4 40H28" stroke-dasharray="4 -2"/>
      <path d="M36 40H60" stroke-dasharray="0.00001"/>
      <path d="M6 44H30V47H6Z" stroke-width="1" stroke-dasharray="5 3" stroke-dashoffset="2"/>
      <circle cx="46" cy="45.5" r="2" stroke-width="1" stroke-dasharray="2 1" stroke="#2050c0"/>
    </g>)svg"));
  const Image image = draw({{&tree, Affine::scale(2)}});
  // 8 on, 4 off from x = 4: a dash at 4..12, a gap at 12..16 (twice that in pixels).
  EXPECT_EQ(image.pixel(16, 8), rgba(0x20, 0x20, 0x20));
  EXPECT_EQ(image.pixel(28, 8), rgba(255, 255, 255));
  // Offset -6 starts 6 into the 12-long pattern: 2 of the first dash (4..6), a gap (6..10).
  EXPECT_EQ(image.pixel(10, 20), rgba(0x20, 0x20, 0x20));
  EXPECT_EQ(image.pixel(16, 20), rgba(255, 255, 255));
  // Dashes of no length are round and square dots, a gap between them.
  EXPECT_EQ(image.pixel(8, 44), rgba(0x20, 0x20, 0x20));
  EXPECT_EQ(image.pixel(14, 44), rgba(255, 255, 255));
  EXPECT_EQ(image.pixel(8, 56), rgba(0x20, 0x20, 0x20));
  // A negative length makes the list invalid (solid), as does a pattern too fine to cut.
  EXPECT_EQ(image.pixel(30, 80), rgba(0x20, 0x20, 0x20));
  EXPECT_EQ(image.pixel(100, 80), rgba(0x20, 0x20, 0x20));
  expect_golden(image, "dashes");
}

TEST_F(SvgPixels, StarsDrawnInOneStrokeAreNotFilledAsFans) {
  start(128, 64);
  const svg_tree::Tree tree = parse(svg(64, 32, R"svg(
    <polygon points="16,2 23.1,24.5 4.6,10.6 27.4,10.6 8.9,24.5" fill="#d04010"/>
    <polygon points="48,2 55.1,24.5 36.6,10.6 59.4,10.6 40.9,24.5" fill="#1040d0" fill-rule="evenodd"/>
    <polygon points="16,26 20,28 16,30 12,28" fill="#108040"/>)svg"));
  const Image image = draw({{&tree, Affine::scale(2)}});
  // Non-zero: the pentagon in the middle is filled; the notch between two points is not.
  EXPECT_EQ(image.pixel(32, 28), rgba(0xd0, 0x40, 0x10));
  EXPECT_EQ(image.pixel(32, 44), rgba(255, 255, 255));
  EXPECT_EQ(image.pixel(14, 36), rgba(255, 255, 255));
  EXPECT_EQ(image.pixel(20, 16), rgba(255, 255, 255));  // a fan from the top point would fill it
  // Even-odd: the pentagon is a hole, the points are filled.
  EXPECT_EQ(image.pixel(96, 28), rgba(255, 255, 255));
  EXPECT_EQ(image.pixel(96, 10), rgba(0x10, 0x40, 0xd0));
  // A convex diamond still fills.
  EXPECT_EQ(image.pixel(32, 56), rgba(0x10, 0x80, 0x40));
  expect_golden(image, "stars");
}

TEST_F(SvgPixels, SubPathsOfNoLengthDrawTheirCaps) {
  start(128, 64);
  const svg_tree::Tree tree = parse(svg(64, 32, R"svg(
    <g stroke="#202060" fill="none" stroke-width="6">
      <path d="M6 8h0" stroke-linecap="round"/>
      <path d="M18 8z" stroke-linecap="round"/>
      <path d="M30 8c0 0 0 0 0 0" stroke-linecap="square"/>
      <path d="M0 0h0" stroke-linecap="square" transform="translate(44 8) rotate(45)"/>
      <path d="M56 8h0" stroke-linecap="butt"/>
      <path d="M6 22h0 M18 22v0 M30 22l0 0" stroke-linecap="round" stroke-width="4"/>
      <path d="M44 22" stroke-linecap="round"/>
    </g>)svg"));
  const Image image = draw({{&tree, Affine::scale(2)}});
  const Rgba ink = rgba(0x20, 0x20, 0x60);
  for (const auto& [x, y] : {std::pair{12, 16}, {36, 16}, {60, 16}, {88, 16}, {12, 44}, {36, 44}, {60, 44}}) {
    EXPECT_EQ(image.pixel(std::uint32_t(x), std::uint32_t(y)), ink) << x << ", " << y;
  }
  // The round dot's corner is empty, the square's full; the turned square's corner at its own
  // axes is full, the axis-aligned corner empty. Butt caps and a lone move draw nothing.
  EXPECT_EQ(image.pixel(7, 11), rgba(255, 255, 255));
  EXPECT_EQ(image.pixel(55, 11), ink);
  EXPECT_EQ(image.pixel(82, 10), rgba(255, 255, 255));
  EXPECT_EQ(image.pixel(112, 16), rgba(255, 255, 255));
  EXPECT_EQ(image.pixel(88, 44), rgba(255, 255, 255));
  expect_golden(image, "zero_length_caps");
}

TEST_F(SvgPixels, HairlinesCoverADevicePixelAtRatioTwo) {
  // At device pixel ratio 2 a stroke of 0.25 CSS pixels is half a device pixel wide: drawn
  // aliased it must still cover a pixel across, at a quarter of its alpha (the square of its width,
  // as thin strokes fade).
  start(64, 40, 2);
  const svg_tree::Tree tree = parse(svg(32, 20, R"svg(
    <g fill="none" stroke="#000">
      <path d="M2 3.2H30" stroke-width="0.25"/>
      <path d="M2 6.5H30" stroke-width="0.25"/>
      <path d="M3.3 9V19" stroke-width="0.25"/>
      <path d="M6 9L30 19" stroke-width="0.25"/>
      <rect x="12.2" y="9.2" width="10" height="6" stroke-width="0.2" stroke="#2040c0"/>
    </g>)svg"));
  const Image image = draw({{&tree, Affine::scale(2)}});
  EXPECT_EQ(image.pixel(30, 6), rgba(191, 191, 191));
  EXPECT_EQ(image.pixel(6, 28), rgba(191, 191, 191));
  std::size_t inked_rows = 0;
  for (std::uint32_t y = 10; y < 16; ++y) inked_rows += image.pixel(40, y) != rgba(255, 255, 255);
  EXPECT_EQ(inked_rows, 1u);  // the hairline between two pixel rows covers one
  expect_golden(image, "hairlines_2x");
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t status_bytes(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
  }
  return 0;
}

// About `bytes` of path data as tracing programs export a drawing: closed outlines of relative
// cubic and line segments around random centres on a 1000 x 1000 canvas (a fixed seed).
std::string traced_outlines(std::size_t bytes) {
  std::uint32_t seed = 23;
  const auto next = [&seed](double lo, double hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * double(seed >> 8) / double(1u << 24);
  };
  const auto num = [](double v) { return std::to_string(std::lround(v * 100) / 100.0).substr(0, 6); };
  std::string d;
  d.reserve(bytes + 4096);
  while (d.size() < bytes) {
    const double cx = next(30, 970), cy = next(30, 970), r = next(4, 28);
    const int n = int(next(12, 60));
    double x = cx + r, y = cy;
    // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
    // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    d += "M" + num(x) + " " + num(y);
    for (int i = 1; i <= n; ++i) {
      const double a = 2 * M_PI * i / n, rr = i == n ? r : r * next(0.7, 1.15);
      const double dx = cx + rr * std::cos(a) - x, dy = cy + rr * std::sin(a) - y;
      if (next(0, 1) < 0.6) {
        d += "c" + num(dx * 0.3 + next(-2, 2)) + " " + num(dy * 0.3) + " " + num(dx * 0.7) + " " +
             num(dy * 0.7 + next(-2, 2)) + " " + num(dx) + " " + num(dy);
      } else {
        d += "l" + num(dx) + " " + num(dy);
      }
#pragma GCC diagnostic pop
      x += dx, y += dy;
    }
    d += "z\n";
  }
  return d;
}

// A file of one 5 MB path is parsed and drawn within 20 times its size plus the canvas, measured
// as the growth of the process's peak resident set once the GL context and the renderer exist.
TEST_F(SvgPixels, AFiveMegabytePathIsDrawnWithinTwentyTimesItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory and quarantine are not the program's";
#endif
  const std::string doc = svg(1000, 1000, "<path fill='#3a5a8c' fill-rule='evenodd' stroke='#101820' "
                                          "stroke-width='0.6' stroke-linejoin='round' d='" +
                                              traced_outlines(5'000'000) + "'/>");
  // Mesa's rasteriser threads bin the geometry into scenes of their own, one or two alive at a
  // time depending on how soon the threads drain them: 43 MB of growth here when they keep up,
  // over 120 MB on a loaded machine. Rastering on this thread counts what the drawing takes, the
  // same on every machine. The driver reads this when the context's display is first set up.
  setenv("LP_NUM_THREADS", "0", 1);
  start(1000, 1000);
  const svg_tree::Tree warm_up = parse(svg(10, 10, "<path d='M1 1c2 0 4 2 4 4z' stroke='#000' fill-rule='evenodd'/>"));
  (void)draw({{&warm_up, Affine()}});
  const std::size_t before = status_bytes("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak is counted afresh
  std::size_t inked = 0;
  {
    const svg_tree::Tree tree = parse(doc);
    const Image image = draw({{&tree, Affine()}});
    for (std::uint32_t y = 0; y < image.height; y += 10) {
      for (std::uint32_t x = 0; x < image.width; x += 10) inked += image.pixel(x, y) != rgba(255, 255, 255);
    }
  }
  const std::size_t peak = status_bytes("VmHWM");
  const std::size_t growth = peak - std::min(before, peak);
  const std::size_t canvas = 1000 * 1000 * 4;
  std::printf("5 MB path: peak grew by %.1f MB (limit %.1f MB)\n", double(growth) / 1e6,
              double(20 * doc.size() + canvas) / 1e6);
  EXPECT_LE(growth, 20 * doc.size() + canvas);
  EXPECT_GT(inked, 1000u) << "the outlines are drawn";
}

// A reference picture made by librsvg (see tests/reference/make_reference.py). Edges are
// antialiased there and not here, so a pixel of ours matches when it is within 8 levels on every
// channel of the reference pixel or of one of its 8 neighbours.
double matching_fraction(const Image& ours, const Image& reference) {
  const auto within = [](const Rgba& a, const Rgba& b) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(a[c]) - int(b[c])) > 8) return false;
    }
    return true;
  };
  std::size_t matching = 0;
  for (std::uint32_t y = 0; y < ours.height; ++y) {
    for (std::uint32_t x = 0; x < ours.width; ++x) {
      const Rgba a = ours.pixel(x, y);
      bool ok = false;
      for (int dy = -1; dy <= 1 && !ok; ++dy) {
        for (int dx = -1; dx <= 1 && !ok; ++dx) {
          const int nx = int(x) + dx;
          const int ny = int(y) + dy;
          if (nx < 0 || ny < 0 || nx >= int(ours.width) || ny >= int(ours.height)) continue;
          ok = within(a, reference.pixel(std::uint32_t(nx), std::uint32_t(ny)));
        }
      }
      matching += ok;
    }
  }
  return double(matching) / (double(ours.width) * ours.height);
}

// The share of pixels that must match, per reference file; every other file must match whole but
// for a few pixels. The files below keep blends that no aliased pixel has: librsvg's antialiased
// star points, curves and stretched edges, and a ring of a hard radial stop that falls between two
// texels of the ramp. Strokes thinner than a device pixel are drawn a pixel wide at the square of
// their width as alpha, where librsvg draws their coverage, so every pixel of a hairline differs in
// level; that they are drawn is checked exactly by HairlinesCoverADevicePixelAtRatioTwo.
double reference_budget(const std::string& name) {
  static const std::pair<std::string_view, double> budgets[] = {{"star_polygon", 0.99},  {"viewbox_none", 0.995},
                                                                {"radial_stops", 0.997}, {"curves", 0.999},
                                                                {"spread_linear", 0.999}, {"hairline_2x", 0.92}};
  for (const auto& [file, budget] : budgets) {
    if (file == name) return budget;
  }
  return 0.9995;
}

TEST_F(SvgPixels, MatchesReferencePicturesWithinBudget) {
  const std::filesystem::path folder = std::filesystem::path(AMBREL_SVG_FIXTURES) / "../reference";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".svg") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  EXPECT_GE(files.size(), 20u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const svg_tree::Tree tree = parse(read_file(file.string()));
    // "_2x" files are drawn at twice their size on a display of device pixel ratio 2.
    const double zoom = file.stem().string().ends_with("_2x") ? 2 : 1;
    start(std::uint32_t(tree.size().width * zoom), std::uint32_t(tree.size().height * zoom), float(zoom));
    const Image ours = draw({{&tree, Affine::scale(zoom)}});
    auto png = file;
    png.replace_extension(".png");
    const auto reference = quennor_test::read_png(png.string());
    ASSERT_TRUE(reference) << reference.error();
    const double fraction = matching_fraction(ours, *reference);
    const double budget = reference_budget(file.stem().string());
    std::printf("%-20s %.2f %% of pixels match (budget %.2f %%)\n", file.stem().c_str(), fraction * 100, budget * 100);
    EXPECT_GE(fraction, budget);
    // A failing picture is written beside the test binary for a look (never over the reference).
    if (fraction < budget && !std::getenv("KESTRIN_UPDATE_GOLDENS")) {
      (void)quennor_test::compare_with_golden(ours, folder.string(), file.stem().string());
    }
  }
}

}  // namespace
