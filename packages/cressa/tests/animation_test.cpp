#include <gtest/gtest.h>

#include "cressa/stylesheet.h"
#include "test_tree.h"

namespace cressa {
namespace animation_test {

using testing::TestTree;

struct Doc {
  TestTree tree;
  StyleSet styles;
  DocumentAnimations animations;
  NodeId html, div;
  Doc(std::string_view css, double now) {
    html = tree.element(0, "html");
    div = tree.element(html, "div");
    styles.append_sheet(Stylesheet::parse(css, Origin::Author));
    tree.restyle(styles, now, &animations);
  }
  // One frame as the document runs it: tick, mark animated elements, restyle.
  void frame(double now) {
    for (auto& [key, set] : animations.sets) {
      set.tick(now);
      add_restyle_hint(tree, key.node, kRestyleSelf);
    }
    tree.restyle(styles, now, &animations);
    for (auto& [key, set] : animations.sets) set.clean_up();
    std::erase_if(animations.sets, [](const auto& e) { return e.second.empty(); });
  }
  std::string css(PropertyId p) { return tree.style(div).css_text(p); }
};

TEST(Animation, StepsAnimationSampledAtChosenTimes) {
  Doc d(".wave { background-position: 0 0; animation: tuvik-wave 2.65s steps(52, end) 1 both }"
        " @keyframes tuvik-wave { from { background-position: 0 0 } to { background-position: -3744px 0 } }",
        0);
  d.tree.set_attr(d.div, "class", "wave");
  d.frame(10);  // the animation starts now
  struct Sample {
    double t;
    const char* x;
  };
  const Sample samples[] = {
      {10.0, "0px"},          {10.0 + 2.65 / 52 * 0.99, "0px"}, {10.0 + 2.65 / 52 * 1.01, "-72px"},
      {10.0 + 1.33, "-1872px"}, {10.0 + 2.64, "-3672px"},       {10.0 + 2.651, "-3744px"},
      {15.0, "-3744px"},  // fill both holds the last frame
  };
  for (const auto& s : samples) {
    d.frame(s.t);
    EXPECT_EQ(d.css(PropertyId::BackgroundPositionX), s.x) << s.t;
  }
  ASSERT_EQ(d.animations.sets.size(), 1u);
  const auto& a = d.animations.sets.begin()->second.animations.at(0);
  EXPECT_EQ(a.state, AnimationState::Finished);
  EXPECT_FALSE(d.animations.sets.begin()->second.needs_animation_ticks());
}

TEST(Animation, DelayDirectionAndIterations) {
  Doc d("div { animation: grow 1s linear 0.5s 2 alternate } @keyframes grow { 0% { opacity: 0 } 100% { opacity: 1 } }", 0);
  EXPECT_EQ(d.css(PropertyId::Opacity), "1");  // in the delay without backwards fill: no effect
  d.frame(0.75);
  EXPECT_EQ(d.css(PropertyId::Opacity), "0.25");
  d.frame(1.75);  // second iteration runs backwards
  EXPECT_EQ(d.css(PropertyId::Opacity), "0.75");
  d.frame(3);
  EXPECT_EQ(d.css(PropertyId::Opacity), "1");  // finished, no forwards fill
}

TEST(Animation, TransitionStartedByAChange) {
  Doc d("div { width: 10px; opacity: 1; transition: width 1s linear, opacity 0.2s ease-out 1s }"
        " div.wide { width: 110px; opacity: 0 }",
        0);
  EXPECT_TRUE(d.animations.sets.empty());  // the first style starts no transition
  d.tree.set_attr(d.div, "class", "wide");
  d.frame(1);
  EXPECT_EQ(d.css(PropertyId::Width), "10px");
  EXPECT_EQ(d.css(PropertyId::Opacity), "1");  // delayed: holds the start value
  d.frame(1.5);
  EXPECT_EQ(d.css(PropertyId::Width), "60px");
  d.frame(2.1);
  EXPECT_EQ(d.css(PropertyId::Width), "110px");
  EXPECT_NE(d.css(PropertyId::Opacity), "1");
  d.frame(3);
  EXPECT_EQ(d.css(PropertyId::Width), "110px");
  EXPECT_EQ(d.css(PropertyId::Opacity), "0");
  EXPECT_TRUE(d.animations.sets.empty());
}

TEST(Animation, ReversedTransitionStartsFromTheCurrentValue) {
  Doc d("div { width: 0px; transition: width 1s linear } div.on { width: 100px }", 0);
  // Each step sets the class (when given) at its time, then samples the width (when given).
  struct Step {
    const char* cls;
    double t;
    const char* width;
  };
  const Step steps[] = {
      {"on", 0, nullptr}, {nullptr, 0.5, "50px"},
      // Going back from halfway takes half the duration (the reversing shortening factor).
      {"", 0.5, nullptr}, {nullptr, 0.75, "25px"}, {nullptr, 1.0, "0px"},
      // Reversed again at a quarter of the way back: the shortened factors compose.
      {"on", 2.0, nullptr}, {nullptr, 2.5, "50px"},
      {"", 2.5, nullptr}, {nullptr, 2.625, "37.5px"},  // a quarter of the shortened 0.5 s
      // factor |0.25 * 0.5 + 1 - 0.5| = 0.625 of 1 s, from 37.5px to 100px
      {"on", 2.625, nullptr}, {nullptr, 2.625 + 0.3125, "68.75px"}, {nullptr, 2.625 + 0.625, "100px"},
  };
  for (const auto& s : steps) {
    if (s.cls) d.tree.set_attr(d.div, "class", s.cls);
    d.frame(s.t);
    if (s.width) {
      EXPECT_EQ(d.css(PropertyId::Width), s.width) << s.t;
    }
  }
  EXPECT_TRUE(d.animations.sets.empty());
}

TEST(Animation, ChangingBackToTheCurrentValueEndsTheTransition) {
  Doc d("div { width: 0px; transition: width 1s linear } div.on { width: 100px } div.half { width: 50px }", 0);
  d.tree.set_attr(d.div, "class", "on");
  d.frame(0);
  d.frame(0.5);
  d.tree.set_attr(d.div, "class", "half");  // exactly where the transition is now
  d.frame(0.5);
  d.frame(0.75);
  EXPECT_EQ(d.css(PropertyId::Width), "50px");
  EXPECT_TRUE(d.animations.sets.empty());
}

}  // namespace animation_test
}  // namespace cressa
