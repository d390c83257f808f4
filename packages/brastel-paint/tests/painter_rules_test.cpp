// The rules of the drawing steps, case by case: background sizing and tiling, gradient lines and
// stops, object-fit, form control geometry, text decorations, tables, sub-documents and the
// debug overlay.

#include <gtest/gtest.h>

#include <cmath>

#include "brastel_dom/layout/table.h"
#include "brastel_dom/mutator/mutator.h"
#include "brastel_paint/gradient/gradient.h"
#include "brastel_paint/render/background.h"
#include "brastel_paint/render/form_controls.h"
#include "brastel_paint/render/render.h"
#include "brastel_paint/sizing.h"
#include "brastel_paint_test_support/page.h"
#include "brastel_paint_test_support/record.h"
#include "brastel_paint_test_support/recording_scene.h"
#include "cressa/property.h"
#include "cressa/values/image.h"

namespace {

using brastel_paint::render::BrastelDomPainter;
using namespace brastel_paint_test;
using namespace brastel_paint::render::background;
using Kind = Op::Kind;


// A page of one div with `style` (body margin 0), and the div's computed style.
struct Styled {
  // The style goes into a single-quoted attribute, so it must not contain single quotes itself.
  explicit Styled(const std::string& style, Viewport viewport = {})
      : page("<head><style>body{margin:0}</style></head><body><div id=d style='" + style + "'></div></body>", viewport) {}
  // The reference points into the page's document, so it is usable as long as this object lives.
  // The div must have been styled, since the pointer to its styles is dereferenced.
  [[nodiscard]] const ::cressa::ComputedStyle& style() const { return *page.doc().node(page.id("d")).primary_styles(); }
  Page page;
};

TEST(BackgroundRules, SizeForEachKindOfValue) {
  struct Case {
    const char* size;
    std::optional<Size> intrinsic;
    Size box;
    Size expected;
  };
  // A missing intrinsic size stands for an image without dimensions, such as a gradient. `cover`
  // takes the larger ratio, max(40/80, 40/40) = 1, and `contain` the smaller, 0.5. One given
  // length sets the other through the image's ratio, so a height of 30 gives 30 x 80/40 = 60.
  // Without a ratio the other side takes the box's length, as in 20 x 60.
  const Case cases[] = {
      {"cover", Size{80, 40}, {40, 40}, {80, 40}},
      {"contain", Size{80, 40}, {40, 40}, {40, 20}},
      {"cover", std::nullopt, {40, 30}, {40, 30}},
      {"20px", Size{80, 40}, {100, 100}, {20, 10}},
      {"20px", std::nullopt, {100, 60}, {20, 60}},
      {"auto 30px", Size{80, 40}, {100, 100}, {60, 30}},
      {"50% 25%", Size{80, 40}, {100, 40}, {50, 10}},
      {"auto", Size{80, 40}, {100, 100}, {80, 40}},
      {"auto", std::nullopt, {100, 70}, {100, 70}},
  };
  for (const Case& c : cases) {
    const Styled s(std::string("background-size:") + c.size);
    EXPECT_EQ(compute_background_size(s.style(), 0, c.intrinsic, c.box.width, c.box.height), c.expected) << c.size;
  }
}

TEST(BackgroundRules, RoundFitsWholeTilesAndSpaceSharesTheRest) {
  // Across, 100/30 is 3.33, which rounds to 3 tiles of 33.3 px. Down, 100/250 is 0.4 and would
  // round to no tile at all, so one tile fills the box.
  const Styled round("background-size:30px 250px;background-repeat:round");
  const Placement p = compute_background_position_and_background_size(round.style(), 0, std::nullopt, 100, 100);
  EXPECT_NEAR(p.width, 100.0 / 3, 1e-9);
  EXPECT_EQ(p.height, 100);  // a tile wider than twice the box becomes the box
  // The second number is the distance from one tile's start to the next, not the empty space: two
  // 100 px tiles leave 50 px in 250, and 100 + 50 = 150. A single tile has no gap to share, so its
  // step is its own size. A tile of size 0 gives one tile and a step of 0 and so avoids a division
  // by zero.
  EXPECT_EQ(compute_space_count_and_gap(250, 100), (SpaceCount{2, 150}));
  EXPECT_EQ(compute_space_count_and_gap(150, 100), (SpaceCount{1, 100}));
  EXPECT_EQ(compute_space_count_and_gap(100, 0), (SpaceCount{1, 0}));
  // A percentage position applies to the room left over, 25% of 100 - 20 = 20, while a length is
  // used as it is.
  const Styled at("background-position:25% 10px;background-size:20px 20px");
  const Placement q = compute_background_position_and_background_size(at.style(), 0, std::nullopt, 100, 50);
  EXPECT_EQ(q, (Placement{20, 10, 20, 20}));
}

TEST(BackgroundRules, LayersPaintLastFirstAndTheColourTakesTheLastClip) {
  // Two layers with different clips tell which one the colour follows. The last one has
  // content-box, so the red must leave out the 5 px padding.
  Styled s("width:40px;height:20px;padding:5px;background-color:rgb(255,0,0);"
           "background-image:linear-gradient(blue,blue),linear-gradient(lime,lime);background-clip:border-box,content-box");
  const RecordingScene scene = record(s.page);
  const auto colour = fills_of(scene, rgb(255, 0, 0));
  ASSERT_EQ(colour.size(), 1u);
  EXPECT_EQ(colour[0].scene_bounds, (geom::Rect{5, 5, 45, 25}));  // the content box
  std::vector<types::Color> gradients;
  // Both ends of each gradient have the same colour, so the first stop is enough to name the
  // layer. The last layer listed lies at the bottom and is filled first: lime, then blue.
  for (const Op& op : scene.of(Kind::Fill)) {
    if (op.gradient) gradients.push_back(op.gradient->stops.front().color);
  }
  EXPECT_EQ(gradients, (std::vector<types::Color>{rgb(0, 255, 0), rgb(0, 0, 255)}));
}

TEST(BackgroundRules, ARepeatedImageCoversItsBoxFromANegativePositionInOneFill) {
  // The 4 x 2 image is stretched to 20 x 10 px tiles, and the negative position puts the first
  // tile partly outside the box, so the repeated area has to start before the box's corner.
  Styled s("width:50px;height:30px;background-image:url(x.png);background-size:20px 10px;background-position:-5px -3px");
  set_background_image(s.page, s.page.id("d"), 0, quadrant_image(4, 2));
  const RecordingScene scene = record(s.page);
  std::vector<Op> fills;
  for (const Op& op : scene.of(Kind::Fill)) {
    if (op.image) fills.push_back(op);
  }
  ASSERT_EQ(fills.size(), 1u) << "one fill whose image repeats";
  const Op& fill = fills[0];
  EXPECT_EQ(fill.image->sampler.x_extend, types::Extend::Repeat);
  EXPECT_EQ(fill.image->sampler.y_extend, types::Extend::Repeat);
  // x from -5 by 20 past 50, y from -3 by 10 past 30: 3 x 4 tiles.
  EXPECT_EQ(fill.scene_bounds, (geom::Rect{-5, -3, 55, 37}));
}

// The first gradient of a background-image value, as computed for a div.
struct GradientOf {
  explicit GradientOf(const std::string& image) : s("background-image:" + image) {}
  [[nodiscard]] const ::cressa::Gradient& gradient() const {
    // Takes the first layer of the computed list. The value must be an image, since std::get
    // throws for another kind.
    const auto& layers = ::cressa::list_items(s.style().get(::cressa::PropertyId::BackgroundImage));
    return std::get<::cressa::Ptr<::cressa::Image>>(layers[0])->gradient;
  }
  // The box starts at the origin and is in device pixels already; `scale` applies to the lengths
  // written in the gradient itself. The result is returned by value, so it outlives the temporary
  // GradientOf that the tests call this on.
  brastel_paint::gradient::FennickGradient build(double w, double h, double scale = 1) const {
    return brastel_paint::gradient::to_fennick_gradient(gradient(), {0, 0, w, h}, ::cressa::Color::rgba(0, 0, 0),
                                                        scale);
  }
  Styled s;
};

TEST(GradientRules, TheLineOfEachDirection) {
  struct Case {
    const char* image;
    double w, h;
    geom::Point start, end;
  };
  // Angles count clockwise from the top. For 45deg on a square of 100, the line passes through the
  // centre with length 100 sin 45 + 100 cos 45, about 141.4, and so reaches from the lower left
  // corner to the upper right. The corner keyword is expected to run along the box's diagonal.
  const Case cases[] = {
      {"linear-gradient(red, blue)", 100, 50, {50, 0}, {50, 50}},
      {"linear-gradient(45deg, red, blue)", 100, 100, {0, 100}, {100, 0}},
      {"linear-gradient(to bottom right, red, blue)", 200, 100, {0, 0}, {200, 100}},
      {"linear-gradient(to left, red, blue)", 200, 100, {200, 50}, {0, 50}},
  };
  for (const Case& c : cases) {
    const auto built = GradientOf(c.image).build(c.w, c.h);
    const auto& line = std::get<types::LinearGradientPosition>(built.gradient.kind);
    EXPECT_NEAR(line.start.x, c.start.x, 1e-9) << c.image;
    EXPECT_NEAR(line.start.y, c.start.y, 1e-9) << c.image;
    EXPECT_NEAR(line.end.x, c.end.x, 1e-9) << c.image;
    EXPECT_NEAR(line.end.y, c.end.y, 1e-9) << c.image;
    // A linear gradient has its whole geometry in the two end points. The radial and conic kinds
    // below need a transform as well.
    EXPECT_FALSE(built.brush_transform);
  }
}

std::vector<float> offsets(const types::Gradient& g) {
  std::vector<float> out;
  for (const auto& stop : g.stops) out.push_back(stop.offset);
  return out;
}

TEST(GradientRules, StopsHintsAndRepeating) {
  // A stop without a position is spread evenly between its neighbours, here to 0.5.
  EXPECT_EQ(offsets(GradientOf("linear-gradient(red, lime, blue)").build(10, 100).gradient),
            (std::vector<float>{0, 0.5f, 1}));
  // Stops that begin after 0 or end before 1 are padded with one at each end, so the list has four
  // entries and not two.
  EXPECT_EQ(offsets(GradientOf("linear-gradient(red 20%, blue 80%)").build(10, 100).gradient),
            (std::vector<float>{0, 0.2f, 0.8f, 1}));
  // A hint at the midpoint is plain interpolation; elsewhere it adds nine samples.
  EXPECT_EQ(offsets(GradientOf("linear-gradient(red, 50%, blue)").build(10, 100).gradient), (std::vector<float>{0, 1}));
  const auto hinted = GradientOf("linear-gradient(red, 25%, blue)").build(10, 100).gradient;
  // The first and last stops plus the nine samples. From red to blue, the blue channel equals the
  // share of the second colour, which the loop below compares; at the hint itself, offset 0.25,
  // the share is the required half.
  ASSERT_EQ(hinted.stops.size(), 11u);
  // Exponent ln 0.5 / ln 0.25 = 0.5: at x the blue share is sqrt(x).
  for (std::size_t i = 1; i + 1 < hinted.stops.size(); ++i) {
    EXPECT_NEAR(hinted.stops[i].color.b, std::sqrt(hinted.stops[i].offset), 1e-5);
  }
  // Repeating: the offsets renormalised and the line shortened to its 20% to 40% part.
  const auto repeating = GradientOf("repeating-linear-gradient(red 20%, blue 40%)").build(10, 100);
  EXPECT_EQ(offsets(repeating.gradient), (std::vector<float>{0, 1}));
  EXPECT_EQ(repeating.gradient.extend, types::Extend::Repeat);
  const auto& line = std::get<types::LinearGradientPosition>(repeating.gradient.kind);
  EXPECT_NEAR(line.start.y, 20, 1e-4);
  EXPECT_NEAR(line.end.y, 40, 1e-4);
}

TEST(GradientRules, RadialAndConicPlaceTheirUnitShapeByTransform) {
  // The centre is at (30, 30) in a 100 x 60 box. The nearest side across is 30 px away and the
  // nearest up or down also 30, so the two radii are equal.
  const auto radial = GradientOf("radial-gradient(closest-side at 30% 50%, red, blue)").build(100, 60);
  const auto near = [](const geom::Affine& a, const std::array<double, 6>& b) {
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(a.coeffs()[i], b[i], 1e-5) << i;
  };
  ASSERT_TRUE(radial.brush_transform);
  // The six numbers are the columns of an affine map: the scale is the radius, and the last two
  // are the centre.
  near(*radial.brush_transform, {30, 0, 0, 30, 30, 30});
  const auto circle = GradientOf("radial-gradient(circle 10px, red, blue)").build(100, 60, 2);
  // The radius of 10 CSS px doubles at scale 2, while the default centre is half the box and does
  // not scale again.
  near(*circle.brush_transform, {20, 0, 0, 20, 50, 30});
  const auto conic = GradientOf("conic-gradient(from 90deg, red, blue)").build(100, 60);
  ASSERT_TRUE(conic.brush_transform);
  // A quarter turn from the top: the rotation cancels.
  EXPECT_NEAR(conic.brush_transform->coeffs()[0], 1, 1e-9);
  EXPECT_NEAR(conic.brush_transform->coeffs()[4], 50, 1e-9);
  // Centres given in px are CSS pixels: at scale 2 they lie twice as far from the box's corner.
  for (const char* css : {"radial-gradient(circle 5px at 10px 30px, red, blue)", "conic-gradient(at 10px 30px, red, blue)"}) {
    // The box is twice the CSS size because build expects device pixels, so 10 and 30 px become 20
    // and 60.
    const auto placed = GradientOf(css).build(200, 120, 2);
    ASSERT_TRUE(placed.brush_transform) << css;
    EXPECT_NEAR(placed.brush_transform->coeffs()[4], 20, 1e-9) << css;
    EXPECT_NEAR(placed.brush_transform->coeffs()[5], 60, 1e-9) << css;
  }
}

TEST(GradientRules, TilesBeyondFiveHundredDrawNothingAndRoundedBoxesTakeOneFill) {
  // A 300 x 200 box holds 30 x 20 = 600 tiles of 10 px, above the limit, and the gradient is left
  // out. The viewport is larger than usual here so that the whole box is on the page.
  Styled many("width:300px;height:200px;background:repeating-linear-gradient(red, blue 5px) 0 0/10px 10px", {400, 300});
  std::size_t gradient_fills = 0;
  for (const Op& op : record(many.page).of(Kind::Fill)) gradient_fills += op.gradient.has_value();
  EXPECT_EQ(gradient_fills, 0u);
  // This one has 6 x 4 = 24 tiles, well under the limit, so the single fill comes from the rounded
  // corners and not from the count.
  Styled rounded("width:60px;height:40px;border-radius:8px;background:linear-gradient(red, blue) 0 0/10px 10px");
  std::vector<Op> fills;
  for (const Op& op : record(rounded.page).of(Kind::Fill)) {
    if (op.gradient) fills.push_back(op);
  }
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].scene_bounds, (geom::Rect{0, 0, 60, 40}));
}

TEST(ObjectFitRules, ATwoToOneImageInASquareBox) {
  using brastel_paint::sizing::ObjectSize;
  using ::cressa::Keyword;
  // At 200 x 100 the image is as high as the box already, so `cover` scales by max(0.5, 1) = 1 and
  // equals `none`. `Contain` scales by 0.5, and `scale-down` takes the smaller of the two results.
  const std::pair<Keyword, ObjectSize> cases[] = {
      {Keyword::Fill, {100, 100}}, {Keyword::Contain, {100, 50}}, {Keyword::Cover, {200, 100}},
      {Keyword::None, {200, 100}}, {Keyword::ScaleDown, {100, 50}},
  };
  for (const auto& [fit, expected] : cases) {
    EXPECT_EQ(brastel_paint::sizing::compute_object_fit(ObjectSize{200, 100}, fit, 100, 100), expected);
  }
  // With no natural size there is no ratio to keep, so even `cover` gives the box's own size.
  EXPECT_EQ(brastel_paint::sizing::compute_object_fit(std::nullopt, Keyword::Cover, 30, 20), (ObjectSize{30, 20}));
}

TEST(FormControlRules, CheckboxRadioAndRangeGeometry) {
  // With margins, borders and padding removed and display block, the controls stack without gaps:
  // checkbox y 0 to 20, radio button 20 to 40, and the ranges 40 to 70 and 70 to 80. The checks
  // below tell them apart by these positions.
  Page p("<head><style>body{margin:0} input{margin:0;display:block;border:0;padding:0}</style></head><body>"
         "<input type=checkbox checked style='width:20px;height:20px;color:rgb(0,0,255)'>"
         "<input type=radio checked disabled style='width:20px;height:20px;color:rgb(0,0,255)'>"
         "<input type=range min=5 max=5 value=9 style='width:100px;height:30px'>"
         "<input type=range min=abc value=50 style='width:100px;height:10px'></body>",
         {200, 100});
  const RecordingScene scene = record(p);
  const auto accent = fills_of(scene, rgb(0, 0, 255));
  ASSERT_GE(accent.size(), 1u);
  EXPECT_EQ(accent[0].scene_bounds, (geom::Rect{0, 0, 20, 20}));
  const auto strokes = scene.of(Kind::Stroke);
  // The tick is the scene's one stroke. Its three points are in the coordinates of the 20 px box
  // at the origin.
  ASSERT_EQ(strokes.size(), 1u);
  const auto& mark = strokes[0].path.elements();
  ASSERT_EQ(mark.size(), 3u);
  EXPECT_EQ(mark[0].p0, (geom::Point{4, 10}));
  EXPECT_EQ(mark[1].p0, (geom::Point{8, 14}));
  EXPECT_EQ(mark[2].p0, (geom::Point{16, 3}));
  EXPECT_EQ(strokes[0].stroke_width, 2);
  // The disabled radio button is grey whatever its colour.
  EXPECT_EQ(fills_of(scene, rgb(209, 209, 209)).size(), 2u);  // outer ring and centre
  // The checked box accounts for the one blue fill, so the disabled radio button used none of its
  // own colour.
  EXPECT_EQ(accent.size(), 1u);
  // min = max: the thumb at the left end; 30 px high: track 7.2, thumb radius 10.2.
  std::vector<Op> circles;
  for (const Op& op : scene.of(Kind::Fill)) {
    // Picks the white thumbs out of the white fills: the row limit leaves out the checkbox and
    // radio button, and the width leaves out smaller parts.
    if (op.color == types::Color{1, 1, 1, 1} && op.scene_bounds.width() > 9 && op.scene_bounds.y0 >= 40) circles.push_back(op);
  }
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_NEAR(circles[0].scene_bounds.width(), 20.4, 1e-9);
  // With min equal to max, the thumb's fraction along the track would divide by zero, so it is 0.
  // The thumb is centred on the left end and reaches 10.2 px beyond it.
  EXPECT_NEAR(circles[0].scene_bounds.x0 + 10.2, 0, 1e-9);
  // "abc" is no number: min 0, value 50 of 100 puts the thumb at the middle; radius 5.
  EXPECT_NEAR(circles[1].scene_bounds.width(), 10, 1e-9);
  EXPECT_NEAR(circles[1].scene_bounds.x0 + 5, 50, 1e-9);
  const auto tracks = fills_of(scene, types::Color::rgba8(255, 255, 255, 70));
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_NEAR(tracks[0].scene_bounds.height(), 7.2, 1e-9);
  EXPECT_NEAR(tracks[1].scene_bounds.height(), 3, 1e-9);
}

TEST(FormControlRules, PasswordDotsCountCharactersAndOnlyAFocusedInputShowsItsCaret) {
  const brastel_paint::render::form_controls::PasswordGrid grid{true, 10, 2, 8, 5.5f};
  // The second argument is a byte offset. Byte 3 follows "a" and the two-byte "é", so two
  // characters are passed and x is 2 + 2 x 5.5 = 13. Byte 2 falls within "é" and gives the start
  // position.
  EXPECT_EQ(grid.x_at("a\xc3\xa9z", 3), 2 + 2 * 5.5f);
  EXPECT_EQ(grid.x_at("a\xc3\xa9z", 2), 2);  // inside a character
  // The password has three characters in six bytes, the middle one taking four, so a dot for each
  // byte would be noticed.
  Page p("<head><style>body{margin:0;font:16px 'DejaVu Sans'} input{display:block;color:rgb(0,0,0)}</style></head><body>"
         "<input id=w type=password value='a\xf0\x9f\x98\x80z'><input id=u value='text'></body>",
         {200, 100});
  const RecordingScene scene = record(p);
  std::size_t dots = 0;
  // The dots are told from the other black fills by their width of under 6 px.
  for (const Op& op : fills_of(scene, rgb(0, 0, 0))) dots += op.scene_bounds.width() < 6;
  EXPECT_EQ(dots, 3u);
  EXPECT_EQ(fills_of(scene, rgb(180, 213, 255)).size(), 0u);
  // Focused: the caret appears in the text colour.
  const auto id = p.id("u");
  p.doc().node(id).focus(*p.doc().shell_provider);
  // Counted in the recording made before the focus, since that scene is a finished list and does
  // not follow the document. A new recording with one more black fill then shows the caret.
  const std::size_t before = fills_of(scene, rgb(0, 0, 0)).size();
  EXPECT_EQ(fills_of(record(p), rgb(0, 0, 0)).size(), before + 1);
}

TEST(TextRules, UnderlineAndLineThroughAreStrokesAndOverlineIsNot) {
  const auto strokes_for = [](const char* decoration) {
    // The colour has to follow the `text-decoration` shorthand, which would otherwise reset it.
    Page p(std::string("<head><style>body{margin:0;font:16px 'DejaVu Sans'}</style></head><body><p style='"
                       "text-decoration:") + decoration + ";text-decoration-color:rgb(255,0,0)'>words</p></body>");
    return record(p).of(Kind::Stroke);
  };
  const auto both = strokes_for("underline line-through");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].color, rgb(255, 0, 0));
  // y grows downwards, so the larger value is the lower line. The underline is also the first of
  // the two strokes.
  EXPECT_GT(both[0].scene_bounds.y0, both[1].scene_bounds.y0);  // the underline below the line-through
  EXPECT_TRUE(strokes_for("overline").empty());
}

TEST(TableRules, RowBackgroundsLieUnderTheirRowsCells) {
  Page p("<head><style>body{margin:0} td{height:20px;padding:0} tr{background:rgb(255,0,0)}</style></head><body>"
         "<table style='border-spacing:2px;border:3px solid'><tr><td id=a>a</td></tr><tr><td id=b>b</td></tr>"
         "<tr><td id=c>c</td></tr></table></body>",
         {200, 100});
  std::vector<std::pair<double, double>> rows;
  // Each row has one red fill, recorded in row order, so the list can be compared with the cells
  // in sequence.
  for (const Op& op : fills_of(record(p), rgb(255, 0, 0))) rows.emplace_back(op.scene_bounds.x0, op.scene_bounds.y0);
  std::vector<std::pair<double, double>> cells;
  for (const char* id : {"a", "b", "c"}) {
    // A cell's location is relative to its table, yet it can be compared with scene positions here
    // because the body has no margin and the table starts at the origin.
    const auto& cell = p.doc().node(p.id(id)).final_layout();
    cells.emplace_back(cell.location.x, cell.location.y);
  }
  EXPECT_EQ(rows, cells);
}

// The table's node holds its captions (the table wrapper box); its background, borders and row
// backgrounds belong to the table box between them.
TEST(TableRules, CaptionsStayOutsideTheTablesBackgroundAndBorders) {
  for (const char* collapse : {"separate", "collapse"}) {
    Page p(std::string("<head><style>body{margin:0} td,caption{padding:0} tr{background:rgb(0,255,0)}</style></head><body>"
                       "<table id=t style='border:2px solid rgb(0,0,255);background:rgb(255,0,0);border-spacing:0;"
                       "border-collapse:") +
               collapse +
               "'><caption><div style='height:10px'></div></caption>"
               "<caption style='caption-side:bottom'><div style='height:6px'></div></caption>"
               "<tr><td id=a><div style='width:20px;height:20px'></div></td></tr></table></body>",
           {200, 100});
    const auto scene = record(p);
    // The lowest and highest y over the fills of one colour. The start values are reversed so that
    // the first fill replaces both. A colour that was not drawn gives 0 and 0, which cannot pass
    // for the box, as that starts at y 10.
    const auto span = [&](const types::Color& color) {
      const auto fills = fills_of(scene, color);
      std::pair<double, double> y{1e9, -1e9};
      for (const Op& op : fills) y = {std::min(y.first, op.scene_bounds.y0), std::max(y.second, op.scene_bounds.y1)};
      return fills.empty() ? std::pair<double, double>{} : y;
    };
    // 10 px of caption above the table box, 6 px below it.
    const auto& table = p.doc().node(p.id("t")).final_layout();
    // The node's height includes both captions, so taking off the lower one's 6 px gives the table
    // box's bottom edge.
    const std::pair<double, double> box{10, table.size.height - 6};
    EXPECT_EQ(span(rgb(255, 0, 0)), box) << collapse;
    EXPECT_EQ(span(rgb(0, 0, 255)).first, box.first) << collapse;
    // The bottom edge is checked for separate borders alone; the collapsed case is held to its top
    // edge.
    if (collapse == std::string("separate")) {
      EXPECT_EQ(span(rgb(0, 0, 255)).second, box.second);
    }
    EXPECT_EQ(span(rgb(0, 255, 0)).first, p.doc().node(p.id("a")).final_layout().location.y) << collapse;
  }
}

TEST(TableRules, CollapsedBordersDrawALineBeforeEveryTrackAndOneAfterTheLast) {
  Page p("<head><style>body{margin:0} table{border-collapse:collapse} td{width:30px;height:20px;padding:0;"
         "border:2px solid rgb(0,0,255)}</style></head><body><table><tr><td></td><td></td></tr><tr><td></td><td></td></tr>"
         "</table></body>",
         {200, 100});
  std::size_t wide = 0;
  std::size_t tall = 0;
  for (const Op& op : fills_of(record(p), rgb(0, 0, 255))) {
    // A rectangle's path has five elements: a move, three lines and a close.
    if (op.path.elements().size() != 5) continue;  // the grid's rectangles, not the cells' own borders
    wide += op.scene_bounds.width() > op.scene_bounds.height();
    tall += op.scene_bounds.height() > op.scene_bounds.width();
  }
  // Two rows and two columns need three lines each way. The bound is a minimum, so the test does
  // not depend on how a line is divided into fills.
  EXPECT_GE(wide, 3u);
  EXPECT_GE(tall, 3u);
}

TEST(SubDocumentRules, ANestedDocumentStartsInsideItsHostsBorderAtAnyScale) {
  for (const float scale : {1.0f, 2.0f}) {
    // The viewport grows with the scale, so the host has the same 200 x 100 CSS px both times and
    // just the device size changes.
    Page host("<head><style>body{margin:0}</style></head><body><iframe id=f style='border:10px solid black;padding:0;"
              "width:50px;height:30px;display:block'></iframe></body>",
              {static_cast<std::uint32_t>(200 * scale), static_cast<std::uint32_t>(100 * scale), scale});
    Page inner("<head><style>html{background:rgb(0,0,255)}</style></head><body></body>");
    {
      auto m = host.doc().mutate();
      // The inner document is handed over to the host, so the `inner` page must not be used after
      // this. The surrounding braces end the mutation before the host is resolved.
      m.set_sub_document(host.id("f"), std::make_unique<brastel_dom::document::PlainDocument>(inner.release()));
    }
    host.resolve();
    const auto fills = fills_of(record(host, scale), rgb(0, 0, 255));
    ASSERT_FALSE(fills.empty()) << scale;
    // The 10 CSS px border is 10 device px at scale 1 and 20 at scale 2. An offset scaled twice or
    // not at all would fail the second round.
    EXPECT_EQ(fills[0].scene_bounds.x0, 10 * scale);
    EXPECT_EQ(fills[0].scene_bounds.y0, 10 * scale);
  }
}

TEST(DebugOverlayRules, ZeroPaddingDrawsEmptyStripsAndTheContentBoxIsThePaddingBox) {
  // The margin and border put the border box at x 5 to 31, y 5 to 21, and the padding box at x 8
  // to 28, y 8 to 18. With no padding the latter is also the content box.
  Page p("<head><style>body{margin:0}</style></head><body><div id=d style='margin:5px;border:3px solid;width:20px;height:10px'>"
         "</div></body>",
         {100, 60});
  p.doc().debug_flags.highlight_hover = true;
  p.doc().hover_node_id = p.id("d");
  const RecordingScene scene = record(p);
  const auto content = fills_of(scene, types::Color::rgba8(66, 144, 245, 128));
  ASSERT_EQ(content.size(), 1u);
  EXPECT_EQ(content[0].scene_bounds, (geom::Rect{8, 8, 28, 18}));
  const auto padding = fills_of(scene, types::Color::rgba8(81, 144, 66, 128));
  // The padding strips are still recorded when they have no area, so the count stays the same for
  // any padding.
  ASSERT_EQ(padding.size(), 8u);
  for (const Op& op : padding) EXPECT_EQ(op.scene_bounds.area(), 0);
  const auto border = fills_of(scene, types::Color::rgba8(245, 66, 66, 128));
  double area = 0;
  for (const Op& op : border) area += op.scene_bounds.area();
  // The border box less the padding box, 416 - 200 = 216. The equality also shows that the strips
  // do not overlap at the corners, where an overlap would be counted twice.
  EXPECT_EQ(area, 26 * 16 - 20 * 10);
}

}  // namespace
