/*
 * Drives the open pipeline from open() through download and install to the handover to the shell,
 * and on to the states the shell reports back. Cache, runtime and HTTPS server do real work, while
 * the shell is a recording fake. A small component creates the signal cells and the open context
 * on its first render; the tests then call the context, pump the tree by hand and read the cells
 * or the rendered bar. Routes are registered before start(), and start() has to run before the
 * context or the cells are used.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cache_fixture.h"
#include "kestrin_browser/ui/browser_open_context.h"
#include "loopback_https_server.h"
#include "zembra/zembra.h"

namespace {

namespace fs = std::filesystem;
namespace kt = kestrin_browser::testing;
using namespace std::chrono_literals;
using namespace kestrin_browser;
using cache::InstallState;
using ui::AddressLoadProgress;
using ui::GuestLoadState;

TEST(InstallProgress, PercentagesAndTileLabels) {
  struct Case {
    InstallState state;
    std::uint8_t percent;
    std::string label;
  };
  using D = InstallState::Downloading;
  // The download cases fit 12 plus 58 times the share, rounded: 500 of 1000 gives 12 + 29 = 41, 15
  // of 1000 gives 12.87 and so 13, and 2500 of 1000 stops at 70. An absent or zero total yields no
  // share, so the bar rests at 18 and the label shows the size in steps of 1024, 1536 becoming 1.5
  // KB. The flag in Failed changes the label but not the percentage.
  const std::vector<Case> cases = {
      {{InstallState::Checking{}}, 8, "Checking release..."},
      {{D{0, 1000}}, 12, "Downloading 0%"},
      {{D{500, 1000}}, 41, "Downloading 50%"},
      {{D{5, 1000}}, 12, "Downloading 0%"},     // 0.5 %: half to even
      {{D{15, 1000}}, 13, "Downloading 2%"},    // 1.5 %: half to even
      {{D{2500, 1000}}, 70, "Downloading 100%"},  // more than the total
      {{D{1536, std::nullopt}}, 18, "Downloading 1.5 KB"},
      {{D{1023, 0}}, 18, "Downloading 1023 B"},
      {{D{1048576, std::nullopt}}, 18, "Downloading 1.0 MB"},
      {{InstallState::Verifying{}}, 76, "Verifying release..."},
      {{InstallState::Installed{"/a.wasm", "1.0.0", true}}, 82, "Installed"},
      {{InstallState::Failed{"gone", true}}, 0, "Download failed - click to retry"},
      {{InstallState::Failed{"gone", false}}, 0, "Release unavailable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::install_progress_percent(c.state), c.percent) << c.label;
    EXPECT_EQ(ui::browser_install_label(c.state), c.label);
  }
  // Without a state there is no label at all, as opposed to an empty one.
  EXPECT_EQ(ui::browser_install_label(std::nullopt), std::nullopt);
}

// The shell as the chrome sees it: the loads handed over and their callbacks.
struct FakeShell {
  std::mutex mutex;
  // Entries stay here after the handover, so a test can still report through a callback when the
  // user has long moved on.
  std::vector<std::pair<std::string, ui::LoadStateCallback>> loads;
  int stops = 0;
  bool gone = false;

  // The two functions hold self, so the fake stays alive as long as a copy of the link does,
  // whatever the order of teardown.
  ui::HostLink link(const std::shared_ptr<FakeShell>& self) {
    return ui::HostLink{
        [self](std::string path, ui::LoadStateCallback on_state) -> std::expected<void, std::string> {
          std::lock_guard lock(self->mutex);
          // Returning before the push leaves loads untouched, so load_count() tells a refused
          // handover from an accepted one.
          if (self->gone) return std::unexpected("shell host is unavailable: sending on a closed channel");
          self->loads.emplace_back(std::move(path), std::move(on_state));
          return {};
        },
        [self]() -> std::expected<void, std::string> {
          std::lock_guard lock(self->mutex);
          ++self->stops;
          return {};
        },
        {}};
  }
  std::size_t load_count() {
    std::lock_guard lock(mutex);
    return loads.size();
  }
  // Speaks for the newest load and needs at least one. The callback runs with the mutex held, so
  // it must not call the link's functions on the same thread: they lock this mutex too, and it is
  // not recursive.
  void report(GuestLoadState state) {
    std::lock_guard lock(mutex);
    (*loads.back().second)(std::move(state));
  }
};

// The chrome component in miniature: the cells of the open pipeline and a context over them, with
// the progress rendered so that the tree follows it.
struct Fixture {
  // A shared slot rather than a plain member, because the fixture is moved into the tree. The test
  // keeps a pointer to the same slot and reaches through it the context that the component puts
  // there.
  std::shared_ptr<std::optional<ui::BrowserOpenContext>> context = std::make_shared<std::optional<ui::BrowserOpenContext>>();
  std::shared_ptr<std::optional<ui::BrowserOpenContext::Services>> services =
      std::make_shared<std::optional<ui::BrowserOpenContext::Services>>();
  library::BrowserLibrary library;
};

zembra::Element pipeline_host(zembra::Scope& cx) {
  using namespace zembra::tpl;
  static const zembra::Template view{"pipeline", {el("output", {}, {dyn(0)})}};
  auto& fixture = cx.use_context<Fixture>();
  // Created in a hook so that later renders find the same signals instead of fresh ones. The start
  // state has tab 1 active, tab 2 idle and the address field being edited, which lets a test see
  // that a successful open ends the editing.
  const auto& cells = cx.use_hook([] {
    return ui::BrowserCells{
        zembra::Signal(std::vector<session::BrowserTab>{session::BrowserTab::with_id(1), session::BrowserTab::with_id(2)}),
        zembra::Signal<std::uint64_t>(1),
        zembra::Signal<std::string>("kestrin://start"),
        zembra::Signal(true),
        zembra::Signal<std::optional<std::string>>(std::nullopt),
        zembra::Signal(preferences::BrowserPreferences{}),
        zembra::Signal(std::map<std::string, InstallState>{}),
        zembra::Signal(std::set<std::string>{}),
        zembra::Signal(AddressLoadProgress::hidden()),
        zembra::Signal(session::BrowserLoadTracker{}),
        zembra::Signal(std::optional<InstallState>()),
    };
  });
  // Done in a hook so that one context lasts across renders; a bare emplace would replace it
  // whenever the bar changed. The returned value is only there for the hook to store.
  cx.use_hook([&] {
    fixture.context->emplace(cx, **fixture.services, fixture.library, cells);
    return true;
  });
  // Called, where the tests use peek(): this read is what makes the component render again when
  // the progress changes.
  const auto progress = cells.load_progress();
  return zembra::VNode(view, {zembra::text_node(progress.visible ? std::to_string(progress.percent) + "%" : "hidden")});
}

class OpenPipelineTest : public kt::CacheFixture {
 protected:
  void SetUp() override {
    CacheFixture::SetUp();
    runtime_.emplace(sarvo::Runtime::create({.worker_threads = 2}).value());
    guard_.emplace(runtime_->handle());
    server_.emplace(env_.certificates());
    state_dir_ = kt::fresh_temp_folder("kestrin-pipeline");
  }
  void TearDown() override {
    // The gate comes first, since a handler from serve_slowly() loops until it opens. The tree
    // goes before the cache and the runtime that it was built over.
    gate_open_ = true;
    tree_.reset();
    cache_.reset();
    guard_.reset();
    runtime_.reset();
    server_.reset();
    fs::remove_all(state_dir_);
    CacheFixture::TearDown();
  }

  // Serves the artifacts and builds the chrome over a library of them.
  void start(const std::vector<const kt::SignedArtifact*>& artifacts) {
    std::vector<library::PublishedExperience> entries;
    for (const auto* a : artifacts) entries.push_back(library::remote_experience(a->manifest, std::nullopt));
    server_->start();
    Fixture fixture;
    fixture.library = library::BrowserLibrary::create(std::move(entries)).value();
    store_.emplace(preferences::PreferenceStore::open(state_dir_ / "preferences.json").value());
    // Has to be filled before rebuild(), because the first render dereferences the services to
    // build the context. The last two callbacks only count, which lets tests check that the loop
    // was woken and that the address field was released.
    fixture.services->emplace(ui::BrowserOpenContext::Services{shell_->link(shell_), delivery::BrowserDelivery::bundled_only({}, cache_),
                                                               *store_, ui::PreferencePersistence(runtime_->handle()),
                                                               runtime_->handle(), [this] { ++wakeups_; },
                                                               [this] { ++address_field_releases_; }});
    // Copied before the fixture is moved away; the slot is still empty here and is filled during
    // rebuild().
    context_slot_ = fixture.context;
    tree_.emplace(pipeline_host);
    tree_->provide_root_context(std::move(fixture));
    tree_->rebuild(sink_);
  }
  // The server's threads may still send an artifact after the test body: the fixture keeps the
  // bytes until the server has stopped.
  const kt::SignedArtifact& kept(const kt::SignedArtifact& a) { return served_.emplace_back(a); }
  void serve(const kt::SignedArtifact& artifact, std::string path) {
    const auto& a = kept(artifact);
    server_->routes().Get(path, [&a](const httplib::Request&, httplib::Response& res) { res.set_content(a.bytes, "application/wasm"); });
  }
  // Serves the first chunk, then holds the rest until the gate opens.
  void serve_slowly(const kt::SignedArtifact& artifact, std::string path) {
    const auto& a = kept(artifact);
    server_->routes().Get(path, [&a, this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(a.bytes.size(), "application/wasm", [&a, this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // The provider is called again with the offset advanced by what was written. After 1000
        // bytes the second call therefore waits at the gate, then sends everything from offset
        // 1000 on, so unlike a refused request this download completes once released.
        if (offset == 0) return sink.write(a.bytes.data(), 1000);
        while (!gate_open_) std::this_thread::sleep_for(2ms);
        return sink.write(a.bytes.data() + offset, a.bytes.size() - offset);
      });
    });
  }

  const ui::BrowserOpenContext& context() { return **context_slot_; }
  const ui::BrowserCells& cells() { return context().cells(); }
  std::string rendered() { return zembra::render_to_html(*tree_); }

  // Polls the tree, as the frame loop does, until `done` holds or ten seconds pass.
  template <class Done>
  bool pump(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      // A timeout returns without the final render, so callers have to check the result before
      // they trust rendered().
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (tree_->wait_for_work().poll({})) tree_->render_immediate(sink_);
      std::this_thread::sleep_for(1ms);
    }
    // The condition can come true through a cell that has not been rendered yet, so one more pass
    // brings rendered() up to date. It also means that a condition that is true from the start
    // still gives one pass, which tests use after a sleep to take in late messages.
    if (tree_->wait_for_work().poll({})) tree_->render_immediate(sink_);
    return true;
  }
  // The tracker keeps an experience id only while a load occupies its slot; handover, failure and
  // cancelling all clear it.
  bool loading() { return cells().load_tracker.peek().experience_id.has_value(); }

  kt::HttpsTestEnvironment env_;
  std::optional<sarvo::Runtime> runtime_;
  std::optional<sarvo::EnterGuard> guard_;
  std::optional<kt::LoopbackHttpsServer> server_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  std::optional<preferences::PreferenceStore> store_;
  fs::path state_dir_;
  std::shared_ptr<std::optional<ui::BrowserOpenContext>> context_slot_;
  std::optional<zembra::VirtualTree> tree_;
  zembra::MutationRecorder sink_;
  std::atomic<bool> gate_open_{false};
  // Atomic because the wake callback may be called from a worker's thread while the test reads the
  // count.
  std::atomic<int> wakeups_{0};
  int address_field_releases_ = 0;  // times an open took the focus off the address field
  // A list, because route handlers hold references to its elements; growing a vector could move
  // them.
  std::list<kt::SignedArtifact> served_;
};

TEST_F(OpenPipelineTest, AnInstalledExperienceGoesThroughTheShellsStatesToRunning) {
  const auto orbit = artifact("orbit", "1.0.0", 500, server_->url("/orbit.wasm"));
  ASSERT_TRUE(install(*cache_, orbit, 10).has_value());
  start({&orbit});

  context().open("orbit", 1);
  // There is no pump before these checks: open() itself sets the first progress and the first
  // state before it returns.
  EXPECT_EQ(cells().load_progress.peek(), AddressLoadProgress::shown(8));
  EXPECT_EQ(ui::browser_install_label(cells().install_states.peek().at("orbit")), "Checking release...");
  ASSERT_TRUE(pump([&] { return shell_->load_count() == 1; }));
  EXPECT_EQ(shell_->loads[0].first, cache_->artifact_path(orbit.manifest).string());
  EXPECT_EQ(cells().load_progress.peek(), AddressLoadProgress::shown(82));
  EXPECT_EQ(rendered(), "<output>82%</output>");
  EXPECT_EQ(ui::browser_install_label(cells().install_states.peek().at("orbit")), "Installed");
  EXPECT_TRUE(cells().installed_ids.peek().contains("orbit"));
  // Handed over: the tab shows the experience, the open is among the recents, the slot is free.
  EXPECT_EQ(cells().tabs.peek()[0].experience_id, "orbit");
  EXPECT_EQ(cells().address.peek(), "kestrin://experience/orbit");
  EXPECT_FALSE(cells().address_editing.peek());
  EXPECT_EQ(address_field_releases_, 1) << "the experience gets the keyboard";
  EXPECT_FALSE(loading());
  ASSERT_EQ(cells().preference_snapshot.peek().recents.size(), 1u);
  // Preferences are written in the background, so the store can be compared with the cell only
  // once that work is done.
  context().services().persistence.wait_idle();
  EXPECT_EQ(store_->snapshot(), cells().preference_snapshot.peek());
  // An artifact that is already in the cache is opened without a single request to the server.
  EXPECT_EQ(server_->requests("/orbit.wasm"), 0u);

  // The shell's states, each with a wake-up of the event loop.
  const int woken = wakeups_;
  // The bar is at 82 after the handover and the shell's states carry it on to 84 and 94. Cancelled
  // finds it hidden already, so that pump does not wait for a change; the count of wake-ups after
  // the loop is what covers the fourth report.
  for (auto [state, expected] : {std::pair{GuestLoadState{GuestLoadState::Kind::Preparing, {}}, "<output>84%</output>"},
                                 std::pair{GuestLoadState{GuestLoadState::Kind::Instantiating, {}}, "<output>94%</output>"},
                                 std::pair{GuestLoadState{GuestLoadState::Kind::Running, {}}, "<output>hidden</output>"},
                                 std::pair{GuestLoadState{GuestLoadState::Kind::Cancelled, {}}, "<output>hidden</output>"}}) {
    shell_->report(state);
    ASSERT_TRUE(pump([&] { return rendered() == expected; })) << rendered();
  }
  EXPECT_GE(wakeups_ - woken, 4);
  // A later frame of the guest failed: its text shows, the bar stays hidden.
  shell_->report(GuestLoadState::failed("guest frame trapped"));
  ASSERT_TRUE(pump([&] { return cells().error.peek() == "guest frame trapped"; }));
  EXPECT_EQ(rendered(), "<output>hidden</output>");
}

// Once the user has left the experience, by going back (its tab shows nothing) or to another tab,
// what the shell still reports of it, as the watchdog's end of a guest that hung meanwhile, puts
// no notice and no bar over the page in view.
TEST_F(OpenPipelineTest, WhatTheShellReportsAfterTheUserLeftTheExperienceChangesNothing) {
  const auto orbit = artifact("orbit", "1.0.0", 500, server_->url("/orbit.wasm"));
  ASSERT_TRUE(install(*cache_, orbit, 10).has_value());
  start({&orbit});
  const std::vector<std::pair<std::string, std::function<void()>>> leavings = {
      {"back", [&] { cells().tabs.update([](std::vector<session::BrowserTab>& tabs) { tabs[0].experience_id.reset(); }); }},
      {"another tab", [&] { cells().active_tab.set(2); }},
  };
  for (const auto& [how, leave] : leavings) {
    // Puts tab 1 back in view, so a round does not depend on how the previous one left the tabs.
    cells().active_tab.set(1);
    context().open("orbit", 1);
    ASSERT_TRUE(pump([&] { return !loading(); })) << how;
    ASSERT_EQ(cells().tabs.peek()[0].experience_id, "orbit") << how;
    leave();
    // The load was handed over, so nothing is in flight and this only takes down the bar left at
    // 82.
    context().cancel_load();
    cells().error.set(std::nullopt);
    // Goes to the callback of the newest load, which belongs to the visit just left. Error and bar
    // were cleared beforehand, so a report that still had an effect would show in either of them.
    shell_->report(GuestLoadState{GuestLoadState::Kind::Preparing, {}});
    shell_->report(GuestLoadState::failed("The experience stopped responding and was ended: mavik_frame ran for more than 10 s"));
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(pump([] { return true; }));
    EXPECT_EQ(cells().error.peek(), std::nullopt) << how;
    EXPECT_EQ(cells().load_progress.peek(), AddressLoadProgress::hidden()) << how;
  }
}

TEST_F(OpenPipelineTest, ADownloadShowsItsShareAndAFailureOffersARetry) {
  const auto orbit = artifact("orbit", "1.0.0", 400000, server_->url("/orbit.wasm"));
  const auto paper = artifact("paper", "1.0.0", 800, server_->url("/paper.wasm"), 2);
  serve_slowly(orbit, "/orbit.wasm");
  server_->routes().Get("/paper.wasm", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  start({&orbit, &paper});

  context().open("orbit", 1);
  // Looking the id up with at() does not throw here, because open() has already entered a Checking
  // state for it.
  ASSERT_TRUE(pump([&] {
    const auto& states = cells().install_states.peek();
    return std::holds_alternative<InstallState::Downloading>(states.at("orbit").value);
  }));
  const auto progress = cells().load_progress.peek();
  // With only the first chunk received, 1000 of 400000 bytes is 0.25 %, which puts the bar at
  // 12.145 and so at 12. The check accepts the whole span that downloads can take.
  EXPECT_TRUE(progress.visible && progress.percent >= 12 && progress.percent <= 70) << int(progress.percent);
  gate_open_ = true;
  ASSERT_TRUE(pump([&] { return shell_->load_count() == 1; }));
  EXPECT_TRUE(std::holds_alternative<InstallState::Installed>(cells().install_states.peek().at("orbit").value));

  // The first load has left the slot, so this open supersedes nothing, and its outcome cannot be
  // mixed up with an abort.
  context().open("paper", 1);
  ASSERT_TRUE(pump([&] { return !loading(); }));
  EXPECT_EQ(ui::browser_install_label(cells().install_states.peek().at("paper")), "Download failed - click to retry");
  ASSERT_TRUE(cells().error.peek().has_value());
  EXPECT_NE(cells().error.peek()->find("404"), std::string::npos) << *cells().error.peek();
  EXPECT_EQ(rendered(), "<output>hidden</output>");
  // Still the one from orbit: a failed download is never handed to the shell.
  EXPECT_EQ(shell_->load_count(), 1u);
  EXPECT_FALSE(fs::exists(cache_->artifact_path(paper.manifest)));
}

TEST_F(OpenPipelineTest, ASupersedingOpenAbortsTheFirstAndOnlyTheSecondReachesTheShell) {
  const auto slow = artifact("slow", "1.0.0", 300000, server_->url("/slow.wasm"));
  const auto quick = artifact("quick", "1.0.0", 900, server_->url("/quick.wasm"), 3);
  serve_slowly(slow, "/slow.wasm");
  serve(quick, "/quick.wasm");
  start({&slow, &quick});

  context().open("slow", 1);
  // The first download has to be under way, and held at the gate, before the next open; otherwise
  // the test would not show an abort in the middle of one.
  ASSERT_TRUE(pump([&] { return std::holds_alternative<InstallState::Downloading>(cells().install_states.peek().at("slow").value); }));
  // The same experience in the same tab while it loads: nothing happens, not even to the error.
  cells().error.set("left alone");
  context().open("slow", 1);
  EXPECT_EQ(cells().error.peek(), "left alone");

  context().open("quick", 2);  // in any tab
  // Switched before the next pump, because an artifact is handed over only if its tab is the
  // active one by then. With tab 1 still in view, quick would be installed but not sent.
  cells().active_tab.set(2);
  ASSERT_TRUE(pump([&] { return shell_->load_count() == 1; }));
  // The slow response is released only now, and the pause gives the aborted worker time to do harm
  // if it were still running: a second load or a stored artifact would fail the checks below.
  gate_open_ = true;
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(pump([] { return true; }));
  EXPECT_EQ(shell_->loads[0].first, cache_->artifact_path(quick.manifest).string());
  EXPECT_EQ(shell_->load_count(), 1u);
  // The aborted load's experience has no state again (it had none before), so its tile shows its
  // tag line and not a download that no longer runs; its tab shows nothing.
  EXPECT_FALSE(cells().install_states.peek().contains("slow"));
  EXPECT_FALSE(cells().tabs.peek()[0].experience_id.has_value());
  EXPECT_EQ(cells().tabs.peek()[1].experience_id, "quick");
  EXPECT_FALSE(fs::exists(cache_->artifact_path(slow.manifest)));
}

TEST_F(OpenPipelineTest, ACancelledLoadGivesItsTileBackTheStateFromBeforeItsOpen) {
  const auto slow = artifact("slow", "1.0.0", 300000, server_->url("/slow.wasm"));
  serve_slowly(slow, "/slow.wasm");
  start({&slow});
  // An earlier attempt failed; the user tries again, then again from the second tab, and gives up.
  cells().install_states.set({{"slow", InstallState{InstallState::Failed{"artifact download failed: reset", true}}}});
  // Reused for both attempts; it relies on open() having entered a state, since at() throws for an
  // unknown id.
  const auto downloading = [&] {
    return std::holds_alternative<InstallState::Downloading>(cells().install_states.peek().at("slow").value);
  };
  context().open("slow", 1);
  ASSERT_TRUE(pump(downloading));
  context().open("slow", 2);
  // The second open resets the state to Checking, so this waits for its own download and is not
  // satisfied by the first one's.
  ASSERT_TRUE(pump(downloading));
  context().cancel_load();
  // What comes back is the state from before the first open. If the second open had saved the
  // state it found, cancelling would restore the Downloading of an attempt that was already
  // aborted.
  EXPECT_EQ(ui::browser_install_label(cells().install_states.peek().at("slow")), "Download failed - click to retry");
  gate_open_ = true;
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(pump([] { return true; }));
  EXPECT_EQ(ui::browser_install_label(cells().install_states.peek().at("slow")), "Download failed - click to retry")
      << "the aborted worker's late messages change nothing";
  EXPECT_EQ(shell_->load_count(), 0u);
}

TEST_F(OpenPipelineTest, WhenTheActiveTabChangedBeforeTheArtifactIsReadyNothingIsSentAndTheBarIsHidden) {
  const auto slow = artifact("slow", "1.0.0", 200000, server_->url("/slow.wasm"));
  serve_slowly(slow, "/slow.wasm");
  start({&slow});
  context().open("slow", 1);
  ASSERT_TRUE(pump([&] { return std::holds_alternative<InstallState::Downloading>(cells().install_states.peek().at("slow").value); }));
  // Changed while the download is held at the gate, so the other tab is certain to be in view when
  // the artifact becomes ready.
  cells().active_tab.set(2);
  gate_open_ = true;
  ASSERT_TRUE(pump([&] { return !loading(); }));
  EXPECT_EQ(shell_->load_count(), 0u);
  EXPECT_EQ(cells().address.peek(), "kestrin://start");
  EXPECT_FALSE(cells().tabs.peek()[0].experience_id.has_value());
  // Only the handover is dropped. The install ran to its end and stays recorded, although neither
  // the tab nor the address shows the experience.
  EXPECT_EQ(ui::browser_install_label(cells().install_states.peek().at("slow")), "Installed");
  EXPECT_EQ(cells().load_progress.peek(), AddressLoadProgress::hidden());
  EXPECT_EQ(rendered(), "<output>hidden</output>");
}

TEST_F(OpenPipelineTest, UnknownExperiencesAndAGoneShellAreReportedInTheErrorBox) {
  const auto orbit = artifact("orbit", "1.0.0", 500, server_->url("/orbit.wasm"));
  ASSERT_TRUE(install(*cache_, orbit, 10).has_value());
  start({&orbit});

  // Set by hand, with no load running, so that the following checks can tell a bar left alone from
  // one that was hidden.
  cells().load_progress.set(AddressLoadProgress::shown(40));
  context().open("not-published", 1);
  EXPECT_EQ(cells().error.peek(), "Experience is not in the browser catalog");
  EXPECT_EQ(cells().load_progress.peek(), AddressLoadProgress::shown(40));  // as it was
  EXPECT_FALSE(loading());
  context().cancel_load();  // nothing in flight: only hides the bar
  EXPECT_EQ(cells().load_progress.peek(), AddressLoadProgress::hidden());

  shell_->gone = true;
  context().open("orbit", 1);
  ASSERT_TRUE(pump([&] { return !loading(); }));
  // The user sees this general text and not the closed-channel message that the link returned.
  EXPECT_EQ(cells().error.peek(), "Browser runtime is unavailable");
  // The install had succeeded before the shell refused the load, so the tile keeps that state and
  // offers no retry of the download.
  EXPECT_EQ(ui::browser_install_label(cells().install_states.peek().at("orbit")), "Installed");
  EXPECT_EQ(cells().load_progress.peek(), AddressLoadProgress::hidden());
  EXPECT_FALSE(cells().tabs.peek()[0].experience_id.has_value());
  EXPECT_EQ(address_field_releases_, 0) << "the address field keeps the keyboard after a failed open";

  // Once that load has finished, the same open starts again at 8 %.
  shell_->gone = false;
  // An open that matches the load in progress would be ignored, so seeing 8 again shows that the
  // refused handover freed the slot.
  context().open("orbit", 1);
  EXPECT_EQ(cells().load_progress.peek(), AddressLoadProgress::shown(8));
  ASSERT_TRUE(pump([&] { return shell_->load_count() == 1; }));
}

TEST_F(OpenPipelineTest, AStaleWorkerIsAbortedWhenAttachedAndCancelAbortsTheCurrentOne) {
  start({});
  std::optional<std::uint64_t> generation;
  // The load is begun on the tracker directly, not through open(), so it has no worker yet and the
  // test can attach its own.
  cells().load_tracker.update([&](session::BrowserLoadTracker& tracker) { generation = tracker.begin(2, "orbit"); });
  // The receiver is a parameter, so the coroutine's frame owns it. The senders stay alive in the
  // test body: if one were dropped, recv() would come back empty and the task would finish with 0
  // instead of being cancelled.
  auto waiting = [](sarvo::UnboundedReceiver<int> r) -> sarvo::Task<int> { co_return (co_await r.recv()).value_or(0); };
  auto [tx, rx] = sarvo::unbounded_channel<int>();
  auto stale = runtime_->spawn(waiting(std::move(rx)));
  // The tracker holds the generation one lower, so the worker is refused. The call also aborts it,
  // which is why the join on the next line can return.
  EXPECT_FALSE(context().attach_worker(*generation + 1, 2, stale.abort_handle()));
  EXPECT_TRUE(stale.blocking_join().error().is_cancelled());

  auto [tx2, rx2] = sarvo::unbounded_channel<int>();
  auto current = runtime_->spawn(waiting(std::move(rx2)));
  ASSERT_TRUE(context().attach_worker(*generation, 2, current.abort_handle()));
  // The generation matches but the load belongs to tab 2. Both have to agree before the slot is
  // freed, so a late finish from elsewhere cannot end the current load.
  context().finish_load(*generation, 1);  // another tab: not this load
  EXPECT_TRUE(loading());
  // Empties the slot and aborts the attached worker together; without the abort, the join below
  // would wait on a channel that nobody writes to.
  context().cancel_load();
  EXPECT_FALSE(loading());
  EXPECT_TRUE(current.blocking_join().error().is_cancelled());
}

}  // namespace
