// The chrome's look against a real browser's: the start page of the chrome document (three curated
// experiences, no catalog), painted through the whole pipeline onto a headless EGL framebuffer at
// 1280 x 800, against Chromium's picture of the same document (chrome_reference/start_page.png),
// within the budget written beside it (chrome_reference/budget.txt).
//
// `--write-page <folder>` writes the static page Chromium renders instead of running the tests:
// the document's outer HTML with the chrome's two sheets and the built-in images beside it
// (chrome_reference/record_chromium.sh runs it, then Chromium). The mascot has finished waving in
// both pictures: ours is resolved after the wave's 2.65 s, Chromium's after a virtual-time budget.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brastel_paint_test_support/render.h"
#include "headless_chrome.h"
#include "quennor_render_test_support/golden.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
namespace kt = kestrin_browser::testing;
using namespace kestrin_browser;
using brastel_paint_test::Image;
using brastel_paint_test::share_within;

constexpr std::uint32_t width = 1280;
constexpr std::uint32_t height = 800;
constexpr std::string_view asset_prefix = "kestrin://assets/";

library::BrowserLibrary reference_library() {
  std::vector<library::PublishedExperience> entries;
  for (auto [id, title, tags] : {std::tuple{"ember-fountain", "Ember Fountain", "PARTICLES / RELAXING"},
                                 std::tuple{"grid-serpent", "Grid Serpent", "ARCADE / KEYBOARD"},
                                 std::tuple{"letter-lanterns", "Letter Lanterns", "TYPING / NIGHT"}}) {
    library::PublishedExperience entry;
    entry.id = id;
    entry.title = title;
    entry.tag_line = tags;
    entry.initials = std::string(1, title[0]) + std::string(1, std::strchr(title, ' ')[1]);
    entry.curated = true;
    entry.visual_class = "demo-visual visual-remote";
    entry.source.value = library::ExperienceSource::Bundled{"/nonexistent/" + std::string(id) + ".wasm"};
    entries.push_back(std::move(entry));
  }
  return library::BrowserLibrary::create(std::move(entries)).value();
}

// The start page once the mascot's wave has ended.
void settle_start_page(kt::HeadlessChrome& chrome) {
  chrome.frame(0);
  chrome.frame(3.0);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

int write_page(const fs::path& folder) {
  kt::HeadlessChrome chrome(reference_library(), width, height);
  settle_start_page(chrome);
  const auto local = [](std::string text) { return replace_all(std::move(text), asset_prefix, "assets/"); };
  const std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>\n" + local(std::string(ui::chrome_stylesheet())) +
                           "\n</style><style>\n" + std::string(ui::developer_tools_stylesheet()) +
                           "\n</style></head><body><main id=\"main\">" + local(chrome.html()) + "</main></body></html>\n";
  kt::write_file(folder / "start_page.html", page);
  for (const auto& asset : media::builtin_assets()) {
    kt::write_file(folder / "assets" / asset.url.substr(asset_prefix.size()),
                   std::string_view(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size()));
  }
  std::printf("%s\n", (folder / "start_page.html").c_str());
  return 0;
}

struct Budget {
  double share = 0;  // percent of the pixels
  int levels = 0;    // per channel
};

Budget read_budget() {
  std::ifstream file(std::string(KESTRIN_CHROME_REFERENCE) + "/budget.txt");
  std::string line;
  Budget budget;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string page;
    fields >> page >> budget.share >> budget.levels;
  }
  return budget;
}

TEST(ChromeReference, TheStartPageLooksAsChromiumDrawsTheSameDocument) {
  auto target = brastel_paint_test::GlTarget::create(width, height);
  ASSERT_TRUE(target.has_value()) << (target ? "" : target.error());
  const Budget budget = read_budget();
  ASSERT_GT(budget.share, 0);

  kt::HeadlessChrome chrome(reference_library(), width, height);
  settle_start_page(chrome);
  const Image ours = (*target)->paint(*chrome.doc().inner());
  const auto theirs = quennor_test::read_png(std::string(KESTRIN_CHROME_REFERENCE) + "/start_page.png");
  ASSERT_TRUE(theirs.has_value()) << (theirs ? "" : theirs.error());
  ASSERT_EQ(theirs->width, ours.width);
  ASSERT_EQ(theirs->height, ours.height);
  const double share = share_within(ours, *theirs, budget.levels);
  std::printf("[chromium] start page %.2f %% within %d levels (budget %.0f %%)\n", share, budget.levels, budget.share);
  if (share < budget.share || std::getenv("KESTRIN_CHROMIUM_WRITE") != nullptr) {
    (void)tarnel_egl_test_support::write_png(ours, "start_page.ours.png");
  }
  EXPECT_GE(share, budget.share) << "our picture is in start_page.ours.png";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--write-page") == 0) return write_page(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
