// The chrome component through the UI framework: its element tree written into a small document,
// its handlers called through the document's events, and the shell seen through a recording link.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "chrome_driver.h"
#include "kestrin_browser/media/builtin_assets.h"
#include "kestrin_browser/ui/browser_chrome.h"
#include "kestrin_browser/ui/root_contexts.h"
#include "loopback_https_server.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
namespace kt = kestrin_browser::testing;
using namespace std::chrono_literals;
using namespace kestrin_browser;

// Builds a library entry with a bundled source. The artifact's path is stored without a look at
// the disk, so an entry may point at a file that does not exist.
library::PublishedExperience entry(std::string id, std::string title, bool curated, std::string tags, std::string initials,
                                   fs::path artifact) {
  library::PublishedExperience e;
  e.id = std::move(id);
  e.title = std::move(title);
  e.curated = curated;
  e.tag_line = std::move(tags);
  e.initials = std::move(initials);
  // Reads e.id because the parameter `id` has been moved from by now. "orbit-garden" gives
  // "demo-visual visual-orbit-garden", the class the tile test looks for.
  e.visual_class = "demo-visual visual-" + e.id;
  e.source.value = library::ExperienceSource::Bundled{std::move(artifact)};
  return e;
}

// The document, the tree and the helpers that fire events and search the page come from the driver
// base; this class adds the library, the runtime and the contexts the chrome needs.
class BrowserChromeTest : public ::testing::Test, protected kt::ChromeDriver {
 protected:
  void SetUp() override {
    folder_ = kt::fresh_temp_folder("kestrin-chrome");
    runtime_.emplace(sarvo::Runtime::create({.worker_threads = 2}).value());
    guard_.emplace(runtime_->handle());
    kt::write_file(folder_ / "orbit.wasm", "orbit");
    kt::write_file(folder_ / "boats.wasm", "boats");
    // The three entries differ so that each covers a case: this one has no pictures and shows its
    // initials, the next has an icon, and the third is not curated and has both a cover and an
    // icon.
    auto orbit = entry("orbit-garden", "Orbit Garden", true, "PLACE / CALM", "OG", folder_ / "orbit.wasm");
    auto boats = entry("paper-boats", "Paper Boats", true, "OBJECT", "PB", folder_ / "boats.wasm");
    boats.icon_url = "https://cdn.example.test/boats.png";
    // "missing.wasm" is never written, which makes this the entry whose opening fails.
    auto ember = entry("ember-fountain", "Ember Fountain", false, "PLACE", "EF", folder_ / "missing.wasm");
    ember.cover_url = "https://cdn.example.test/ember-cover.png";
    ember.icon_url = "https://cdn.example.test/ember.png";
    library_ = library::BrowserLibrary::create({orbit, boats, ember}).value();
  }
  void TearDown() override {
    // The mutations written so far built exactly the document the tree describes.
    if (tree_) {
      // Runs after each test that called start(). A handler whose changes left the document out of
      // step with the tree fails here, even if the test's own checks passed.
      EXPECT_EQ(dom_.html(), zembra::render_to_html(*tree_));
    }
    // The tree goes before the guard and the runtime it was started under, and the folder goes
    // last, when nothing uses its files.
    tree_.reset();
    guard_.reset();
    runtime_.reset();
    fs::remove_all(folder_);
  }

  // Kept out of SetUp so that a test can choose the number of tabs, the start-up notice and the
  // address to open at launch.
  void start(std::uint32_t tabs = 1, std::optional<std::string> notice = {}, std::optional<std::string> launch = {}) {
    store_.emplace(preferences::PreferenceStore::open(folder_ / "state" / "preferences.json").value());
    auto cache = std::make_shared<cache::ArtifactCache>(folder_ / "cache", 1ull << 32, cache::ArtifactKeyring{});
    tree_.emplace(ui::browser);
    // All contexts must be in place before rebuild(), because that is when the component first
    // runs and looks them up.
    tree_->provide_root_context(kt::RecordingShell::link(shell_));
    tree_->provide_root_context(ui::BrowserLaunchConfig{std::move(launch), tabs});
    tree_->provide_root_context(*store_);
    tree_->provide_root_context(library_);
    tree_->provide_root_context(delivery::BrowserDelivery::bundled_only(library_, cache));
    tree_->provide_root_context(ui::BrowserStartupState{std::move(notice)});
    tree_->provide_root_context(media::BrowserMediaProvider(runtime_->handle(), folder_ / "media", media::builtin_assets()));
    tree_->provide_root_context(input_);
    // Writes the first render into the document; settle() then lets the work started by it come to
    // rest, so tests begin from a stable page.
    tree_->rebuild(dom_);
    settle();
  }

  fs::path folder_;
  std::optional<sarvo::Runtime> runtime_;
  std::optional<sarvo::EnterGuard> guard_;
  library::BrowserLibrary library_;
  std::optional<preferences::PreferenceStore> store_;
  // Shared with the link given to the tree, so the loads and stops counted through the link can be
  // read here.
  std::shared_ptr<kt::RecordingShell> shell_ = std::make_shared<kt::RecordingShell>();
  ui::BrowserInputState input_;
};

// The long comparison fixes the order of attributes and the placeholder comments too, so a change
// to the header's markup has to be made here as well. Back and reload are disabled because no
// experience is open.
TEST_F(BrowserChromeTest, TheFirstRenderShowsTheStartPageUnderTheHeader) {
  start();
  const auto html = dom_.html();
  // The header's skeleton, exact, up to the tab strip.
  EXPECT_TRUE(html.starts_with(
      "<div class=\"browser-root macos\"><header class=\"browser-chrome\"><div class=\"navigation-bar\">"
      "<div class=\"native-window-controls-space\"></div>"
      "<button aria-label=\"Back to start page\" class=\"nav-button\" disabled=\"true\" title=\"Back to start page\">"
      "<img alt=\"\" src=\"kestrin://assets/arrow-left.svg\"></button>"
      "<div class=\"address-navigation\"><div class=\"address-cluster\"><div class=\"address-field\">"
      "<span class=\"address-security\">K</span>"
      "<input aria-label=\"Kestrin address\" class=\"address-input\" placeholder=\"Search published experiences\" "
      "spellcheck=\"false\" value=\"kestrin://start\"><!--placeholder--><!--placeholder--></div><!--placeholder--></div>"
      "<button aria-label=\"Reload experience\" class=\"nav-button\" disabled=\"true\" title=\"Reload experience\">"
      "<img alt=\"\" src=\"kestrin://assets/refresh-cw.svg\"></button></div>"
      "<div class=\"chrome-reserved\"></div></div><div class=\"tab-strip\"><div class=\"tabs\">"
      "<div class=\"browser-tab active\"><button class=\"tab-select\" title=\"Start Page\"><span class=\"tab-favicon\">K</span>"
      "<span class=\"tab-title\">Start Page</span></button><!--placeholder--></div></div>"
      "<button class=\"new-tab\" title=\"New tab\">+</button></div></header><main class=\"start-page\">"))
      << html;
  EXPECT_TRUE(shows("<div aria-label=\"Tuvik waving\" class=\"tuvik-wave\" role=\"img\"></div>"));
  EXPECT_TRUE(shows("<h1>Kestrin</h1><p class=\"start-subtitle\">The browser for immersive, 3D and embedded experiences.</p>"));
  EXPECT_TRUE(shows("<h2>Curated</h2>"));
  // The four section buttons are what the library test later addresses as positions 0 to 3.
  EXPECT_EQ(count("library-section"), 4u);
  EXPECT_EQ(count("browser-error"), 0u);
  EXPECT_EQ(count("tab-close"), 0u);  // a single tab cannot be closed
}

TEST_F(BrowserChromeTest, TabsAreAddedClosedAndSelected) {
  start(3);
  EXPECT_EQ(count("browser-tab"), 3u);
  EXPECT_EQ(count("tab-close"), 3u);
  fire("click", "new-tab");
  ASSERT_EQ(count("browser-tab"), 4u);
  EXPECT_EQ(dom_.find("class", "active").size(), 2u);  // the fourth tab and the Curated section
  // The earlier tabs have lost their "active" class, so the new tab took the selection and did not
  // merely join the strip.
  EXPECT_TRUE(shows("<div class=\"browser-tab\"><button class=\"tab-select\" title=\"Start Page\"><span class=\"tab-favicon\">K</span>"));

  struct Step {
    std::string action;  // "close" or "select", with the tab's position
    std::size_t position;
    std::size_t tabs_after;
    std::size_t active_after;  // position of the active tab
  };
  // Tabs 1 2 3 4 with 4 active: close the active last (3 becomes active), a background one (the
  // first: the active stays), then the active first of the rest.
  const std::vector<Step> steps = {
      {"close", 3, 3, 2}, {"close", 0, 2, 1}, {"select", 0, 2, 0}, {"close", 0, 1, 0},
  };
  // By name, the steps leave tabs 1 2 3 with 3 active, then 2 3 with 3 still active though its
  // position drops from 2 to 1, then 2 selected, then 3 alone.
  for (const auto& step : steps) {
    const auto tabs = dom_.find("class", "browser-tab");
    if (step.action == "close") {
      fire("click", "tab-close", step.position);
    } else {
      fire("click", "tab-select", step.position);
    }
    // Stops the test on a wrong count, since the lookup by position below would otherwise read
    // past the end of the list.
    ASSERT_EQ(count("browser-tab"), step.tabs_after) << step.action << " " << step.position;
    const auto active = dom_.find("class", "browser-tab");
    const auto active_tabs = dom_.find("class", "active");
    ASSERT_FALSE(active_tabs.empty());
    // `active` holds all tabs in order, despite its name. The front of `active_tabs` is the active
    // tab, because the tab strip comes before the section that also carries the class.
    EXPECT_EQ(active_tabs.front(), active[step.active_after]) << step.action << " " << step.position;
  }
  EXPECT_EQ(count("tab-close"), 0u);
  // Clicking the active tab does nothing: no stop, no load.
  const int stops = shell_->stops;
  fire("click", "tab-select", 0);
  EXPECT_EQ(shell_->stops, stops);
  EXPECT_TRUE(shell_->loads.empty());
}

TEST_F(BrowserChromeTest, AnOpenedExperienceRunsBelowTheHeaderAndFollowsItsTab) {
  start();
  fire("click", "favourite", 0);  // the first curated tile
  // Opening is asynchronous, so the test waits for the shell to receive the load before it looks
  // at the page.
  ASSERT_TRUE(settle_until([&] { return shell_->loads.size() == 1; }));
  EXPECT_EQ(shell_->loads[0], (folder_ / "orbit.wasm").string());
  EXPECT_EQ(dom_.find("class", "experience-open").size(), 1u);
  EXPECT_EQ(count("start-page"), 0u);
  EXPECT_TRUE(shows("value=\"kestrin://experience/orbit-garden\""));
  EXPECT_TRUE(shows("<span class=\"tab-favicon\">OG</span><span class=\"tab-title\">Orbit Garden</span>"));
  // Back and reload, both disabled on the start page, are usable while an experience is open.
  EXPECT_FALSE(shows("disabled=\"true\""));

  // The favourite toggle, twice.
  EXPECT_TRUE(shows("<button aria-label=\"Add to favourites\" class=\"address-favourite\" title=\"Add favourite\">"
                    "<img alt=\"\" src=\"kestrin://assets/star-outline.svg\"></button>"));
  fire("click", "address-favourite");
  EXPECT_TRUE(shows("<button aria-label=\"Remove from favourites\" class=\"address-favourite active\" title=\"Remove favourite\">"
                    "<img alt=\"\" src=\"kestrin://assets/star-filled.svg\"></button>"));
  fire("click", "address-favourite");
  EXPECT_TRUE(shows("title=\"Add favourite\""));

  // "+" stops the guest and shows the start page; selecting tab 1 opens its experience again.
  const int stops = shell_->stops;
  fire("click", "new-tab");
  EXPECT_EQ(shell_->stops, stops + 1);
  EXPECT_EQ(count("start-page"), 1u);
  EXPECT_TRUE(shows("value=\"kestrin://start\""));
  fire("click", "tab-select", 0);
  ASSERT_TRUE(settle_until([&] { return shell_->loads.size() == 2; }));
  EXPECT_TRUE(shows("value=\"kestrin://experience/orbit-garden\""));

  // Back to the start page keeps the tab and stops the guest.
  fire("click", "nav-button", 0);
  EXPECT_EQ(count("start-page"), 1u);
  EXPECT_EQ(shell_->stops, stops + 2);
  EXPECT_TRUE(shows("<span class=\"tab-title\">Start Page</span>"));
}

TEST_F(BrowserChromeTest, TheAddressFieldSuggestsOpensAndExplains) {
  start();
  fire("focus", "address-input");
  // The flag sits behind a pointer in the state that start() gave to the tree, so the chrome's
  // change can be seen through this fixture's member.
  EXPECT_TRUE(input_.address_active->load());
  type("");
  // An empty text matches the whole library, here three entries, whether curated or installed or
  // not.
  EXPECT_EQ(count("address-suggestion"), 3u);  // what the search gives for no text
  type("paper");
  ASSERT_EQ(count("address-suggestion"), 1u);
  EXPECT_TRUE(shows("<button class=\"address-suggestion\"><span class=\"suggestion-glyph\">"
                    "<img alt=\"\" src=\"https://cdn.example.test/boats.png\"></span><span class=\"suggestion-copy\">"
                    "<strong>Paper Boats</strong><small>OBJECT</small></span>"
                    "<span class=\"suggestion-address\">kestrin://paper-boats</span></button>"));
  // Escape closes the list and ends the address entry but leaves the typed text in the field.
  press("Escape");
  EXPECT_EQ(count("address-suggestions"), 0u);
  EXPECT_FALSE(input_.address_active->load());
  EXPECT_TRUE(shows("value=\"paper\""));

  type("zzz");
  EXPECT_TRUE(shows("<div class=\"address-empty\">No published experience found</div>"));
  press("Enter");
  EXPECT_TRUE(shows("<div class=\"browser-error\">No published Kestrin experience matches that address</div>"));
  EXPECT_EQ(count("address-empty"), 1u);  // the list stays open
  // Any further typing takes the error away, even when the new text matches nothing either.
  type("zz");
  EXPECT_EQ(count("browser-error"), 0u);

  // Enter on a title prefix opens the best match; "home" goes back.
  type("Orbit");
  press("Enter");
  ASSERT_TRUE(settle_until([&] { return shell_->loads.size() == 1; }));
  EXPECT_EQ(count("address-suggestions"), 0u);
  // Spaces around the word and its capitals are ignored, so this means the same as "home".
  type("  HOME ");
  press("Enter");
  EXPECT_EQ(count("start-page"), 1u);
  EXPECT_TRUE(shows("value=\"kestrin://start\""));

  // A suggestion opens on the pointer going down.
  fire("focus", "address-input");
  type("boats");
  // No click follows, so this passes only if the suggestion acts on the press itself.
  fire("mousedown", "address-suggestion", 0);
  ASSERT_TRUE(settle_until([&] { return shell_->loads.size() == 2; }));
  // The second load in the list: the first came from "Orbit" above, and going home loaded nothing.
  EXPECT_EQ(shell_->loads[1], (folder_ / "boats.wasm").string());
}

TEST_F(BrowserChromeTest, TheLibrarySectionsFollowFavouritesInstallsAndOpens) {
  start();
  // One section and what it should hold. An empty `titles` means the section shows `empty_text` in
  // place of tiles.
  struct Expectation {
    std::size_t section;
    std::vector<std::string> titles;  // in order; empty for the empty text
    std::string empty_text;
  };
  const auto check = [&](const std::vector<Expectation>& expectations) {
    for (const auto& e : expectations) {
      // The start page must be showing, as the section buttons are part of it.
      fire("click", "library-section", e.section);
      const std::string html = grid();
      if (e.titles.empty()) {
        EXPECT_NE(html.find("<div class=\"library-empty\">" + e.empty_text + "</div>"), std::string::npos) << html;
        continue;
      }
      std::size_t at = 0;
      for (const auto& title : e.titles) {
        // Searches from the previous title onwards, so titles in the wrong order are not found.
        const auto found = html.find("<div class=\"favourite-name\">" + title + "</div>", at);
        EXPECT_NE(found, std::string::npos) << e.section << ": " << title << " in " << html;
        // After a miss the position stays, so the remaining titles are still checked. Moving to
        // npos would make them all fail.
        at = found == std::string::npos ? at : found;
      }
      // The search above cannot notice surplus tiles; the count does.
      EXPECT_EQ(count("favourite"), e.titles.size()) << e.section;
    }
  };
  // A first start: the shipped files of two entries exist.
  check({{0, {"Orbit Garden", "Paper Boats"}, ""},
         {1, {}, "Favourite an experience from the address bar."},
         {2, {"Orbit Garden", "Paper Boats"}, ""},
         {3, {}, "Experiences you open will appear here."}});
  // Tiles: initials on the gradient, the contained icon, or the cover; the tag line until opened.
  fire("click", "library-section", 0);
  EXPECT_NE(grid().find("<div class=\"favourite-visual demo-visual visual-orbit-garden\"><span>OG</span></div>"), std::string::npos);
  EXPECT_NE(grid().find("<img alt=\"\" class=\"favourite-icon\" src=\"https://cdn.example.test/boats.png\">"), std::string::npos);
  EXPECT_NE(grid().find("<div class=\"favourite-kind\">PLACE / CALM</div>"), std::string::npos);

  // Open B then A from the address bar; favourite A then B.
  for (const std::string id : {"paper-boats", "orbit-garden"}) {
    type("kestrin://experience/" + id);
    press("Enter");
    // Waits for both the star and the new address, since a click made too early would find no star
    // or change the favourite of the experience shown before. The closing quote ties the id to the
    // end of the address value.
    ASSERT_TRUE(settle_until([&] { return count("address-favourite") == 1 && shows("experience/" + id + "\""); }));
    fire("click", "address-favourite");
  }
  // The missing file of the third entry fails its open with a retry label on its tile.
  type("kestrin://experience/ember-fountain");
  press("Enter");
  ASSERT_TRUE(settle_until([&] { return shows("Ember Fountain is not installed"); }));
  // Goes back to the start page, where the sections are, before the next check clicks them.
  fire("click", "nav-button", 0);
  // The failed opening of the third entry leaves no trace among the recent ones. Boats was opened
  // and favourited first, yet comes second in both lists, for the different reasons given beside
  // them.
  check({{3, {"Orbit Garden", "Paper Boats"}, ""},   // newest first
         {1, {"Orbit Garden", "Paper Boats"}, ""}});  // library order
  fire("click", "library-section", 0);
  // Once an entry has been opened its tile says "Installed" where the tag line stood before.
  EXPECT_NE(grid().find("<div class=\"favourite-kind\">Installed</div>"), std::string::npos);
  EXPECT_EQ(grid().find("Ember Fountain"), std::string::npos);  // not curated
}

TEST_F(BrowserChromeTest, TheStartUpNoticeStaysUntilAnErrorReplacesItAndTheLaunchAddressOpens) {
  // The launch address is a bare id, and it opens without any event from the test.
  start(1, "Browser configuration error: example", "orbit-garden");
  ASSERT_TRUE(settle_until([&] { return shell_->loads.size() == 1; }));
  // Opening an experience does not remove the notice, which belongs to the start-up and not to the
  // address that was opened.
  EXPECT_TRUE(shows("<div class=\"browser-error\">Browser configuration error: example</div>"));
  fire("click", "new-tab");  // clears the error, not the notice
  EXPECT_TRUE(shows("<div class=\"browser-error\">Browser configuration error: example</div>"));
  // A failed lookup gives the chrome an error of its own, and that is shown in the notice's place.
  type("kestrin://experience/not-here");
  press("Enter");
  EXPECT_TRUE(shows("<div class=\"browser-error\">No published Kestrin experience matches that address</div>"));
}

}  // namespace
