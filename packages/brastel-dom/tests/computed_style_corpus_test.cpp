// The computed values of the style cases (packages/tavrin/tests/corpus/style-cases), styled through
// the document, against the values headless Chromium recorded for them (record_styles.py).

#include <gtest/gtest.h>

#include <sstream>

#include "cressa/computed_style.h"
#include "cressa/property.h"
#include "laid_out.h"

namespace brastel_dom {
namespace {

using namespace brastel_dom::testing;

const std::filesystem::path corpus_dir{TAVRIN_CORPUS_DIR};

// Gives file names without their extension, which the test uses both to find the page and to match
// the expected lines. Sorted because directory iteration has no set order.
std::vector<std::string> style_cases() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir / "style-cases")) {
    if (entry.path().extension() == ".html") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class StyleCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(StyleCorpus, MatchesChromium) {
  const std::string name = GetParam();
  auto laid = lay_out(corpus_case_body(read_file(corpus_dir / "style-cases" / (name + ".html"))));
  std::istringstream expected(read_file(corpus_dir / "expected_styles.txt"));
  int compared = 0;
  // <case> <id> <property>: <value>
  for (std::string line; std::getline(expected, line);) {
    std::istringstream fields(line);
    std::string case_name, id, property;
    fields >> case_name >> id >> property;
    // The expected file covers every case, so lines of other cases are skipped, as are lines with
    // fewer than three fields.
    if (case_name != name || property.empty()) continue;
    property.pop_back();  // the colon
    // Taken from the line, not the stream, since a value may hold spaces: `case1 box margin: 1px
    // 2px` gives the property `margin` and the value `1px 2px`.
    const std::string want = line.substr(std::min(line.size(), line.find(": ") + 2));
    const auto node = find_id(*laid->doc, laid->frame.html, id);
    ASSERT_TRUE(node) << id;
    const auto prop = ::cressa::property_from_name(property);
    ASSERT_TRUE(prop) << property;
    const auto style = laid->doc->node(*node).primary_styles();
    ASSERT_TRUE(style) << id;
    EXPECT_EQ(style->css_text(*prop), want) << name << " #" << id << " " << property;
    ++compared;
  }
  // A page without expected lines would otherwise pass with nothing checked.
  EXPECT_GT(compared, 0);
}

// Makes one test for each page found, so a new page needs expected lines but no change here.
INSTANTIATE_TEST_SUITE_P(Chromium, StyleCorpus, ::testing::ValuesIn(style_cases()), corpus_test_name);

}  // namespace
}  // namespace brastel_dom
