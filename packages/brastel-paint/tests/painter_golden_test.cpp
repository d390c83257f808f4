// Golden images of painted pages: each decoration drawn through the whole pipeline (HTML, style,
// layout, paint, GL on EGL surfaceless) and compared pixel for pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "brastel_paint_test_support/page.h"
#include "brastel_paint_test_support/render.h"
#include "brastel_paint/svg.h"
#include "quennor_render_test_support/golden.h"
#include "svg_tree/tree.h"

namespace {

using namespace brastel_paint_test;

// GoogleTest builds a new fixture for each test, so the GL target below is reused between the
// paints of one test and not between tests.
class PainterGolden : public testing::Test {
 protected:
  // Paints into a target of the viewport's size in device pixels. The target is made at the first
  // call and again when a page of another size comes, since its size is fixed at creation. `clear`
  // is the colour under the page: a test that must tell "nothing painted" from "painted white"
  // passes opaque black and a page with a transparent background.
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
  // The comparison gives back a text that is empty on a match, so a mismatch shows its own
  // explanation in the EXPECT_EQ output. `name` picks the stored image and must differ between
  // goldens.
  void expect_golden(const Page& page, const std::string& name, Rgba clear = {255, 255, 255, 255}) {
    const Image image = paint(page, clear);
    EXPECT_EQ(quennor_test::compare_with_golden(image, BRASTEL_PAINT_GOLDEN, name), "");
  }
  // Null until the first paint. `width` and `height` describe this target and change together with
  // it; if they went out of step, a page could be painted into a target of the wrong size.
  std::unique_ptr<GlTarget> target;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Text and form controls (whose user-agent font is sans-serif) in DejaVu Sans, whatever the
// machine's sans-serif is.
std::string page(std::string_view style, std::string_view body) {
  // The caller's rules come last in the sheet, so at equal specificity they win over the margin
  // and fonts set here. The body goes in unescaped.
  return "<head><style>body{margin:0;font:14px 'DejaVu Sans'} input,textarea,select,button{font-family:'DejaVu Sans'} " +
         std::string(style) + "</style></head><body>" + std::string(body) + "</body>";
}

TEST_F(PainterGolden, BackgroundColoursAndBorders) {
  // The divs follow one another without white space, because a space between inline blocks would
  // add a gap whose width depends on the font. Borders add to the 40 x 30 px content size, so the
  // boxes differ in outer size.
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
  // Outlines and shadows take no room in layout, so the 16 px margin has to keep neighbours apart:
  // the widest reach here is the 6 px blur plus 3 px spread. The six boxes add up to 5 x 72 + 76 =
  // 436 px and the tallest is 66 px with its margins, so they fit on one row of the 460 x 70 page.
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
  // The last paragraph fixes the absence of a line in the golden, so drawing overlines would
  // change this image as well as the stroke count checked in painter_rules_test.cpp.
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
  // The div covers x 10 to 40 and y 10 to 30, and its outline the 5 px around that, so the ring's
  // left side is x 5 to 10. The three samples below share row 20, halfway down the box, and cross
  // that side from within to without.
  const Image image = paint(p, {0, 0, 0, 255});
  EXPECT_EQ(image.pixel(25, 20), (Rgba{0, 0, 0, 255}));  // inside the box
  EXPECT_EQ(image.pixel(7, 20), (Rgba{255, 0, 0, 255}));  // on the ring
  EXPECT_EQ(image.pixel(2, 20), (Rgba{0, 0, 0, 255}));   // outside it
}

TEST_F(PainterGolden, ShadowsStayOutOfTheBoxAndInsetShadowsKeepTheirHole) {
  // The vertical margins of the two divs collapse to 20 px, so the first box covers y 20 to 50 and
  // the second y 70 to 100, both with x 20 to 60. With no blur and a 6 px spread, the shadows have
  // hard edges that single pixels can test.
  Page p("<head><style>html,body{background:transparent;margin:0}</style></head>"
         "<body><div style='margin:20px;width:40px;height:30px;border-radius:8px;box-shadow:0 0 0 6px rgb(255,0,0)'></div>"
         "<div style='margin:20px;width:40px;height:30px;box-shadow:inset 0 0 0 6px rgb(0,255,0)'></div></body>",
         {80, 140});
  const Image image = paint(p, {0, 0, 0, 255});
  EXPECT_EQ(image.pixel(40, 35), (Rgba{0, 0, 0, 255}));    // inside the first box: no shadow
  // The corner's circle has its centre at (28, 28) and a radius of 8. This pixel's centre (22.5,
  // 22.5) lies about 7.8 from it, just within the curve, so a shadow cut out with square or
  // slightly wrong corners would show here.
  EXPECT_EQ(image.pixel(22, 22), (Rgba{0, 0, 0, 255}));    // inside its rounded corner
  // The spread widens the shadow to x 14 to 66, which leaves x 14 to 20 visible left of the box.
  EXPECT_EQ(image.pixel(16, 35), (Rgba{255, 0, 0, 255}));  // the spread ring
  // The inset band runs 6 px inwards from the box's edges, here x 20 to 26 and y 70 to 76.
  EXPECT_EQ(image.pixel(22, 73), (Rgba{0, 255, 0, 255}));  // the inset band
  EXPECT_EQ(image.pixel(40, 85), (Rgba{0, 0, 0, 255}));    // the inset shadow's hole
}

// Every element of the class `cls`, in document order, given the quadrant image.
std::vector<brastel_traits::NodeId> with_class(Page& p, std::string_view cls) {
  // The attribute name is made into an atom once and kept for later calls.
  static const kestrin_common::Atom class_attr("class");
  std::vector<brastel_traits::NodeId> ids;
  p.doc().visit_preorder(brastel_traits::NodeId{0}, [&](const brastel_dom::node::Node& n) {
    if (n.attr(class_attr) == cls) ids.push_back(n.id);
    return true;
  });
  return ids;
}

// The shadow of a 260 x 30 box, 5 px down with an 18 px blur: a Gaussian of deviation 9 px, so at a
// point outside the box the shadow's alpha is 0.5 times the share of that Gaussian over the moved box.
TEST_F(PainterGolden, BoxShadowBlurFallsOffAsAGaussianOfHalfTheBlurRadius) {
  Page p("<head><style>html,body{background:rgb(255,255,255);margin:0}</style></head><body>"
         "<div style='margin:10px 20px;width:260px;height:30px;box-shadow:0 5px 18px rgba(0,0,0,0.5)'></div></body>",
         {300, 100});
  const Image image = paint(p);
  // Half of the 18 px blur radius, the relation that CSS sets between a blur radius and its
  // Gaussian.
  const double sigma = 9;
  // The part of a Gaussian centred on `at` that falls between `from` and `to`, as a difference of
  // two values of the normal distribution function. A blurred rectangle separates into x and y, so
  // the product of two shares gives the shadow's coverage at a point.
  const auto share = [&](double from, double to, double at) {
    const auto phi = [](double v) { return 0.5 * std::erfc(-v / std::sqrt(2.0)); };
    return phi((to - at) / sigma) - phi((from - at) / sigma);
  };
  // Pixels below the box's middle, and beside its lower left corner.
  for (const auto& [x, y] : {std::pair{150, 41}, {150, 47}, {150, 53}, {150, 59}, {150, 65}, {10, 44}, {4, 52}}) {
    // The half added to x and y takes the pixel's centre. For (150, 41) the x share is 1 and the y
    // share phi(0.39) - phi(-2.94), about 0.65, so alpha is about 0.325 and the expected level 255
    // x 0.675, rounded to 172. The tolerance of 3 levels is far smaller than the fall from one
    // sample to the next.
    const double alpha = 0.5 * share(20, 280, x + 0.5) * share(15, 45, y + 0.5);
    const int expected = static_cast<int>(std::lround(255 * (1 - alpha)));
    EXPECT_NEAR(image.pixel(x, y)[0], expected, 3) << x << ", " << y;
  }
}

// A pattern of 4 px tiles over a 200 x 200 box: 2,500 tiles, drawn as one repeating image.
TEST_F(PainterGolden, ARepeatingBackgroundOfManySmallTilesCoversItsBox) {
  Page p(page("div{width:200px;height:200px;background-image:url(q.png)}", "<div class=b></div>"), {200, 200});
  // The style's url gives the div a background layer, and the pixels for layer 0 are set here
  // directly. At 4 x 4 px each quadrant of the tile is 2 px wide and high.
  for (const auto id : with_class(p, "b")) set_background_image(p, id, 0, quadrant_image(4, 4));
  const Image image = paint(p);
  const Rgba quadrants[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 0, 255}}};
  // Steps of 13 and 11 share no factor with the tile size 4, so the samples fall on each position
  // within a tile and not on one repeated column. At (11, 13) the remainders are 3 and 1, which
  // selects quadrants[0][1], green. A tile drawn at a fractional size would drift out of step
  // across the box.
  for (int y = 0; y < 200; y += 13) {
    for (int x = 0; x < 200; x += 11) {
      ASSERT_EQ(image.pixel(x, y), quadrants[(y % 4) / 2][(x % 4) / 2]) << x << ", " << y;
    }
  }
}

TEST_F(PainterGolden, RadialGradientCentresInPxAreCssPixelsAtScaleTwo) {
  // The viewport is given in device pixels, so 200 x 200 at scale 2 holds the 100 CSS px box
  // exactly. The centre then lies at device (20, 60) and the radius is 10.
  Page p(page("div{width:100px;height:100px;background:radial-gradient(circle 5px at 10px 30px, rgb(255,0,0), rgb(0,0,255))}",
              "<div></div>"),
         {200, 200, 2.0f});
  const Image image = paint(p);
  // The pixel's centre is about 0.7 px from the gradient's centre, roughly 7% of the way to blue,
  // hence bounds and not exact colours.
  EXPECT_GT(image.pixel(20, 60)[0], 200) << "the centre, 10 and 30 CSS px in";
  EXPECT_LT(image.pixel(20, 60)[2], 60);
  // This point is about 32 px from the centre, so it has the last stop's colour. If the position
  // were taken as device pixels, it would be the red centre instead.
  EXPECT_EQ(image.pixel(10, 30), (Rgba{0, 0, 255, 255})) << "10 and 30 device px in lie beyond the radius";
}

// Hinted glyphs on a baseline on the pixel grid: the top of a small bold E fills a whole pixel row,
// and the E is drawn alike wherever its line lies between two rows.
TEST_F(PainterGolden, SmallBoldTextKeepsItsCapTopOnAWholePixelRowWhereverItsLineLies) {
  for (const float scale : {1.0f, 2.0f}) {
    // The profile for top 0px becomes the reference for the other three offsets. It starts afresh
    // at each scale because the number of rows differs: 9 at scale 1 and 18 at scale 2.
    std::vector<int> first_profile;
    for (const char* top : {"0px", "0.3px", "0.5px", "0.8px"}) {
      Page p("<head><style>html,body{background:rgb(255,255,255);margin:0}"
             "div{position:relative;left:6px;top:" + std::string(top) +
                 ";font:bold 10px 'Liberation Sans';color:rgb(0,0,0)}</style></head><body><div>E</div></body>",
             {static_cast<std::uint32_t>(30 * scale), static_cast<std::uint32_t>(20 * scale), scale});
      const Image image = paint(p);
      // Starts at the image's width as "no ink found"; the assertion after the search relies on
      // that value to tell a blank image from a drawn letter.
      std::uint32_t left = image.width;
      for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
          // The page is black on white, so the red channel alone measures ink. The threshold at
          // half intensity skips the faint fringe left of the stem.
          if (image.pixel(x, y)[0] < 128) left = std::min(left, x);
        }
      }
      ASSERT_LT(left, image.width) << "the E is drawn";
      // A column through the E's three bars, from its first inked row down.
      const std::uint32_t x = left + std::uint32_t(3 * scale);
      std::uint32_t first = 0;
      while (first < image.height && image.pixel(x, first)[0] >= 250) ++first;
      ASSERT_LT(first, image.height);
      EXPECT_LE(image.pixel(x, first)[0], 16) << "the cap top is one whole row, scale " << scale << ", top " << top;
      std::vector<int> profile;  // the E's rows (its cap height is 7.2 px at 10 px) and one more
      // Rows are counted from the first inked one, so the whole-pixel position of the letter does
      // not enter the comparison, just its shape. The image's height caps the range so that no row
      // outside it is read.
      for (std::uint32_t y = first; y < std::min(image.height, first + std::uint32_t(9 * scale)); ++y) {
        profile.push_back(image.pixel(x, y)[0]);
      }
      if (first_profile.empty()) first_profile = profile;
      EXPECT_EQ(profile, first_profile) << "scale " << scale << ", top " << top;
    }
  }
}

// Text inside a box that layout put between pixels is drawn where layout put it, to the quarter
// pixel, as browsers draw it, while the box snaps to whole pixels: a line a quarter, half or three
// quarters of a CSS px further right has its ink that much further right, at any scale.
TEST_F(PainterGolden, TextInABoxBetweenPixelsIsDrawnWhereLayoutPutIt) {
  for (const float scale : {1.0f, 2.0f}) {
    for (const double shift : {0.25, 0.5, 0.75}) {
      // Both lines hold the same word at the same font and height and differ in their left margin
      // alone. The first, at a whole 10 px, is the reference for the second, and the 20 px line
      // height lets the image be cut into two bands.
      Page p("<head><style>html,body{background:rgb(255,255,255);margin:0}"
             "div{height:20px;font:bold 13px/20px 'Liberation Sans';color:rgb(0,0,0)}</style></head><body>"
             "<div style='margin-left:10px'>Hill</div><div style='margin-left:" + std::to_string(10 + shift) +
                 "px'>Hill</div></body>",
             {static_cast<std::uint32_t>(60 * scale), static_cast<std::uint32_t>(40 * scale), scale});
      const Image image = paint(p);
      // The mean x of the ink of each line, device px.
      const auto ink_x = [&](std::uint32_t line) {
        double moment = 0, ink = 0;
        for (std::uint32_t y = std::uint32_t(20 * scale) * line; y < std::uint32_t(20 * scale) * (line + 1); ++y) {
          for (std::uint32_t x = 0; x < image.width; ++x) {
            const double v = 255 - image.pixel(x, y)[0];
            moment += v * x, ink += v;
          }
        }
        return ink > 0 ? moment / ink : 0.0;
      };
      // The shift is in CSS px and the measurement in device px, hence the factor. At scale 1 a
      // shift of 0.25 must measure 0.15 to 0.35, so text snapped to whole pixels, at 0 or 1,
      // fails.
      EXPECT_NEAR(ink_x(1) - ink_x(0), shift * scale, 0.1) << "scale " << scale << ", shift " << shift;
    }
  }
}

TEST_F(PainterGolden, ImagesWithEveryObjectFit) {
  // With a 20 x 10 image in a 40 x 40 box, fill gives 40 x 40, contain 40 x 20, cover 80 x 40 cut
  // to the box, and none 20 x 10. Scale-down equals none here because the image is smaller than
  // the box. The last one moves the contained image to the bottom edge.
  Page p(page("img{width:40px;height:40px;margin:4px;border:2px solid rgb(0,0,0);background:rgb(220,220,220)}",
              "<img class=q style='object-fit:fill'><img class=q style='object-fit:contain'>"
              "<img class=q style='object-fit:cover'><img class=q style='object-fit:none'>"
              "<img class=q style='object-fit:scale-down'><img class=q style='object-fit:contain;object-position:0 100%'>"),
         {320, 60});
  for (const auto id : with_class(p, "q")) set_image(p, id, quadrant_image(20, 10));
  // The images arrive after the page was built, and the fixture's paint does not resolve a page
  // itself, so this brings the document up to date first.
  p.resolve();
  expect_golden(p, "images_object_fit");
}

TEST_F(PainterGolden, RasterBackgroundsWithEveryRepeatSizeAndPosition) {
  // The 50 x 36 px padding box does not divide evenly by the tile sizes, which makes the repeat
  // modes differ: across, three 16 px tiles leave 2 px, which `space` shares as two 1 px gaps and
  // `round` absorbs by widening the tiles to 16.67 px. `cover` scales the 20 x 10 image to 72 x 36
  // and `contain` to 50 x 25.
  Page p(page("div{display:inline-block;vertical-align:top;margin:4px;width:50px;height:36px;border:3px dashed rgb(0,0,0);"
              "background-image:url(q.png);background-color:rgb(230,230,230)}",
              "<div class=b style='background-size:16px 8px'></div>"
              "<div class=b style='background-size:16px 8px;background-repeat:no-repeat;background-position:center'></div>"
              "<div class=b style='background-size:16px 8px;background-repeat:space'></div>"
              "<div class=b style='background-size:16px 8px;background-repeat:round'></div>"
              "<div class=b style='background-size:cover;background-repeat:no-repeat'></div>"
              "<div class=b style='background-size:contain;background-repeat:no-repeat;background-position:right bottom'></div>"
              "<div class=b style='background-size:12px;background-position:-5px -3px;background-origin:border-box'></div>"
              "<div class=b style='background-size:10px 5px;background-repeat:repeat-x;background-clip:content-box;padding:6px;background-origin:content-box'></div>"),
         {300, 100});
  // No resolve follows, unlike with the img elements: a background image has no effect on layout.
  for (const auto id : with_class(p, "b")) set_background_image(p, id, 0, quadrant_image(20, 10));
  expect_golden(p, "raster_backgrounds");
}

TEST_F(PainterGolden, GradientsOfEachKind) {
  // Two boxes repeat the same kind of 10 px gradient tile, one square and one with rounded
  // corners, because the painter draws the rounded one as a single fill over the box.
  Page p(page("div{display:inline-block;vertical-align:top;margin:4px;width:50px;height:36px}",
              "<div style='background:linear-gradient(red, blue)'></div>"
              "<div style='background:linear-gradient(45deg, yellow, green)'></div>"
              "<div style='background:linear-gradient(to bottom right, white, black)'></div>"
              "<div style='background:radial-gradient(circle, red, blue)'></div>"
              "<div style='background:radial-gradient(closest-side, white, rgb(0,100,0))'></div>"
              "<div style='background:conic-gradient(red, blue)'></div>"
              "<div style='background:repeating-linear-gradient(90deg, red 0 10%, blue 10% 20%)'></div>"
              "<div style='background:linear-gradient(red, blue) 0 0/10px 10px'></div>"
              "<div style='border-radius:12px;background:linear-gradient(to right, orange, purple) 0 0/10px 10px'></div>"
              "<div style='background:repeating-radial-gradient(circle, red 0 5px, white 5px 10px)'></div>"),
         {300, 100});
  expect_golden(p, "gradients");
}

TEST_F(PainterGolden, OpacityClipsAndScrolledContent) {
  // The red child of #o is 10 px taller than its parent, so the group's opacity must also reach
  // content outside the parent's box, and the red must hide the blue where they overlap. The three
  // bars in #c and #s need more room than their boxes give, so clipping shows on the right and
  // below.
  Page p(page("#o{opacity:0.5;background:rgb(0,0,255);width:60px;height:20px}"
              "#c{overflow:hidden;width:60px;height:30px;background:rgb(230,230,230)}"
              "#s{overflow:scroll;width:80px;height:40px;background:rgb(250,240,200)}"
              ".big{width:100px;height:15px;background:rgb(200,0,0);margin-bottom:2px}",
              "<div id=o><div style='width:30px;height:30px;background:rgb(255,0,0)'></div></div>"
              "<div id=c><div class=big></div><div class=big></div><div class=big></div></div>"
              "<div id=s>scrolled text<div class=big></div><div class=big></div><div class=big></div></div>"),
         {160, 140});
  // Set straight on the laid-out node in place of a scroll event, and painted without another
  // resolve. The content moves 10 px left and 8 px up while the box stays.
  p.doc().node(p.id("s")).ensure_layout_data().scroll_offset = {10, 8};
  expect_golden(p, "opacity_clips_scroll");
}

// CSS Color 4 (section 12.1): opacity composites an element's rendering as a group at that opacity,
// so the opacities of nested elements multiply.
TEST_F(PainterGolden, NestedOpacitiesMultiply) {
  // `div div` leaves the outermost div alone. The third child is a wrapper reset to no margin and
  // automatic size, so that it adds a level of opacity without moving the box in it: the squares
  // start at x 4, 42 and 80.
  Page p(page("div div{display:inline-block;vertical-align:top;width:30px;height:30px;margin:4px}",
              "<div style='opacity:0.5'>"
              "<div style='background:rgb(0,0,255)'></div>"
              "<div style='opacity:0.5;background:rgb(0,0,255)'></div>"
              "<div style='opacity:0.5;width:auto;height:auto;margin:0'>"
              "<div style='opacity:0.5;background:rgb(255,0,0)'></div></div>"
              "</div>"),
         {120, 40});
  const Image image = paint(p);
  // Over white, the channels a square lacks become 255 x (1 - alpha): 127.5, 191.25 and 223.1 for
  // alpha 0.5, 0.25 and 0.125, seen here as 127, 191 and 223.
  EXPECT_EQ(image.pixel(18, 18), (Rgba{127, 127, 255, 255}));  // 0.5
  EXPECT_EQ(image.pixel(56, 18), (Rgba{191, 191, 255, 255}));  // 0.5 × 0.5
  EXPECT_EQ(image.pixel(94, 18), (Rgba{255, 223, 223, 255}));  // 0.5 × 0.5 × 0.5
  expect_golden(p, "nested_opacity");
}

TEST_F(PainterGolden, ListMarkersInsideAndOutside) {
  // Outside markers hang to the left of the item's content. With the padding at 0, the 30 px left
  // margin is what keeps them on the page.
  Page p(page("ul,ol{margin:2px 0 2px 30px;padding:0}",
              "<ul><li>disc</li><li style='list-style-type:circle'>circle</li><li style='list-style-type:square'>square</li></ul>"
              "<ol><li>one</li><li>two</li></ol>"
              "<ul style='list-style-position:inside'><li>inside disc</li></ul>"
              "<ol style='list-style-position:inside'><li>inside number</li></ol>"),
         {160, 140});
  expect_golden(p, "list_markers");
}

TEST_F(PainterGolden, TextSelection) {
  Page p(page("p{margin:4px;color:rgb(30,30,30)}", "<p id=p>Select half of this line</p>"), {200, 30});
  const brastel_traits::NodeId id = p.id("p");
  // The endpoints are written into the document directly, with no pointer events. Offsets 7 and 16
  // enclose "half of t": the selection starts at a word and ends within one, so both edges have to
  // be placed from the text's own measurements.
  p.doc().text_selection.anchor = brastel_dom::document::SelectionEndpoint{id, std::nullopt, 7};
  p.doc().text_selection.focus = brastel_dom::document::SelectionEndpoint{id, std::nullopt, 16};
  expect_golden(p, "text_selection");
}

TEST_F(PainterGolden, FormControlsInTheirStates) {
  Page p(page("input{margin:3px;vertical-align:middle} .t{width:70px}",
              "<input type=checkbox><input type=checkbox checked><input type=checkbox checked disabled>"
              "<input type=radio><input type=radio checked><input type=radio checked disabled><br>"
              "<input type=range value=30><input type=range disabled min=0 max=10 value=10><br>"
              "<input class=t value='typed text'><input class=t placeholder='placeholder'>"
              "<input class=t type=password value='secret'><br><input id=f class=t value='focused'>"),
         {300, 120});
  const brastel_traits::NodeId focused = p.id("f");
  // Focus is held in two places, the node's own state and the document's focus id, and both are
  // set before the resolve so that styles and painting agree on the focused input.
  p.doc().node(focused).focus(*p.doc().shell_provider);
  p.doc().focus_node_id = focused;
  p.resolve();
  expect_golden(p, "form_controls");
}

TEST_F(PainterGolden, AnOpenDateAndTimePicker) {
  Page p(page("input{margin:4px;width:180px;height:24px;box-sizing:border-box}",
              "<input id=d type=datetime-local value=2024-03-07T09:05>"),
         {340, 380});
  const brastel_traits::NodeId id = p.id("d");
  p.doc().node(id).focus(*p.doc().shell_provider);
  p.doc().focus_node_id = id;
  p.resolve();
  // Opens the picker in place of a press. The chain of pointers holds only for an input built as a
  // text input with a picker, which the datetime-local type gives. The tall page leaves room for
  // the open picker under the 24 px field.
  p.doc().node(id).element_data()->special_as<brastel_dom::node::special::TextInput>()->data->date_time_picker->set_open(true);
  p.resolve();  // the frame after the press lays the picker's labels out
  expect_golden(p, "date_time_picker");
}

TEST_F(PainterGolden, DebugOverlayAndLayoutOutlines) {
  Page p(page("#h{margin:10px;padding:6px;border:4px solid rgb(0,0,0);width:50px;height:20px}",
              "<div id=h></div><div style='display:flex;height:10px'><div style='width:20px'></div></div>"),
         {120, 90});
  // Both overlays are switched on for one image: the box highlight follows the hovered node, set
  // by hand below, and the layout outlines need no hover.
  p.doc().debug_flags.highlight_hover = true;
  p.doc().debug_flags.show_layout = true;
  p.doc().hover_node_id = p.id("h");
  expect_golden(p, "debug_overlay");
}

TEST_F(PainterGolden, TheViewportBackgroundCoversTheRootAtItsDeviceWidth) {
  // At scale 2 a root 150 CSS px wide is 300 device px, wider than the 200 px viewport; the frame
  // here is 400 px wide, so what lies beyond either width shows.
  Page p("<head><style>html{background:rgb(0,160,0);width:150px;height:10px} body{margin:0}</style></head><body></body>",
         {200, 100, 2.0f});
  // The fixture's paint would make a target as wide as the 200 px viewport, where the sampled
  // columns 250 and 350 do not exist, so this test makes its own.
  auto made = GlTarget::create(400, 100);
  ASSERT_TRUE(made.has_value()) << (made ? "" : made.error());
  const Image image = (*made)->paint(p.doc(), {0, 0, 0, 255});
  // Row 80 is below the root's 20 device px of height, so the green here comes from the viewport
  // background. Column 250 would be black if the width were the viewport's or an unscaled 150, and
  // column 350 would be green if the whole target were filled.
  EXPECT_EQ(image.pixel(250, 80), (Rgba{0, 160, 0, 255}));  // below the root's own box, inside its width
  EXPECT_EQ(image.pixel(350, 80), (Rgba{0, 0, 0, 255}));
}

TEST_F(PainterGolden, SvgTreesThroughThePaintersScene) {
  const auto tree = svg_tree::Tree::from_str(
      "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='40' viewBox='0 0 60 40'>"
      "<rect x='2' y='2' width='30' height='20' fill='rgb(0,120,200)' stroke='black' stroke-width='2'/>"
      "<circle cx='45' cy='25' r='12' fill='rgb(220,60,60)' opacity='0.8'/>"
      "<path d='M4 36 L30 26 L56 36 Z' fill='none' stroke='rgb(0,150,0)' stroke-width='3'/></svg>",
      svg_tree::Options{});
  ASSERT_TRUE(tree.has_value());
  auto made = GlTarget::create(120, 80);
  ASSERT_TRUE(made.has_value()) << (made ? "" : made.error());
  GlTarget& gl = **made;
  // This test draws a tree without a page, so it bypasses the fixture's paint and has to clear the
  // target itself.
  gl.clear({255, 255, 255, 255});
  gl.window().render_with_ctx(gl.backend(), [&](ambrel_quennor::paint_scene::QuennorScenePainter& scene) {
    // The adapter lets the SVG code, which draws to the painter's own scene interface, write into
    // this scene. The scale of 2 makes the 60 x 40 tree fill the 120 x 80 target.
    brastel_paint::SceneAdapter adapter(scene);
    brastel_paint::svg::render_svg_tree_with(adapter, *tree, ambrel::geom::Affine::scale(2));
  });
  EXPECT_EQ(quennor_test::compare_with_golden(gl.read(), BRASTEL_PAINT_GOLDEN, "svg_tree"), "");
  // The tree's size is its own, unaffected by the transform it was drawn with.
  EXPECT_EQ(brastel_paint::svg::tree_size(*tree).width, 60);
}

}  // namespace

namespace {

TEST_F(PainterGolden, InlineSvgInADocumentIsDrawn) {
  // The 20 x 15 viewBox fills 40 x 30 px, so a unit is 2 px. With the 10 px margin the drawing
  // covers x 10 to 50 and y 10 to 40, and the two halves meet at x 30. The samples at x 60 and y
  // 45 lie just outside it.
  Page p(page("svg{vertical-align:top;margin:10px}",
              "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30' viewBox='0 0 20 15'>"
              "<rect x='0' y='0' width='10' height='15' fill='rgb(200,0,0)'/>"
              "<rect x='10' y='0' width='10' height='15' fill='currentColor'/></svg>"),
         {80, 60});
  const Image image = paint(p);
  EXPECT_EQ(image.pixel(20, 25), (Rgba{200, 0, 0, 255}));  // the left half, at twice its viewBox size
  EXPECT_EQ(image.pixel(40, 25), (Rgba{0, 0, 0, 255}));    // currentColor is the element's colour
  EXPECT_EQ(image.pixel(60, 25), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(image.pixel(20, 45), (Rgba{255, 255, 255, 255}));  // below its 30 px
}

}  // namespace
