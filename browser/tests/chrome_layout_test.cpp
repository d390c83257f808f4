// The chrome's look in the document engine: the chrome's first render, as HTML, styled with the
// engine's sheet and the chrome's two sheets, and laid out at the window widths where the layout
// changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kestrin_browser/media/builtin_assets.h"
#include "kestrin_browser/ui/browser_chrome.h"
#include "kestrin_browser/ui/chrome_stylesheets.h"
#include "kestrin_browser/ui/root_contexts.h"
#include "laid_out.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrin_browser;
using brastel_dom::testing::Box;
using brastel_dom::testing::Laid;

// The tests here turn the chrome's component into an HTML string, lay that string out in a fresh
// document and compare border boxes with expected pixel values. A fixed library of three entries
// feeds the render, so the tile counts are known. Each layout call renders again and builds its
// own document, so one width's result does not carry over to the next. The lookups by class read
// boxes that exist only once the document has been resolved, which the layout helper does before
// it returns.
library::BrowserLibrary three_experiences() {
  std::vector<library::PublishedExperience> entries;
  for (auto [id, title] : {std::pair{"orbit-garden", "Orbit Garden"}, std::pair{"paper-boats", "Paper Boats"},
                           std::pair{"ember-fountain", "Ember Fountain"}}) {
    library::PublishedExperience entry;
    entry.id = id;
    entry.title = title;
    entry.tag_line = "PLACE";
    entry.initials = std::string(title).substr(0, 2);
    entry.curated = true;
    entry.visual_class = "demo-visual visual-remote";
    entry.source.value = library::ExperienceSource::Bundled{"/nonexistent/" + std::string(id) + ".wasm"};
    entries.push_back(std::move(entry));
  }
  return library::BrowserLibrary::create(std::move(entries)).value();
}

// The chrome's first render with two tabs, as the bridge puts it into the document's main element.
std::string chrome_html() {
  auto runtime = sarvo::Runtime::create({.worker_threads = 1}).value();
  // Held in a named variable so that it lives until the function returns, past the rebuild and the
  // render.
  auto entered = runtime.enter();
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto folder = fs::temp_directory_path() / ("kestrin-chrome-layout-" + std::to_string(::getpid()));
  const auto library = three_experiences();
  zembra::VirtualTree tree(ui::browser);
  // The contexts go in before rebuild, because the components run there and look them up.
  tree.provide_root_context(ui::HostLink{});
  tree.provide_root_context(ui::BrowserLaunchConfig{std::nullopt, 2});
  tree.provide_root_context(preferences::PreferenceStore::in_memory());
  tree.provide_root_context(library);
  // The ull suffix makes the shift 64 bits wide; a plain 1 << 32 would overflow a 32-bit int.
  tree.provide_root_context(delivery::BrowserDelivery::bundled_only(
      library, std::make_shared<cache::ArtifactCache>(folder / "cache", 1ull << 32, cache::ArtifactKeyring{})));
  // This startup error is what puts the browser-error box on the page, which the wide test
  // measures.
  tree.provide_root_context(ui::BrowserStartupState{"Browser configuration error: example"});
  tree.provide_root_context(media::BrowserMediaProvider(runtime.handle(), folder / "media", media::builtin_assets()));
  tree.provide_root_context(ui::BrowserInputState{});
  zembra::MutationRecorder sink;
  tree.rebuild(sink);
  std::string html = zembra::render_to_html(tree);
  std::error_code ignored;
  // With an error code passed in, a failed removal does not throw, so clean-up cannot fail a test.
  fs::remove_all(folder, ignored);
  return "<head></head><body><main id=\"main\">" + html + "</main></body>";
}

std::unique_ptr<Laid> lay_out_chrome(float width) {
  auto laid = std::make_unique<Laid>();
  auto& doc = *laid->doc;
  // Order matters: between rules of equal weight the later sheet wins, so the engine's defaults
  // come first and the chrome's sheets override them.
  doc.add_user_agent_stylesheet(brastel_dom::cressa::html_user_agent_stylesheet());
  doc.add_user_agent_stylesheet(ui::chrome_stylesheet());
  doc.add_user_agent_stylesheet(ui::developer_tools_stylesheet());
  {
    // The mutator's scope ends before the viewport is set and the document resolved, so its
    // destructor has run by then.
    auto m = doc.mutate();
    laid->frame.html = brastel_dom::testing::element(m, "html");
    // Node 0 is the document's root; the html element is attached to it before its content is
    // parsed in.
    brastel_dom::testing::append(m, brastel_dom::testing::NodeId{0}, {laid->frame.html});
    m.set_inner_html(laid->frame.html, chrome_html());
  }
  doc.set_viewport({static_cast<std::uint32_t>(width), 800, 1.0f, 1.0f});
  // Resolved at time 0, so animations are at their start.
  doc.resolve(0);
  return laid;
}

// The border boxes of the elements with this class, in document order.
std::vector<Box> boxes(const Laid& laid, std::string_view class_name) {
  static const kestrin_common::Atom class_attr("class");
  std::vector<Box> found;
  laid.doc->visit_preorder(laid.frame.html, [&](const brastel_dom::node::Node& node) {
    if (auto classes = node.attr(class_attr)) {
      // Spaces on both sides make the search match whole class names: " browser-tab " is found in
      // " browser-tab active " but not in " browser-tabs ".
      const std::string padded = " " + std::string(*classes) + " ";
      if (padded.find(" " + std::string(class_name) + " ") != std::string::npos) found.push_back(box_of(laid, node.id));
    }
    return true;
  });
  return found;
}
// Takes the first match. A missing class is reported with EXPECT, since ASSERT cannot be used in a
// function that returns a value; the caller then goes on with a default box.
Box box(const Laid& laid, std::string_view class_name) {
  const auto all = boxes(laid, class_name);
  EXPECT_FALSE(all.empty()) << class_name;
  return all.empty() ? Box{} : all.front();
}

TEST(ChromeLayout, AWideWindowCentresTheAddressFieldAndShowsThreeColumns) {
  const auto laid = lay_out_chrome(1280);
  const Box header = box(*laid, "browser-chrome");
  EXPECT_FLOAT_EQ(header.y, 0);
  EXPECT_FLOAT_EQ(header.width, 1280);
  // The sum of the two rows checked next: 44 for the bar and 34 for the strip.
  EXPECT_FLOAT_EQ(header.height, 78);
  EXPECT_FLOAT_EQ(box(*laid, "navigation-bar").height, 44);
  const Box strip = box(*laid, "tab-strip");
  EXPECT_FLOAT_EQ(strip.y, 44);
  EXPECT_FLOAT_EQ(strip.height, 34);

  // The field spans 25 % to 75 % of the bar, the reload button 7 px right of it.
  const Box field = box(*laid, "address-field");
  EXPECT_FLOAT_EQ(field.x, 320);
  EXPECT_FLOAT_EQ(field.width, 640);
  EXPECT_FLOAT_EQ(field.height, 30);
  const auto buttons = boxes(*laid, "nav-button");
  // ASSERT stops the test here, before the indexing below could run past the end.
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_FLOAT_EQ(buttons[0].x, 10 + 68 + 7);  // after the window controls' room
  EXPECT_FLOAT_EQ(buttons[1].x, 320 + 640 + 7);
  EXPECT_FLOAT_EQ(box(*laid, "address-security").width, 16);

  const auto tabs = boxes(*laid, "browser-tab");
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_FLOAT_EQ(tabs[0].width, 188);
  EXPECT_FLOAT_EQ(tabs[0].height, 30);
  EXPECT_FLOAT_EQ(tabs[1].x, tabs[0].x + 188 + 3);

  // The start page fills the rest of the window; the mascot and three tiles a row.
  const Box page = box(*laid, "start-page");
  EXPECT_FLOAT_EQ(page.y, 78);
  EXPECT_FLOAT_EQ(page.height, 800 - 78);
  const Box wave = box(*laid, "tuvik-wave");
  EXPECT_FLOAT_EQ(wave.width, 72);
  EXPECT_FLOAT_EQ(wave.height, 67);
  const auto tiles = boxes(*laid, "favourite");
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_FLOAT_EQ(tiles[0].height, 126);
  EXPECT_FLOAT_EQ(tiles[0].y, tiles[2].y);  // one row
  // Three columns have two gaps of 14: (1080 - 72 - 28) / 3 is about 326.67, hence the half-pixel
  // tolerance.
  EXPECT_NEAR(tiles[0].width, (1080 - 72 - 2 * 14) / 3.0, 0.5);

  // The error box, 360 px wide, centred 10 px below the header.
  const Box error = box(*laid, "browser-error");
  EXPECT_FLOAT_EQ(error.y, 88);
  // Half the window less half the box: 640 - 180 = 460.
  EXPECT_FLOAT_EQ(error.x, 640 - 180);
  EXPECT_FLOAT_EQ(error.width, 360);
}

TEST(ChromeLayout, NarrowWindowsLetTheFieldFlowAndNarrowTheGrid) {
  struct Case {
    float width;
    std::size_t columns;
    float tab_width;
    bool security_mark;
  };
  // 781 and 780 lie on either side of one layout change: a single pixel less takes the grid from
  // three columns to two and the tabs from 188 to 144.
  for (const Case c : {Case{781, 3, 188, true}, Case{780, 2, 144, true}, Case{520, 1, 120, false}}) {
    const auto laid = lay_out_chrome(c.width);
    const Box field = box(*laid, "address-field");
    const auto buttons = boxes(*laid, "nav-button");
    ASSERT_EQ(buttons.size(), 2u);
    if (c.width > 780) {
      // At 781 the exact values are 195.25 here and 390.5 for the width.
      EXPECT_NEAR(field.x, c.width / 4, 1) << c.width;  // layout rounds to whole pixels
      EXPECT_NEAR(field.width, c.width / 2, 1) << c.width;
    } else {
      // In the bar's row: after the back button, up to the reload button, which follows it.
      EXPECT_FLOAT_EQ(field.x, buttons[0].x + 30 + 6) << c.width;
      EXPECT_FLOAT_EQ(buttons[1].x, field.x + field.width + 6) << c.width;
      EXPECT_FLOAT_EQ(buttons[1].x + 30, c.width - 8) << c.width;
    }
    const auto tiles = boxes(*laid, "favourite");
    ASSERT_EQ(tiles.size(), 3u);
    std::size_t first_row = 0;
    // Tiles level with the first one make up the first row: with two columns the third tile wraps,
    // so the count is 2. Three tiles can show at most three columns.
    for (const auto& t : tiles) first_row += t.y == tiles[0].y ? 1 : 0;
    EXPECT_EQ(first_row, c.columns) << c.width;
    EXPECT_FLOAT_EQ(boxes(*laid, "browser-tab")[0].width, c.tab_width) << c.width;
    // The mark must stay in the document even when hidden, because box reports a missing element;
    // hidden here means a width of zero.
    EXPECT_EQ(box(*laid, "address-security").width > 0, c.security_mark) << c.width;
  }
}

}  // namespace
