// The chrome document's two stylesheets, read by the style engine the chrome document uses: every
// rule must survive parsing (a selector the engine refuses drops its whole rule) and every
// declaration must be accepted (an invalid one is dropped silently).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cressa/declaration.h"
#include "cressa/stylesheet.h"
#include "kestrin_browser/ui/chrome_stylesheets.h"

namespace {

using namespace kestrin_browser;

// What the source text holds, found without the engine: the declarations ("name: value") and the
// number of blocks that are style rules (not @media, @keyframes or keyframe blocks).
struct SourceOutline {
  std::vector<std::pair<std::string, std::string>> declarations;
  std::size_t style_rules = 0;
};

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \n\t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \n\t") - first + 1));
}

SourceOutline outline(std::string_view css) {
  std::string text;
  for (std::size_t i = 0; i < css.size(); ++i) {  // without comments
    if (css.compare(i, 2, "/*") == 0) {
      i = css.find("*/", i + 2) + 1;
      continue;
    }
    text += css[i];
  }
  SourceOutline out;
  std::vector<std::string> headers;  // of the open blocks
  std::string pending;
  for (char c : text) {
    if (c == '{') {
      const std::string header = trimmed(pending);
      const bool in_keyframes = !headers.empty() && headers.back().starts_with("@keyframes");
      if (!header.starts_with("@") && !in_keyframes) ++out.style_rules;
      headers.push_back(header);
      pending.clear();
    } else if (c == '}' || c == ';') {
      const std::string declaration = trimmed(pending);
      if (!declaration.empty()) {
        const auto colon = declaration.find(':');
        out.declarations.emplace_back(trimmed(declaration.substr(0, colon)), trimmed(declaration.substr(colon + 1)));
      }
      pending.clear();
      if (c == '}') headers.pop_back();
    } else {
      pending += c;
    }
  }
  return out;
}

std::size_t parsed_style_rules(const std::vector<cressa::Rule>& rules) {
  std::size_t count = 0;
  for (const auto& rule : rules) {
    if (std::holds_alternative<cressa::StyleRule>(rule.value)) ++count;
    if (const auto* media = std::get_if<cressa::MediaRule>(&rule.value)) count += parsed_style_rules(media->rules);
  }
  return count;
}

std::vector<const cressa::MediaRule*> media_rules(const cressa::Stylesheet& sheet) {
  std::vector<const cressa::MediaRule*> out;
  for (const auto& rule : sheet.rules()) {
    if (const auto* media = std::get_if<cressa::MediaRule>(&rule.value)) out.push_back(media);
  }
  return out;
}

bool matches_at(const cressa::MediaRule& rule, float width) {
  cressa::Device device;
  device.viewport_width = width;
  device.viewport_height = 800;
  return rule.media.matches(device);
}

TEST(ChromeStylesheets, EveryRuleAndDeclarationIsAcceptedByTheStyleEngine) {
  for (const auto& [name, css] : {std::pair{"chrome", ui::chrome_stylesheet()}, std::pair{"developer tools", ui::developer_tools_stylesheet()}}) {
    const auto source = outline(css);
    ASSERT_GT(source.style_rules, 20u) << name;
    for (const auto& [property, value] : source.declarations) {
      cressa::DeclarationBlock block;
      EXPECT_TRUE(block.set_property(property, value)) << name << ": " << property << ": " << value;
    }
    const auto sheet = cressa::Stylesheet::parse(css, cressa::Origin::UserAgent);
    EXPECT_EQ(parsed_style_rules(sheet->rules()), source.style_rules) << name << ": a rule was dropped";
  }
}

TEST(ChromeStylesheets, NarrowWindowRulesAndTheMascotAnimation) {
  const auto chrome = cressa::Stylesheet::parse(ui::chrome_stylesheet(), cressa::Origin::UserAgent);
  const auto narrow = media_rules(*chrome);
  ASSERT_EQ(narrow.size(), 2u);
  // At 781 px the address field is centred; from 780 px it flows in the bar; from 520 px the
  // narrowest layout applies in addition.
  EXPECT_FALSE(matches_at(*narrow[0], 781));
  EXPECT_TRUE(matches_at(*narrow[0], 780));
  EXPECT_TRUE(matches_at(*narrow[0], 520));
  EXPECT_FALSE(matches_at(*narrow[1], 521));
  EXPECT_TRUE(matches_at(*narrow[1], 520));

  const cressa::KeyframesRule* wave = nullptr;
  for (const auto& rule : chrome->rules()) {
    if (const auto* keyframes = std::get_if<cressa::KeyframesRule>(&rule.value); keyframes && keyframes->name == "tuvik-wave") {
      wave = keyframes;
    }
  }
  ASSERT_NE(wave, nullptr);
  ASSERT_EQ(wave->keyframes.size(), 2u);
  EXPECT_EQ(wave->keyframes[0].offsets, std::vector<float>{0.0f});
  EXPECT_EQ(wave->keyframes[1].offsets, std::vector<float>{1.0f});
  // 52 steps of 72 px over the 3816 px strip, once, holding the last frame.
  EXPECT_NE(ui::chrome_stylesheet().find("animation: tuvik-wave 2.65s steps(52, end) 1 both;"), std::string_view::npos);
  EXPECT_NE(ui::chrome_stylesheet().find("background-position: -3744px 0;"), std::string_view::npos);

  const auto tools = cressa::Stylesheet::parse(ui::developer_tools_stylesheet(), cressa::Origin::UserAgent);
  const auto tools_narrow = media_rules(*tools);
  ASSERT_EQ(tools_narrow.size(), 1u);
  EXPECT_TRUE(matches_at(*tools_narrow[0], 520));
  EXPECT_FALSE(matches_at(*tools_narrow[0], 521));
}

}  // namespace
