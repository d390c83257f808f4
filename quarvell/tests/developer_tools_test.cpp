// The developer-tools component in a UI tree written into a small document: what each mode shows,
// the texts of the figures, the buttons' effects on the hub, and the re-render on invalidation.

#include <gtest/gtest.h>

#include <string>

#include "memory_dom.h"
#include "quarvell/devtools/developer_tools.h"
#include "zembra/zembra.h"

namespace {

using namespace quarvell::devtools;

// Runs the component against a real hub and an in-memory document. A test calls `start` first,
// then changes the hub or clicks, and reads the resulting HTML.
class DeveloperToolsTest : public ::testing::Test {
 protected:
  // Mode 0 is stored directly so that the test begins with closed tools whatever mode the hub was
  // built with. The hub must be in the root context before `rebuild`, because the component looks
  // it up in its first render.
  void start(bool launcher) {
    hub_.emplace(DeveloperHub::with_launcher(launcher));
    hub_->inner().mode.store(0);
    tree_.emplace(developer_tools);
    tree_->provide_root_context(*hub_);
    tree_->rebuild(dom_);
  }
  // Compares the document, built up by successive edits, with a fresh rendering of the same tree,
  // so an edit that was missed or misplaced fails the test even if its own checks passed. A test
  // that did not call `start` has nothing to compare.
  void TearDown() override {
    if (tree_) {
      EXPECT_EQ(dom_.html(), zembra::render_to_html(*tree_));
    }
  }
  // Renders what the hub's invalidations and the handlers scheduled.
  void settle() {
    // One render may schedule another, hence several rounds; the fixed limit keeps a component
    // that reschedules itself forever from hanging the test.
    for (int round = 0; round < 10; ++round) {
      if (tree_->wait_for_work().poll({})) tree_->render_immediate(dom_);
    }
  }
  // `nth` counts from 0 among the elements of that class. The ids are looked up at each click,
  // since a render may have replaced the elements.
  void click(const std::string& class_name, std::size_t nth = 0) {
    const auto ids = dom_.find("class", class_name);
    ASSERT_GT(ids.size(), nth) << class_name << "\n" << dom_.html();
    tree_->handle_event("click", zembra::events::make_platform_event(nullptr, true), ids[nth]);
    settle();
  }
  bool shows(const std::string& text) const { return dom_.html().find(text) != std::string::npos; }

  // Declared before the tree, and so destroyed after it: the tree's component uses the hub and its
  // edits go to the document.
  std::optional<DeveloperHub> hub_;
  zembra_test::MemoryDom dom_;
  std::optional<zembra::VirtualTree> tree_;
};

// Closed tools without a launcher leave just the placeholder that marks an empty render, both
// before the display is opened and after it is closed.
TEST_F(DeveloperToolsTest, WithoutTheLauncherTheClosedToolsShowNothing) {
  start(false);
  EXPECT_EQ(dom_.html(), "<!--placeholder-->");
  hub_->set_mode(DeveloperToolsMode::Hud);
  settle();
  EXPECT_TRUE(shows("<aside class=\"devtools-hud\">"));
  // No guest: the app name, the runtime and the throughput say so.
  EXPECT_TRUE(shows("<div class=\"devtools-app-name\">No guest loaded</div>"));
  EXPECT_TRUE(shows("<span>--</span><span class=\"devtools-hud-status\">LIVE</span>"));
  std::size_t tiles = 0;
  // The increment steps past the match just found; without it the search would find the same tile
  // again and not end.
  for (std::size_t at = 0; (at = dom_.html().find("class=\"devtools-hud-value\"", at)) != std::string::npos; ++at) ++tiles;
  EXPECT_EQ(tiles, 4u);
  hub_->set_mode(DeveloperToolsMode::Closed);
  settle();
  EXPECT_EQ(dom_.html(), "<!--placeholder-->");
}

// The launcher depends on the guest as well as on the mode: it goes away while a guest runs and
// comes back when the guest stops.
TEST_F(DeveloperToolsTest, TheLauncherShowsWhileNoGuestRunsAndOpensTheHeadsUpDisplay) {
  start(true);
  EXPECT_TRUE(shows("<button class=\"devtools-launcher\" title=\"Open developer tools (Command-Option-I)\">"
                    "<span class=\"devtools-code-icon\">&lt;/&gt;</span></button>"))
      << dom_.html();
  hub_->set_app_running(true);
  settle();
  EXPECT_EQ(dom_.html(), "<!--placeholder-->");
  hub_->set_app_running(false);
  settle();
  click("devtools-launcher");
  EXPECT_EQ(hub_->mode(), DeveloperToolsMode::Hud) << "the launcher opens the heads-up display, not the panel";
  EXPECT_TRUE(shows("devtools-hud"));
}

// Follows one published snapshot through the display and the three tabs of the panel, in one
// sequence because later steps rely on the tab and mode that earlier clicks left.
TEST_F(DeveloperToolsTest, FiguresTabsAndButtons) {
  start(false);
  DeveloperMetricsSnapshot s;
  s.guest_name = "ember-fountain.wasm";
  s.runtime_name = "kessmir";
  s.app_running = true;
  s.display_fps = 60;
  s.guest_cpu_throughput_fps = 250;
  s.shell_overhead_p95_ms = 0.42;
  s.host_frame_p95_ms = 16.66;
  s.guest_frame_p95_ms = 4;
  // 1.5 * 1024 * 1024, shown as 1.5 MB; the guest's 65536 bytes are 64 * 1024, shown as 64.0 KB.
  s.process_memory_bytes = 1572864;
  s.guest_memory_bytes = 65536;
  s.process_cpu_percent = 12.345;
  s.process_metrics_available = true;
  s.compile_ms = 33.3;
  hub_->set_mode(DeveloperToolsMode::Hud);
  hub_->set_app_running(true);
  hub_->publish(s);
  settle();
  EXPECT_TRUE(shows("<div class=\"devtools-app-name\">ember-fountain.wasm</div>"));
  EXPECT_TRUE(shows("<div class=\"devtools-hud-value\">60</div>"));
  EXPECT_TRUE(shows("<div class=\"devtools-hud-value\">250</div>"));
  // Times under a millisecond keep two decimals, longer ones a single decimal, so 16.66 appears
  // below as 16.7 ms.
  EXPECT_TRUE(shows("<div class=\"devtools-hud-value\">0.42 ms</div>"));
  EXPECT_TRUE(shows("<div class=\"devtools-hud-value\">1.5 MB</div>"));
  EXPECT_TRUE(shows("<span>Kessmir JIT</span>"));

  // The same index reaches different buttons: in the heads-up display 0 opens the panel, while in
  // the panel 0 collapses it and 1 closes it.
  click("devtools-icon-button", 0);  // "Open technical details"
  EXPECT_EQ(hub_->mode(), DeveloperToolsMode::Panel);
  EXPECT_TRUE(shows("<button class=\"devtools-tab active\">Performance</button>"));
  EXPECT_TRUE(shows("<span class=\"devtools-section-value\">60 FPS</span>"));
  EXPECT_TRUE(shows("<span class=\"devtools-metric-value\">250 fps</span>"));
  EXPECT_TRUE(shows("<span class=\"devtools-metric-value\">16.7 ms</span>"));
  EXPECT_TRUE(shows("<span class=\"devtools-shortcut-hint\">Toggle Command-Option-I</span>"));

  // Tabs are indexed from 0: Performance, Memory, then the runtime's tab.
  click("devtools-tab", 1);
  EXPECT_TRUE(shows("<button class=\"devtools-tab active\">Memory</button>"));
  EXPECT_TRUE(shows("<span class=\"devtools-metric-value\">12.3%</span>"));
  EXPECT_TRUE(shows("<span class=\"devtools-metric-value\">64.0 KB</span>"));
  EXPECT_TRUE(shows("Process values include the shell, runtime, renderer, and active guest."));

  // The tab survives a collapse to the heads-up display and a reopening.
  click("devtools-icon-button", 0);  // "Collapse to HUD"
  EXPECT_EQ(hub_->mode(), DeveloperToolsMode::Hud);
  click("devtools-icon-button", 0);
  EXPECT_TRUE(shows("<button class=\"devtools-tab active\">Memory</button>"));

  click("devtools-tab", 2);
  EXPECT_TRUE(shows("<span class=\"devtools-section-value\">Kessmir JIT</span>"));
  EXPECT_TRUE(shows("<div class=\"devtools-runtime-app\">ember-fountain.wasm</div>"));
  EXPECT_TRUE(shows("<span class=\"devtools-metric-value\">33.3 ms</span><"));
  // The snapshot left the instantiation time at its default, so it reads as missing although the
  // compile time beside it is shown.
  EXPECT_TRUE(shows("<span>Instantiation time</span><span class=\"devtools-metric-value\">--</span>"));

  click("devtools-reset-button");
  // No runtime runs in this test, so nothing consumes the flag and it can still be seen set after
  // the click.
  EXPECT_TRUE(hub_->inner().reset_requested.load()) << "the runtime takes the request at its next frame";
  EXPECT_EQ(hub_->mode(), DeveloperToolsMode::Panel);

  // A guest that stops while the panel is open: no guest, no runtime.
  hub_->set_app_running(false);
  settle();
  EXPECT_TRUE(shows("<div class=\"devtools-runtime-app\">No guest loaded</div>"));
  EXPECT_TRUE(shows("<span class=\"devtools-section-value\">--</span>"));

  click("devtools-icon-button", 1);  // "Close developer tools"
  EXPECT_EQ(hub_->mode(), DeveloperToolsMode::Closed);
  EXPECT_EQ(dom_.html(), "<!--placeholder-->");
}

// Checks the text function without a tree, on a default snapshot.
TEST(DeveloperToolsTextsTest, MissingFiguresShowDashes) {
  const DeveloperToolsTexts t = developer_tools_texts({});
  EXPECT_EQ(t.app_name, "No guest loaded");
  for (const std::string* text : {&t.runtime_label, &t.display, &t.display_with_unit, &t.throughput,
                                  &t.throughput_with_unit, &t.guest_frame_p95, &t.compile_time, &t.process_memory,
                                  &t.process_cpu}) {
    EXPECT_EQ(*text, "--");
  }
  DeveloperMetricsSnapshot other;
  other.runtime_name = "other";
  // A runtime name without a label of its own is shown as it stands, unlike "kessmir", which
  // becomes "Kessmir JIT".
  EXPECT_EQ(developer_tools_texts(other).runtime_label, "other");
}

// The tree is built inside the death statement, which runs in a child process. No hub is provided,
// and the message has to name the missing type so that the cause can be found.
TEST(DeveloperToolsTextsDeathTest, AMissingHubStopsTheFirstRenderNamingIt) {
  EXPECT_DEATH(
      {
        zembra::VirtualTree tree(developer_tools);
        zembra_test::MemoryDom dom;
        tree.rebuild(dom);
      },
      "quarvell::devtools::DeveloperHub");
}

}  // namespace
