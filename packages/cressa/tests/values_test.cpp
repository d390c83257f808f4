#include <gtest/gtest.h>

#include "cressa/property_parse.h"
#include "cressa/stylesheet.h"
#include "cressa/values/font.h"
#include "cressa/values/grid.h"
#include "cressa/values/image.h"
#include "cressa/values/shadow.h"
#include "cressa/values/text.h"
#include "cressa/values/timing.h"
#include "cressa/values/transform.h"
#include "test_tree.h"

namespace cressa {
namespace {

using testing::TestTree;

// Styles <html style="font-size:20px"><div style="..."></div></html> with `css` as the author
// sheet and returns the div's computed style.
StylePtr style_of(std::string_view css, std::string_view inline_style = "", float device_pixel_ratio = 1) {
  TestTree tree;
  NodeId html = tree.element(0, "html", {{"style", "font-size: 20px"}});
  NodeId div = tree.element(html, "div", {{"class", "x"}, {"style", std::string(inline_style)}});
  Device device;
  device.viewport_width = 800;
  device.viewport_height = 600;
  device.device_pixel_ratio = device_pixel_ratio;
  StyleSet styles(device);
  styles.append_sheet(Stylesheet::parse(css, Origin::Author));
  tree.restyle(styles);
  return tree.node(div).data->primary;
}

struct Case {
  const char* declaration;
  PropertyId property;
  const char* computed;  // CSS text of the computed value
};

TEST(Values, ComputedValues) {
  const Case cases[] = {
      {"width: 50%", PropertyId::Width, "50%"},
      {"width: 2em", PropertyId::Width, "40px"},
      {"width: 1rem", PropertyId::Width, "20px"},
      {"width: 10vw", PropertyId::Width, "80px"},
      {"width: calc(100% - 2em)", PropertyId::Width, "calc(-40px + 100%)"},
      {"width: calc(2 * 3px + 1px)", PropertyId::Width, "7px"},
      {"width: min(10px, 20px)", PropertyId::Width, "10px"},
      {"width: fit-content", PropertyId::Width, "fit-content"},
      {"width: -5px", PropertyId::Width, "auto"},  // invalid: width takes no negatives
      {"margin: 1px 2px", PropertyId::MarginLeft, "2px"},
      {"margin: 0 auto", PropertyId::MarginRight, "auto"},
      {"padding: 7px 10px 0 1px", PropertyId::PaddingLeft, "1px"},
      {"inset: 0", PropertyId::Bottom, "0px"},
      {"color: #0f08", PropertyId::Color, "rgba(0, 255, 0, 0.533)"},
      {"color: rgba(255,255,255,0.18)", PropertyId::Color, "rgba(255, 255, 255, 0.18)"},
      {"color: rgb(54 43 85 / 50%)", PropertyId::Color, "rgba(54, 43, 85, 0.5)"},
      {"color: hsl(120, 100%, 50%)", PropertyId::Color, "rgb(0, 255, 0)"},
      {"color: RebeccaPurple", PropertyId::Color, "rgb(102, 51, 153)"},
      {"border-top-color: currentColor", PropertyId::BorderTopColor, "currentcolor"},
      {"opacity: 1.5", PropertyId::Opacity, "1"},
      {"opacity: 28%", PropertyId::Opacity, "0.28"},
      {"font-weight: bold", PropertyId::FontWeight, "700"},
      {"font-weight: bolder", PropertyId::FontWeight, "700"},
      {"font-size: 150%", PropertyId::FontSize, "30px"},
      {"font-size: larger", PropertyId::FontSize, "24px"},
      {"font: italic 800 17px/1.5 Arial, Helvetica, sans-serif", PropertyId::FontSize, "17px"},
      {"font: italic 800 17px/1.5 Arial, Helvetica, sans-serif", PropertyId::LineHeight, "1.5"},
      {"font: 12px/15px Arial", PropertyId::LineHeight, "15px"},
      {"line-height: 150%", PropertyId::LineHeight, "30px"},
      {"letter-spacing: 0", PropertyId::LetterSpacing, "0px"},
      {"border-bottom: 1px solid rgba(255,255,255,0.18)", PropertyId::BorderBottomWidth, "1px"},
      {"border-left: 3px none", PropertyId::BorderLeftWidth, "0px"},
      {"border: thin solid", PropertyId::BorderRightWidth, "1px"},
      {"outline: none", PropertyId::OutlineWidth, "0px"},
      {"border-radius: 7px 7px 0 0", PropertyId::BorderBottomLeftRadius, "0px"},
      {"border-radius: 10px / 20%", PropertyId::BorderTopLeftRadius, "10px 20%"},
      {"flex: 0 0 78px", PropertyId::FlexBasis, "78px"},
      {"flex: 1", PropertyId::FlexBasis, "0%"},
      {"flex: 0", PropertyId::FlexBasis, "0%"},
      {"flex: 2 3", PropertyId::FlexBasis, "0%"},
      {"flex: 0 0 0", PropertyId::FlexBasis, "0px"},
      {"flex: 0 1 188px", PropertyId::FlexShrink, "1"},
      {"flex: none", PropertyId::FlexGrow, "0"},
      {"flex-flow: column wrap", PropertyId::FlexWrap, "wrap"},
      {"gap: 7px", PropertyId::ColumnGap, "7px"},
      {"z-index: 1000", PropertyId::ZIndex, "1000"},
      {"display: inline-flex", PropertyId::Display, "inline-flex"},
      {"overflow: hidden", PropertyId::OverflowY, "hidden"},
      {"overflow-x: auto", PropertyId::OverflowY, "auto"},  // visible becomes auto beside a scroller
      {"white-space: nowrap", PropertyId::TextWrapMode, "nowrap"},
      {"white-space: pre-wrap", PropertyId::WhiteSpaceCollapse, "preserve"},
      {"text-align: -moz-center", PropertyId::TextAlign, "-moz-center"},
      {"text-overflow: ellipsis", PropertyId::TextOverflow, "ellipsis"},
      {"pointer-events: none", PropertyId::PointerEvents, "none"},
      {"cursor: url(a.png) 2 3, pointer", PropertyId::Cursor, "pointer"},
      {"-webkit-appearance: none", PropertyId::Appearance, "none"},
      {"word-wrap: break-word", PropertyId::OverflowWrap, "break-word"},
      {"place-items: center", PropertyId::JustifyItems, "center"},
      {"align-items: last baseline", PropertyId::AlignItems, "last baseline"},
      {"justify-content: safe center", PropertyId::JustifyContent, "center"},
      {"object-fit: contain", PropertyId::ObjectFit, "contain"},
      {"background-size: 3816px 67px", PropertyId::BackgroundSize, "3816px 67px"},
      {"background-position: 0 0", PropertyId::BackgroundPositionX, "0px"},
      {"background-position: right 10px top", PropertyId::BackgroundPositionX, "calc(-10px + 100%)"},
      {"background: #362b55 no-repeat", PropertyId::BackgroundColor, "rgb(54, 43, 85)"},
      {"background: url(a.png) no-repeat 0 0 / 10px", PropertyId::BackgroundRepeat, "no-repeat"},
      {"text-decoration: underline red", PropertyId::TextDecorationColor, "rgb(255, 0, 0)"},
      {"text-decoration: underline line-through", PropertyId::TextDecorationLine, "underline line-through"},
      {"list-style: none", PropertyId::ListStyleType, "none"},
      {"list-style: square inside", PropertyId::ListStylePosition, "inside"},
      {"list-style-type: \"- \"", PropertyId::ListStyleType, "\"- \""},
      {"grid-column: 1 / -1", PropertyId::GridColumnEnd, "-1"},
      {"grid-row: span 2", PropertyId::GridRowStart, "span 2"},
      {"grid-column: main 3", PropertyId::GridColumnStart, "3 main"},
      {"aspect-ratio: 16 / 9", PropertyId::AspectRatio, "16 / 9"},
      {"transition-duration: 120ms", PropertyId::TransitionDuration, "0.12s"},
      {"transition: opacity 120ms ease-out, background 120ms ease-out", PropertyId::TransitionProperty,
       "opacity, background"},
      {"animation: tuvik-wave 2.65s steps(52, end) 1 both", PropertyId::AnimationFillMode, "both"},
      {"animation: tuvik-wave 2.65s steps(52, end) 1 both", PropertyId::AnimationName, "tuvik-wave"},
      {"word-break: break-all", PropertyId::WordBreak, "break-all"},
      {"max-width: none", PropertyId::MaxWidth, "none"},
      {"min-width: 0", PropertyId::MinWidth, "0px"},
      {"vertical-align: -2px", PropertyId::VerticalAlign, "-2px"},
      {"box-sizing: border-box", PropertyId::BoxSizing, "border-box"},
      {"user-select: none", PropertyId::UserSelect, "none"},
      {"text-indent: 10% hanging", PropertyId::TextIndent, "10% hanging"},
      {"left: anchor(--a right)", PropertyId::Left, "auto"},  // refused: layout cannot use it
  };
  for (const auto& c : cases) {
    auto s = style_of("", c.declaration);
    EXPECT_EQ(s->css_text(c.property), c.computed) << c.declaration;
  }
}

TEST(Values, StructuredValues) {
  auto s = style_of(
      ".x { background: linear-gradient(145deg, #362b55 0%, #786c96 48%, #c3b5dd 100%);"
      " box-shadow: 0 5px 18px rgba(31,23,50,0.18), inset 1px 2px red;"
      " grid-template-columns: repeat(3, minmax(0, 1fr)); grid-auto-rows: 126px;"
      " grid-template-areas: 'a a b' 'c c b';"
      " transform: rotate(90deg) translateX(50%); transform-origin: left 10px;"
      " font-family: -apple-system, 'Helvetica Neue', sans-serif;"
      " font-variation-settings: 'wght' 650; font-stretch: condensed; font-style: oblique 20deg;"
      " content: 'a' counter(x); border-spacing: 2px 4px;"
      " animation-timing-function: steps(52, jump-none), cubic-bezier(0.1, 2, 0.9, -1) }");
  const auto& layers = list_items(s->get(PropertyId::BackgroundImage));
  ASSERT_EQ(layers.size(), 1u);
  const Image& img = *std::get<Ptr<Image>>(layers[0]);
  ASSERT_EQ(img.kind, Image::Kind::Gradient);
  EXPECT_EQ(img.gradient.direction, Gradient::Direction::Angle);
  EXPECT_FLOAT_EQ(img.gradient.angle, 145);
  ASSERT_EQ(img.gradient.items.size(), 3u);
  EXPECT_FLOAT_EQ(img.gradient.items[1].position.percent, 0.48f);

  const auto& shadows = list_items(s->get(PropertyId::BoxShadow));
  ASSERT_EQ(shadows.size(), 2u);
  const Shadow& first = *std::get<Ptr<Shadow>>(shadows[0]);
  EXPECT_FLOAT_EQ(first.offset_y(), 5);
  EXPECT_FLOAT_EQ(first.blur_radius(), 18);
  EXPECT_FALSE(first.inset);
  EXPECT_TRUE(std::get<Ptr<Shadow>>(shadows[1])->inset);

  const TrackList& cols = *std::get<Ptr<TrackList>>(s->get(PropertyId::GridTemplateColumns));
  ASSERT_EQ(cols.entries.size(), 1u);
  EXPECT_TRUE(cols.entries[0].is_repeat);
  EXPECT_EQ(cols.entries[0].repeat_count, 3);
  EXPECT_EQ(cols.entries[0].tracks[0].kind, TrackSize::Kind::Minmax);
  EXPECT_FLOAT_EQ(cols.entries[0].tracks[0].max.fr, 1);

  const GridAreas& areas = *std::get<Ptr<GridAreas>>(s->get(PropertyId::GridTemplateAreas));
  ASSERT_EQ(areas.areas.size(), 3u);
  EXPECT_EQ(areas.areas[1].name, "b");
  EXPECT_EQ(areas.areas[1].row_end, 3u);

  const auto& transform = list_items(s->get(PropertyId::Transform));
  ASSERT_EQ(transform.size(), 2u);
  EXPECT_EQ(std::get<Ptr<TransformFunction>>(transform[0])->kind, TransformKind::Rotate);
  EXPECT_FLOAT_EQ(std::get<Ptr<TransformFunction>>(transform[1])->lengths[0].percent, 0.5f);
  const auto& origin = list_items(s->get(PropertyId::TransformOrigin));
  EXPECT_FLOAT_EQ(std::get<LengthPercentage>(origin[0]).percent, 0);
  EXPECT_FLOAT_EQ(std::get<LengthPercentage>(origin[1]).length, 10);

  ASSERT_EQ(s->font_families().size(), 3u);
  EXPECT_EQ(s->font_families()[0].name, "-apple-system");
  EXPECT_EQ(s->font_families()[1].name, "Helvetica Neue");
  EXPECT_TRUE(s->font_families()[2].generic);
  EXPECT_EQ(s->font_variations()[0].tag, 0x77676874u);
  EXPECT_EQ(s->font_stretch_x64(), 75 * 64);
  EXPECT_EQ(s->font_style_x256(), 20 * 256);
  EXPECT_EQ(s->font_weight_x64(), 400 * 64);
  const auto& timing = list_items(s->get(PropertyId::AnimationTimingFunction));
  EXPECT_EQ(std::get<Ptr<TimingFunction>>(timing[0])->steps, 52);
  EXPECT_EQ(std::get<Ptr<TimingFunction>>(timing[0])->position, TimingFunction::StepPosition::JumpNone);
}

// The text of computed values of the families whose browser form is a used value (tracks,
// transforms) or that the recorded corpus does not reach, and of shorthands.
TEST(Values, CssTextOfEveryFamilyAndOfShorthands) {
  const Case cases[] = {
      {"grid-template-columns: [a] repeat(3, minmax(0, 1fr)) [b c] 10% fit-content(5px)",
       PropertyId::GridTemplateColumns, "[a] repeat(3, minmax(0px, 1fr)) [b c] 10% fit-content(5px)"},
      {"grid-template-rows: repeat(auto-fill, [x] 20px [y])", PropertyId::GridTemplateRows,
       "repeat(auto-fill, [x] 20px [y])"},
      {"grid-auto-rows: min-content 2fr", PropertyId::GridAutoRows, "min-content 2fr"},
      {"grid-template-areas: 'a a b' 'c c b'", PropertyId::GridTemplateAreas, "\"a a b\" \"c c b\""},
      {"grid-row-start: span 2 main", PropertyId::GridRowStart, "span 2 main"},
      {"transform: rotate(90deg) translateX(50%) scale(2, 3)", PropertyId::Transform,
       "rotate(90deg) translateX(50%) scale(2, 3)"},
      {"transform: none", PropertyId::Transform, "none"},
      {"rotate: 1 0 0 45deg", PropertyId::Rotate, "1 0 0 45deg"},
      {"content: 'a\\\"b' counter(x) attr(title) open-quote", PropertyId::Content,
       "\"a\\\"b\" counter(x) attr(title) open-quote"},
      {"font-variation-settings: 'wght' 650, 'wdth' 80", PropertyId::FontVariationSettings,
       "\"wght\" 650, \"wdth\" 80"},
      {"font-family: 'serif', Foo, '2x'", PropertyId::FontFamily, "\"serif\", Foo, \"2x\""},
      {"box-shadow: none", PropertyId::BoxShadow, "none"},
      {"background-image: radial-gradient(20px 30px at 10% 0, red, 40%, blue)", PropertyId::BackgroundImage,
       "radial-gradient(20px 30px at 10% 0px, rgb(255, 0, 0), 40%, rgb(0, 0, 255))"},
      {"background-image: conic-gradient(from 90deg, red, blue 90deg)", PropertyId::BackgroundImage,
       "conic-gradient(from 90deg, rgb(255, 0, 0), rgb(0, 0, 255) 90deg)"},
      {"background-image: linear-gradient(to bottom, red, blue)", PropertyId::BackgroundImage,
       "linear-gradient(rgb(255, 0, 0), rgb(0, 0, 255))"},
      {"animation-timing-function: steps(1, start), cubic-bezier(0.42, 0, 1, 1)", PropertyId::AnimationTimingFunction,
       "steps(1, start), ease-in"},
      {"text-decoration-line: none", PropertyId::TextDecorationLine, "none"},
      {"content: counters(x, '.', decimal) counter(y, lower-roman)", PropertyId::Content,
       "counters(x, \".\") counter(y, lower-roman)"},
      {"content: counters(x)", PropertyId::Content, "normal"},  // a separator is required
      {"content: counter(x, 'a')", PropertyId::Content, "normal"},
      {"grid-auto-flow: dense", PropertyId::GridAutoFlow, "row dense"},
      {"background-repeat: no-repeat repeat", PropertyId::BackgroundRepeat, "repeat-y"},
      {"border-spacing: 2px 4px", PropertyId::BorderSpacing, "2px 4px"},
      // Shorthands, from their longhands.
      {"margin: 1px 2px 3px", PropertyId::MarginShorthand, "1px 2px 3px"},
      {"inset: 1px 2px 1px 2px", PropertyId::InsetShorthand, "1px 2px"},
      {"padding: 1px 2px 3px 4px", PropertyId::PaddingShorthand, "1px 2px 3px 4px"},
      {"border: 2px solid red", PropertyId::BorderShorthand, "2px solid rgb(255, 0, 0)"},
      {"border: 2px solid red; border-left-width: 1px", PropertyId::BorderShorthand, ""},
      {"border-top: 2px dashed", PropertyId::BorderTopShorthand, "2px dashed currentcolor"},
      {"border-radius: 1px 2px / 3px", PropertyId::BorderRadiusShorthand, "1px 2px / 3px"},
      {"flex: 2", PropertyId::FlexShorthand, "2 1 0%"},
      {"flex: none", PropertyId::FlexShorthand, "0 0 auto"},
      {"grid-area: a / 2", PropertyId::GridAreaShorthand, "a / 2"},
      {"grid-column: 1 / -1", PropertyId::GridColumnShorthand, "1 / -1"},
      {"overflow: hidden scroll", PropertyId::OverflowShorthand, "hidden scroll"},
      {"transition: opacity 1s, color 2s ease-in 1s", PropertyId::TransitionShorthand,
       "opacity 1s, color 2s ease-in 1s"},
      {"text-decoration: underline dotted red", PropertyId::TextDecorationShorthand,
       "underline dotted rgb(255, 0, 0)"},
      {"list-style: square inside", PropertyId::ListStyleShorthand, "inside none square"},
  };
  for (const auto& c : cases) {
    auto s = style_of("", c.declaration);
    EXPECT_EQ(s->css_text(c.property), c.computed) << c.declaration;
  }
  // Every shorthand has a text, none stops the program.
  auto s = style_of("", "border: 1px solid; transition: opacity 1s; animation: a 2s; background: red");
  for (std::size_t i = kLonghandCount + 1; i < static_cast<std::size_t>(PropertyId::Count); ++i) {
    const auto id = static_cast<PropertyId>(i);
    EXPECT_FALSE(s->css_text(id).empty()) << property_name(id);
  }
}

// Border and outline widths snap to whole device pixels (down, but to one device pixel at least
// when above 0), and a side with a style but no width is medium.
TEST(Values, BorderWidthsSnapToDevicePixels) {
  struct SnapCase {
    const char* declaration;
    float device_pixel_ratio;
    PropertyId property;
    const char* computed;
  };
  const SnapCase cases[] = {
      {"border-top: 2.7px solid", 1, PropertyId::BorderTopWidth, "2px"},
      {"border-top: 0.5px solid", 1, PropertyId::BorderTopWidth, "1px"},
      {"border-top: 0.01px solid", 1, PropertyId::BorderTopWidth, "1px"},
      {"border-top: 0 solid", 1, PropertyId::BorderTopWidth, "0px"},
      {"border-top: 0.15em solid", 1, PropertyId::BorderTopWidth, "3px"},  // 3 px at 20 px
      {"border-top: 2.7px solid", 2, PropertyId::BorderTopWidth, "2.5px"},
      {"border-top: 0.2px solid", 2, PropertyId::BorderTopWidth, "0.5px"},
      {"border-top: 0.3px solid", 10, PropertyId::BorderTopWidth, "0.3px"},
      {"border-top: 2.7px hidden", 1, PropertyId::BorderTopWidth, "0px"},
      {"border-style: solid", 1, PropertyId::BorderLeftWidth, "3px"},
      {"border-left-style: dashed; border-width: thin", 1, PropertyId::BorderLeftWidth, "1px"},
      {"border-top-style: solid", 1, PropertyId::BorderBottomWidth, "0px"},
      {"outline-style: solid", 1, PropertyId::OutlineWidth, "3px"},
      {"outline: 0.4px solid", 1, PropertyId::OutlineWidth, "1px"},
      {"outline: 3.9px dotted", 1, PropertyId::OutlineWidth, "3px"},
  };
  for (const SnapCase& c : cases) {
    auto s = style_of("", c.declaration, c.device_pixel_ratio);
    EXPECT_EQ(s->css_text(c.property), c.computed) << c.declaration << " at " << c.device_pixel_ratio;
  }
}

TEST(Values, EncodingsAndInitials) {
  auto s = style_of(".x { border-top: 2.5px solid; font-style: italic; font-weight: 650 }");
  EXPECT_EQ(s->border_width_au(Side::Top), 120);  // snapped to 2 px
  EXPECT_EQ(s->border_width_au(Side::Left), 0);  // medium, but the style is none
  EXPECT_EQ(s->font_style_x256(), 0x6400);
  EXPECT_EQ(s->font_weight_x64(), 650 * 64);
  auto init = ComputedStyle::initial();
  EXPECT_EQ(init->css_text(PropertyId::Display), "inline");
  EXPECT_EQ(init->display().outside, DisplayOutside::Inline);
  EXPECT_FLOAT_EQ(init->font_size(), 16);
  EXPECT_EQ(init->css_text(PropertyId::BackgroundColor), "rgba(0, 0, 0, 0)");
}

TEST(Values, RefusedValues) {
  // Values the layout side cannot take are invalid like any other; the earlier value stays.
  const char* refused[] = {
      "grid-template-columns: fit-content(calc(10px + 5%))",
      "grid-template-columns: repeat(0, 1fr)",
      "top: anchor(--a top)",
      "width: anchor-size(--a width)",
      "grid-template-areas: 'a b' 'b a'",
      "transition-timing-function: cubic-bezier(2, 0, 0, 1)",
      "animation-timing-function: steps(0)",
      "color: rgb(1, 2%, 3)",
      "flex: 1 2 3 4",
      "font: bold",
      "display: inline block list-item flex",
  };
  for (const char* css : refused) {
    auto s = style_of("", std::string(css) + "; color: red");
    EXPECT_EQ(s->css_text(PropertyId::Color), "rgb(255, 0, 0)") << css;
    auto tokens = tokenize(css);
    auto raws = parse_declaration_list(TokenStream(tokens));
    ASSERT_EQ(raws.size(), 1u);
    std::vector<PropertyDeclaration> out;
    EXPECT_FALSE(parse_declaration(tokens, raws[0], out)) << css;
  }
}

TEST(Values, TimingFunctions) {
  auto steps = [](const char* css) {
    auto tokens = tokenize(css);
    TokenStream s(tokens);
    return *parse_timing_function(s);
  };
  struct TimingCase {
    const char* css;
    double input, output;
  };
  const TimingCase cases[] = {
      {"steps(4, end)", 0.3, 0.25},     {"steps(4, start)", 0.3, 0.5},   {"steps(4, jump-none)", 0.5, 2.0 / 3},
      {"steps(4, jump-both)", 0.1, 0.2}, {"steps(52, end)", 1.0, 1.0},   {"step-start", 0.0, 1.0},
      {"linear", 0.42, 0.42},           {"ease-in-out", 0.5, 0.5},      {"cubic-bezier(0, 0, 1, 1)", 0.3, 0.3},
      // The largest step count: jump-both has one jump more than a 32-bit integer holds.
      {"steps(2147483647, jump-both)", 0.5, 0.5}, {"steps(2147483647, jump-both)", 1.0, 1.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(steps(c.css).apply(c.input), c.output, 1e-4) << c.css;
}

}  // namespace
}  // namespace cressa

namespace cressa {
namespace {

// Font-relative units ask the device's metrics provider; without metrics the CSS fallbacks apply.
TEST(Values, FontRelativeUnits) {
  struct Metrics : FontMetricsProvider {
    FontMetrics query_font_metrics(const FontQuery& font, float size) const override {
      ++queries;
      last_family = font.families.empty() ? "" : font.families[0].name;
      FontMetrics m;
      m.x_height = size * 0.25f;
      m.zero_advance_measure = size * 0.6f;
      m.ascent = size * 0.9f;
      return m;
    }
    float base_size_for_generic(GenericFamily g) const override { return g == GenericFamily::Monospace ? 10.0f : 16.0f; }
    mutable int queries = 0;
    mutable std::string last_family;
  };
  auto metrics = std::make_shared<Metrics>();
  auto style_with = [&](std::shared_ptr<const FontMetricsProvider> provider, const char* css) {
    TestTree tree;
    NodeId html = tree.element(0, "html");
    NodeId div = tree.element(html, "div", {{"style", css}});
    Device device;
    device.font_metrics = std::move(provider);
    StyleSet styles(device);
    tree.restyle(styles);
    return tree.node(div).data->primary;
  };
  const char* css = "font: 20px Inter; width: 2ex; height: 1ch; margin-left: 1cap; margin-right: 1ic";
  auto s = style_with(metrics, css);
  EXPECT_EQ(s->css_text(PropertyId::Width), "10px");
  EXPECT_EQ(s->css_text(PropertyId::Height), "12px");
  EXPECT_EQ(s->css_text(PropertyId::MarginLeft), "18px");   // no cap height: the ascent
  EXPECT_EQ(s->css_text(PropertyId::MarginRight), "20px");  // no ideographic advance: 1em
  EXPECT_EQ(metrics->last_family, "Inter");
  auto f = style_with(nullptr, css);
  EXPECT_EQ(f->css_text(PropertyId::Width), "20px");   // 0.5em per ex
  EXPECT_EQ(f->css_text(PropertyId::Height), "10px");  // 0.5em per ch
  int before = metrics->queries;
  (void)style_with(metrics, "width: 5em");
  EXPECT_EQ(metrics->queries, before);  // no font-relative unit, no query
  EXPECT_EQ(style_with(metrics, "font-family: monospace; font-size: medium")->css_text(PropertyId::FontSize), "10px");
}

}  // namespace
}  // namespace cressa
