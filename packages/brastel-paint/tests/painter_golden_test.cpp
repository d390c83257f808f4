// Golden images of painted pages: each decoration drawn through the whole pipeline (HTML, style,
// layout, paint, GL on EGL surfaceless) and compared pixel for pixel.

#include <gtest/gtest.h>

#include "brastel_paint_test_support/page.h"
#include "brastel_paint_test_support/render.h"
#include "quennor_render_test_support/golden.h"

namespace {

using namespace brastel_paint_test;

class PainterGolden : public testing::Test {
 protected:
  Image paint(const Page& page, Rgba clear = {255, 255, 255, 255}) {
    const auto& vp = page.doc().viewport;
    if (!target || width != vp.width || height != vp.height) {
      auto made = GlTarget::create(vp.width, vp.height);
      EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
      target = std::move(*made);
      width = vp.width;
      height = vp.height;
    }
    return target->paint(page.doc(), clear);
  }
  void expect_golden(const Page& page, const std::string& name, Rgba clear = {255, 255, 255, 255}) {
    const Image image = paint(page, clear);
    EXPECT_EQ(quennor_test::compare_with_golden(image, BRASTEL_PAINT_GOLDEN, name), "");
  }
  std::unique_ptr<GlTarget> target;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::string page(std::string_view style, std::string_view body) {
  return "<head><style>body{margin:0;font:14px 'DejaVu Sans'} " + std::string(style) + "</style></head><body>" +
         std::string(body) + "</body>";
}

TEST_F(PainterGolden, BackgroundColoursAndBorders) {
  Page p(page("div{display:inline-block;vertical-align:top;margin:6px;width:40px;height:30px}",
              "<div style='background:rgb(200,40,40)'></div>"
              "<div style='border:4px solid rgb(20,90,200);background:rgba(0,160,0,0.5)'></div>"
              "<div style='border-style:solid;border-width:1px 4px 8px 12px;border-color:red green blue orange'></div>"
              "<div style='border:6px solid rgb(20,90,200);border-radius:12px'></div>"
              "<div style='border:10px solid rgb(80,80,80);border-radius:8px 30px;border-top-color:rgb(230,120,0)'></div>"
              "<div style='border:5px solid rgb(0,120,120);border-radius:40px;background:rgb(250,220,120)'></div>"
              "<div style='border:3px dashed rgb(150,0,150);border-left:0;border-radius:10px'></div>"
              "<div style='border:8px solid rgb(120,0,0);border-radius:50%/20%;background-clip:padding-box;background:rgb(255,200,200)'></div>"),
         {300, 100});
  expect_golden(p, "background_colours_and_borders");
}

TEST_F(PainterGolden, OutlinesAndShadows) {
  Page p(page("div{display:inline-block;vertical-align:top;margin:16px;width:40px;height:30px}",
              "<div style='outline:3px solid rgb(200,0,0)'></div>"
              "<div style='outline:4px dotted rgb(0,0,200);border:2px solid black;border-radius:8px'></div>"
              "<div style='box-shadow:4px 4px 4px rgb(0,0,0)'></div>"
              "<div style='background:rgba(0,0,255,0.25);box-shadow:0 0 6px 3px rgb(255,0,0)'></div>"
              "<div style='border-radius:10px;background:rgba(0,0,0,0.1);box-shadow:5px 5px 0 rgb(0,150,0)'></div>"
              "<div style='background:rgb(255,255,200);box-shadow:inset 4px 4px 0 2px rgb(0,100,200)'></div>"),
         {460, 70});
  expect_golden(p, "outlines_and_shadows");
}

TEST_F(PainterGolden, TextWithDecorations) {
  Page p(page("p{margin:4px}",
              "<p style='color:rgb(40,40,160)'>Plain <u>underlined</u> <s>struck</s></p>"
              "<p style='text-decoration:underline line-through;text-decoration-color:red'>both lines</p>"
              "<p style='text-decoration:overline'>overline is not drawn</p>"),
         {240, 80});
  expect_golden(p, "text_with_decorations");
}

TEST_F(PainterGolden, TheOutlineLeavesTheBoxInsideItsRingAlone) {
  // The frame is black where the page paints nothing: inside the outline stays black.
  Page p("<head><style>html,body{background:transparent;margin:0}</style></head>"
         "<body><div style='margin:10px;width:30px;height:20px;outline:5px solid rgb(255,0,0)'></div></body>",
         {60, 50});
  const Image image = paint(p, {0, 0, 0, 255});
  EXPECT_EQ(image.pixel(25, 20), (Rgba{0, 0, 0, 255}));  // inside the box
  EXPECT_EQ(image.pixel(7, 20), (Rgba{255, 0, 0, 255}));  // on the ring
  EXPECT_EQ(image.pixel(2, 20), (Rgba{0, 0, 0, 255}));   // outside it
}

TEST_F(PainterGolden, ShadowsStayOutOfTheBoxAndInsetShadowsKeepTheirHole) {
  Page p("<head><style>html,body{background:transparent;margin:0}</style></head>"
         "<body><div style='margin:20px;width:40px;height:30px;border-radius:8px;box-shadow:0 0 0 6px rgb(255,0,0)'></div>"
         "<div style='margin:20px;width:40px;height:30px;box-shadow:inset 0 0 0 6px rgb(0,255,0)'></div></body>",
         {80, 140});
  const Image image = paint(p, {0, 0, 0, 255});
  EXPECT_EQ(image.pixel(40, 35), (Rgba{0, 0, 0, 255}));    // inside the first box: no shadow
  EXPECT_EQ(image.pixel(22, 22), (Rgba{0, 0, 0, 255}));    // inside its rounded corner
  EXPECT_EQ(image.pixel(16, 35), (Rgba{255, 0, 0, 255}));  // the spread ring
  EXPECT_EQ(image.pixel(22, 73), (Rgba{0, 255, 0, 255}));  // the inset band
  EXPECT_EQ(image.pixel(40, 85), (Rgba{0, 0, 0, 255}));    // the inset shadow's hole
}

}  // namespace
