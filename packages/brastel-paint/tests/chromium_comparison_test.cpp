// Our screenshots through the whole pipeline (HTML, style, layout, paint, GL) against pictures
// Chromium made once of the same pages (chromium/record_chromium.sh), each within the budget
// written beside it in chromium/budgets.txt.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "brastel_paint_test_support/page.h"
#include "brastel_paint_test_support/render.h"
#include "quennor_render_test_support/golden.h"

namespace {

using namespace brastel_paint_test;

// A page passes when at least `share` percent of its picture is within `levels` of the recorded
// one.
struct Budget {
  std::string page;
  double share = 0;  // percent
  int levels = 0;
};

std::vector<Budget> budgets() {
  std::ifstream file(std::string(BRASTEL_PAINT_CHROMIUM) + "/budgets.txt");
  std::vector<Budget> out;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Budget b;
    // Fields are split at whitespace, so a page name cannot contain spaces: `name 95 8` asks for
    // 95 % within 8 levels.
    fields >> b.page >> b.share >> b.levels;
    out.push_back(b);
  }
  return out;
}

// The page's markup inside its html element.
std::string inner_html(const std::string& path) {
  std::ifstream file(path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string open = "<html>";
  const std::size_t begin = text.find(open);
  // Searching from the end takes the last closing tag. The opening tag must be exactly `<html>`;
  // with attributes it is not found and the whole text is returned.
  const std::size_t end = text.rfind("</html>");
  if (begin == std::string::npos || end == std::string::npos) return text;
  return text.substr(begin + open.size(), end - begin - open.size());
}

TEST(ChromiumComparison, EveryPageMatchesWithinItsBudget) {
  auto target = GlTarget::create(800, 600);
  ASSERT_TRUE(target.has_value()) << (target ? "" : target.error());
  const std::vector<Budget> list = budgets();
  // A budget file that cannot be opened yields an empty list, and without this check the loop
  // would pass having compared nothing.
  ASSERT_GE(list.size(), 20u);
  for (const Budget& b : list) {
    const std::string dir = BRASTEL_PAINT_CHROMIUM;
    // The viewport has the target's size at scale 1, which the size checks below rely on.
    Page page(inner_html(dir + "/pages/" + b.page + ".html"), {800, 600, 1.0f});
    const Image ours = (*target)->paint(page.doc());
    const auto theirs = quennor_test::read_png(dir + "/expected/" + b.page + ".png");
    ASSERT_TRUE(theirs.has_value()) << b.page << ": " << (theirs ? "" : theirs.error());
    ASSERT_EQ(theirs->width, ours.width);
    ASSERT_EQ(theirs->height, ours.height);
    const double share = share_within(ours, *theirs, b.levels);
    std::printf("[chromium] %-28s %6.2f %% within %d levels (budget %.0f %%)\n", b.page.c_str(), share, b.levels, b.share);
    // Setting the variable, even to an empty value, writes the pictures of passing pages too, into
    // the working directory.
    if (share < b.share || std::getenv("KESTRIN_CHROMIUM_WRITE") != nullptr) {
      (void)tarnel_egl_test_support::write_png(ours, b.page + ".ours.png");
    }
    if (share < b.share) {
      // Does not end the test, so the remaining pages are still compared; the assertions above
      // stop it at the first unreadable or wrongly sized picture.
      ADD_FAILURE() << b.page << ": " << share << " % within " << b.levels << " levels, budget " << b.share
                    << " % (our picture is in " << b.page << ".ours.png)";
    }
  }
}

}  // namespace
