// Compares the boxes of the corpus cases with the ones headless Chromium recorded for them
// (corpus/record_boxes.py): every element with an id must be within 1 px in position and size.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "corpus_case.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// A file that cannot be opened gives an empty string; no error is raised here.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::filesystem::path corpus_dir{TAVRIN_CORPUS_DIR};

class CorpusTest : public ::testing::TestWithParam<std::string> {};

// The parameter is the stem of a case file and also its key in the recorded boxes. The recorded
// ids drive the comparison: each must exist in the rebuilt tree, which is laid out in 800 by 600
// of available space.
TEST_P(CorpusTest, MatchesChromiumWithinOnePixel) {
  const auto expected = read_expected_boxes(read(corpus_dir / "expected_boxes.txt"));
  const std::string name = GetParam();
  ASSERT_TRUE(expected.contains(name)) << "no recorded boxes for " << name;
  TestTree tree;
  const BuiltCase built = build_case(read(corpus_dir / "cases" / (name + ".html")), tree);
  tree.layout(built.root, {AvailableSpace::definite(800), AvailableSpace::definite(600)});
  for (const auto& [id, want] : expected.at(name)) {
    // Fatal, because at(id) on the next line would throw for a missing id. The remaining ids of
    // the case are then not compared.
    ASSERT_TRUE(built.by_id.contains(id)) << id;
    const CorpusBox got = absolute_box(tree, built, built.by_id.at(id));
    const bool close = std::abs(got.x - want.x) <= 1.0f && std::abs(got.y - want.y) <= 1.0f &&
                       std::abs(got.width - want.width) <= 1.0f && std::abs(got.height - want.height) <= 1.0f;
    EXPECT_TRUE(close) << name << " #" << id << ": got (" << got.x << ", " << got.y << ", " << got.width << " x "
                       << got.height << "), Chromium (" << want.x << ", " << want.y << ", " << want.width << " x "
                       << want.height << ")";
  }
}

// Directory iteration has no specified order, so the names are sorted to keep the test order
// stable.
std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir / "cases")) {
    if (entry.path().extension() == ".html") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Chromium, CorpusTest, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so a-b becomes a_b. Two stems that differ only in that
                           // character would clash.
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
