// The style engine driven through the document: media changes from the viewport, state and
// attribute changes through snapshots, transitions and a stepped animation over resolve_stylist.
#include <gtest/gtest.h>

#include <string>

#include "brastel_dom/cressa/recalc_style.h"
#include "test_support.h"

namespace brastel_dom {
namespace {

using namespace brastel_dom::testing;
using ::cressa::PropertyId;

// <html><body><style>css</style><div class=box><span/></div><input type=checkbox/></body></html>
struct StyledDocument {
  TestDocument doc;
  NodeId html, body, box, span, checkbox;
  explicit StyledDocument(const char* css) {
    auto m = doc->mutate();
    const Frame f = make_frame(m);
    html = f.html;
    body = f.body;
    NodeId style = element(m, "style");
    box = element(m, "div", {{"class", "box"}});
    span = element(m, "span");
    checkbox = element(m, "input", {{"type", "checkbox"}});
    append(m, style, {m.create_text_node(css)});
    append(m, body, {style, box, checkbox});
    append(m, box, {span});
    m.flush();
  }
  std::string css(NodeId id, PropertyId property) { return doc->node(id).primary_styles()->css_text(property); }
  void set_class(NodeId id, const char* value) {
    auto m = doc->mutate();
    m.set_attribute(id, QualName::plain("class"), value);
  }
};

TEST(StyleEngineDocument, ViewportChangesFlipMediaRules) {
  StyledDocument d(".box { width: 1px } @media (max-width: 780px) { .box { width: 2px } }"
                   " @media (max-width: 520px) { .box { width: 3px } }"
                   " @media (orientation: portrait) { span { height: 4px } }");
  struct Step {
    std::uint32_t width, height;
    float scale;
    const char* box_width;
    const char* span_height;
  };
  const Step steps[] = {
      {781, 600, 1, "1px", "auto"}, {780, 600, 1, "2px", "auto"}, {520, 600, 1, "3px", "4px"},
      {1040, 1300, 2, "3px", "4px"},  // 520 by 650 CSS px at a scale of 2
      {1600, 900, 1, "1px", "auto"},
  };
  for (const auto& s : steps) {
    d.doc->set_viewport({s.width, s.height, s.scale});
    d.doc->resolve_stylist(0);
    EXPECT_EQ(d.css(d.box, PropertyId::Width), s.box_width) << s.width << " at " << s.scale;
    EXPECT_EQ(d.css(d.span, PropertyId::Height), s.span_height) << s.width << " at " << s.scale;
  }
}

TEST(StyleEngineDocument, StateAndAttributeChangesThroughSnapshots) {
  StyledDocument d(".box:hover span { color: rgb(1, 2, 3) } .box[data-on] { width: 5px }"
                   " [lang|=en] { height: 6px } input:checked { width: 7px } input:disabled { height: 8px }");
  d.doc->resolve_stylist(0);
  const std::string initial_color = d.css(d.span, PropertyId::Color);

  // Hover: the document snapshots the node, then changes its state bits.
  d.doc->snapshot_node(d.box);
  d.doc->node(d.box).element_state |= node::element_state::hover;
  d.doc->resolve_stylist(0);
  EXPECT_EQ(d.css(d.span, PropertyId::Color), "rgb(1, 2, 3)");
  EXPECT_TRUE(d.doc->snapshots.empty());
  EXPECT_FALSE(d.doc->node(d.box).has_snapshot);

  d.doc->snapshot_node(d.box);
  d.doc->node(d.box).element_state &= ~node::element_state::hover;
  d.doc->resolve_stylist(0);
  EXPECT_EQ(d.css(d.span, PropertyId::Color), initial_color);

  // Attributes through the mutator, which snapshots before it changes them.
  {
    auto m = d.doc->mutate();
    m.set_attribute(d.box, QualName::plain("data-on"), "");
    m.set_attribute(d.span, QualName::plain("lang"), "en");
  }
  d.doc->resolve_stylist(0);
  EXPECT_EQ(d.css(d.box, PropertyId::Width), "5px");
  EXPECT_EQ(d.css(d.span, PropertyId::Height), "6px");
  {
    auto m = d.doc->mutate();
    m.set_attribute(d.span, QualName::plain("lang"), "english");
  }
  d.doc->resolve_stylist(0);
  EXPECT_EQ(d.css(d.span, PropertyId::Height), "auto");

  // :checked follows the checkbox's own checked value (form-control construction gives it its
  // checkbox data), :disabled the state bit.
  EXPECT_EQ(d.css(d.checkbox, PropertyId::Width), "auto");
  d.doc->node(d.checkbox).element_data()->special_data = node::special::CheckboxInput{true};
  d.doc->snapshot_node(d.checkbox);
  d.doc->node(d.checkbox).element_state |= node::element_state::disabled;
  d.doc->node(d.checkbox).add_restyle_hint(node::restyle::self_and_descendants);
  d.doc->node(d.checkbox).mark_ancestors_dirty();
  d.doc->resolve_stylist(0);
  EXPECT_EQ(d.css(d.checkbox, PropertyId::Width), "7px");
  EXPECT_EQ(d.css(d.checkbox, PropertyId::Height), "8px");
}

TEST(StyleEngineDocument, TransitionStartedByAClassChange) {
  StyledDocument d(".box { width: 0px; transition: width 160ms linear } .box.on { width: 160px }");
  d.doc->resolve_stylist(1);
  EXPECT_FALSE(d.doc->is_animating());
  d.set_class(d.box, "box on");
  d.doc->resolve_stylist(2);
  EXPECT_TRUE(d.doc->is_animating());
  EXPECT_EQ(d.css(d.box, PropertyId::Width), "0px");
  d.doc->resolve_stylist(2.04);
  EXPECT_EQ(d.css(d.box, PropertyId::Width), "40px");
  d.doc->resolve_stylist(2.12);
  EXPECT_EQ(d.css(d.box, PropertyId::Width), "120px");
  d.doc->resolve_stylist(2.2);
  EXPECT_EQ(d.css(d.box, PropertyId::Width), "160px");
  EXPECT_FALSE(d.doc->is_animating());
  EXPECT_TRUE(d.doc->animations->sets.empty());
}

TEST(StyleEngineDocument, SteppedSpriteAnimationSampledAtChosenTimes) {
  StyledDocument d(".box span { background-position: 0 0 }"
                   " .box.wave span { animation: tuvik-wave 2.65s steps(52, end) 1 both }"
                   " @keyframes tuvik-wave { from { background-position: 0 0 } to { background-position: -3744px 0 } }");
  d.doc->resolve_stylist(0);
  d.set_class(d.box, "box wave");
  d.doc->resolve_stylist(5);
  EXPECT_TRUE(d.doc->is_animating());
  // Later frames change nothing in the tree: each tick marks the span's ancestors so that the
  // traversal reaches it.
  const double frame = 2.65 / 52;
  struct Sample {
    double t;
    const char* x;
  };
  const Sample samples[] = {
      {5 + frame * 0.5, "0px"},   {5 + frame * 1.5, "-72px"},   {5 + frame * 26.5, "-1872px"},
      {5 + frame * 51.5, "-3672px"}, {5 + 2.66, "-3744px"},       {9, "-3744px"},
  };
  for (const auto& s : samples) {
    d.doc->resolve_stylist(s.t);
    EXPECT_EQ(d.css(d.span, PropertyId::BackgroundPositionX), s.x) << s.t;
  }
  EXPECT_FALSE(d.doc->is_animating());  // finished, holding its last frame
}

TEST(StyleEngineDocument, DisplayNoneEndsAnimationsAndTransitions) {
  StyledDocument d("span { animation: spin 1s linear infinite; opacity: 1 } .hidden { display: none }"
                   " .box { width: 10px; transition: width 1s linear, opacity 1s linear } .box.wide { width: 110px }"
                   " .box.faded { opacity: 0 } @keyframes spin { from { opacity: 0 } to { opacity: 1 } }");
  d.doc->resolve_stylist(0);
  EXPECT_TRUE(d.doc->is_animating());
  d.doc->resolve_stylist(0.25);
  EXPECT_EQ(d.css(d.span, PropertyId::Opacity), "0.25");

  // Hiding the span's parent ends the span's animation: no more frames are needed.
  d.set_class(d.box, "box hidden");
  d.doc->resolve_stylist(0.5);
  EXPECT_FALSE(d.doc->is_animating());
  EXPECT_TRUE(d.doc->animations->sets.empty());

  // Shown again, the animation starts over; the box, which had no style while hidden, starts no
  // transition from the values it had then.
  d.set_class(d.box, "box wide");
  d.doc->resolve_stylist(3);
  EXPECT_EQ(d.css(d.box, PropertyId::Width), "110px");
  d.doc->resolve_stylist(3.25);
  EXPECT_EQ(d.css(d.span, PropertyId::Opacity), "0.25");
  EXPECT_EQ(d.css(d.box, PropertyId::Width), "110px");

  // A running transition on an element that is hidden is dropped as well.
  d.set_class(d.box, "box wide faded");
  d.doc->resolve_stylist(4);
  d.set_class(d.span, "hidden");
  d.doc->resolve_stylist(4.5);
  EXPECT_EQ(d.css(d.box, PropertyId::Opacity), "0.5");
  d.set_class(d.box, "box hidden");
  d.doc->resolve_stylist(4.6);
  EXPECT_FALSE(d.doc->is_animating());
  EXPECT_TRUE(d.doc->animations->sets.empty());
}

}  // namespace
}  // namespace brastel_dom
