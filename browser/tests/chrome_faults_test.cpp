// Faults a user can meet between the browser and its catalog server, seen through the chrome: the
// browser's services assembled as at start-up from the environment's folders and catalog URL, a
// signed catalog and its artifacts served over loopback HTTPS, and the chrome's virtual tree driven
// by clicks and typing. Only the shell is a recording double, and the trust manifest that the
// product compiles in is given as text.
//
// One test kills a browser process during an install: the test program starts itself again with
// `--browser-until-killed` as a browser that opens the first tile and keeps polling until it is
// killed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "artifact_fixtures.h"
#include "chrome_driver.h"
#include "kestrin_browser/catalog/catalog_repository.h"
#include "kestrin_browser/configuration/browser_configuration.h"
#include "kestrin_browser/configuration/delivery_setup.h"
#include "kestrin_browser/ui/browser_chrome.h"
#include "kestrin_browser/ui/browser_services.h"
#include "kestrin_browser/ui/root_contexts.h"
#include "kestrin_common/hex.h"
#include "kestrin_common/sha256.h"
#include "loopback_https_server.h"
#include "test_files.h"
#include "test_signing.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace kt = kestrin_browser::testing;
using namespace std::chrono_literals;
using namespace kestrin_browser;

constexpr const char* child_argument = "--browser-until-killed";
// The trust manifest's text, for the browser process the test starts.
constexpr const char* trust_variable = "KESTRIN_TEST_TRUST_MANIFEST";

// One start of the browser: the chrome over the services the product builds at start-up.
class TestBrowser : public kt::ChromeDriver {
 public:
  explicit TestBrowser(const std::string& trust_manifest) {
    runtime_.emplace(sarvo::Runtime::create({.worker_threads = 2}).value());
    guard_.emplace(runtime_->handle());
    auto store = ui::browser_preferences();
    const auto library = ui::browser_library();
    const auto configuration = configuration::BrowserConfiguration::from_environment().value();
    auto delivery = configuration::build_delivery(configuration, trust_manifest, library, store.snapshot()).value();
    tree_.emplace(ui::browser);
    tree_->provide_root_context(kt::RecordingShell::link(shell));
    tree_->provide_root_context(ui::BrowserLaunchConfig{});
    tree_->provide_root_context(store);
    tree_->provide_root_context(library);
    tree_->provide_root_context(std::move(delivery));
    tree_->provide_root_context(ui::BrowserStartupState{});
    tree_->provide_root_context(ui::browser_media_provider(library));
    tree_->provide_root_context(ui::BrowserInputState{});
    tree_->rebuild(dom_);
    // Up once the catalog refresh (or the saved catalog) has brought its tiles, its message or the
    // text of an empty section.
    (void)settle_until([&] { return count("favourite") > 0 || count("browser-error") > 0 || count("library-empty") > 0; });
  }
  ~TestBrowser() {
    tree_.reset();
    guard_.reset();
    runtime_.reset();
  }

  // The kind line of the nth tile of the shown section.
  [[nodiscard]] std::string tile_kind(std::size_t nth) const {
    const auto html = grid();
    std::size_t at = 0;
    for (std::size_t i = 0; i <= nth; ++i) {
      at = html.find("<div class=\"favourite-kind\">", at);
      if (at == std::string::npos) return {};
      at += std::strlen("<div class=\"favourite-kind\">");
    }
    return html.substr(at, html.find("</div>", at) - at);
  }
  [[nodiscard]] std::optional<std::string> error_box() const {
    const auto html = dom_.html();
    const std::string open = "<div class=\"browser-error\">";
    const auto at = html.find(open);
    if (at == std::string::npos) return std::nullopt;
    return html.substr(at + open.size(), html.find("</div>", at) - at - open.size());
  }

  std::shared_ptr<kt::RecordingShell> shell = std::make_shared<kt::RecordingShell>();

 private:
  std::optional<sarvo::Runtime> runtime_;
  std::optional<sarvo::EnterGuard> guard_;
};

// Every file below the folder, by its path relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) found.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}
bool any_ends_with(const std::vector<std::string>& names, std::string_view ending) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return name.ends_with(ending); });
}

class ChromeFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = kt::fresh_temp_folder("kestrin-chrome-faults");
    ::setenv("KESTRIN_BROWSER_STATE_DIR", (folder_ / "state").c_str(), 1);
    ::setenv("KESTRIN_BROWSER_CACHE_DIR", (folder_ / "cache").c_str(), 1);
    ::setenv("KESTRIN_BROWSER_MEDIA_CACHE_DIR", (folder_ / "media").c_str(), 1);
    for (const char* name : {"KESTRIN_BROWSER_CATALOG_PATH", "KESTRIN_BROWSER_CLIENT_ID", "KESTRIN_BROWSER_ENTITLEMENTS"}) {
      ::unsetenv(name);
    }
    server_.emplace(env_.certificates());
    catalog_from(server_->url("/catalog.json"));
  }
  void TearDown() override {
    browser_.reset();
    gate_open_ = true;
    server_.reset();
    for (const char* name : {"KESTRIN_BROWSER_STATE_DIR", "KESTRIN_BROWSER_CACHE_DIR", "KESTRIN_BROWSER_MEDIA_CACHE_DIR",
                             "KESTRIN_BROWSER_CATALOG_URL"}) {
      ::unsetenv(name);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  static void catalog_from(const std::string& url) { ::setenv("KESTRIN_BROWSER_CATALOG_URL", url.c_str(), 1); }
  [[nodiscard]] std::string trust_manifest() const {
    return nlohmann::ordered_json{
        {"catalogKeys", {{{"keyId", "catalog-key"}, {"publicKeyHex", catalog_key_.public_hex()}}}},
        {"artifactKeys", {{{"keyId", "artifact-key"}, {"publicKeyHex", artifact_key_.public_hex()}}}},
    }
        .dump();
  }

  // A release of `id` served at /artifacts/<id>.wasm, kept until the server has stopped.
  kt::SignedArtifact& artifact(const std::string& id, std::size_t size, std::uint8_t seed = 1) {
    return artifacts_.emplace_back(kt::make_artifact(id, "1.0.0", kt::artifact_bytes(size, seed), artifact_key_, "artifact-key",
                                                     server_->url("/artifacts/" + id + ".wasm")));
  }
  void serve(const kt::SignedArtifact& a) {
    server_->routes().Get("/artifacts/" + a.manifest.id + ".wasm",
                          [&a](const httplib::Request&, httplib::Response& res) { res.set_content(a.bytes, "application/wasm"); });
  }
  // Sends the first kilobyte, then holds the rest until the gate opens.
  void serve_slowly(const kt::SignedArtifact& a) {
    server_->routes().Get("/artifacts/" + a.manifest.id + ".wasm", [&a, this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(a.bytes.size(), "application/wasm", [&a, this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset == 0) return sink.write(a.bytes.data(), 1024);
        while (!gate_open_) std::this_thread::sleep_for(2ms);
        return sink.write(a.bytes.data() + offset, a.bytes.size() - offset);
      });
    });
  }
  // The signed catalog listing the releases, in this order.
  void publish(const std::vector<const kt::SignedArtifact*>& releases, std::uint64_t revision = 1) {
    auto manifest = kt::valid_manifest(revision);
    manifest["experiences"] = nlohmann::ordered_json::array();
    for (const auto* a : releases) manifest["experiences"].push_back(kestrin_browser::testing::catalog_entry(a->manifest));
    server_->routes().Get("/catalog.json", [envelope = kt::signed_manifest(manifest, "catalog-key", catalog_key_)](
                                               const httplib::Request&, httplib::Response& res) {
      res.set_content(envelope, "application/json");
    });
  }

  TestBrowser& start_browser() { return browser_.emplace(trust_manifest()); }
  [[nodiscard]] std::vector<std::string> cache_files() const { return files_below(folder_ / "cache"); }

  kt::HttpsTestEnvironment env_;
  kt::TestKey catalog_key_;
  kt::TestKey artifact_key_;
  fs::path folder_;
  std::optional<kt::LoopbackHttpsServer> server_;
  std::list<kt::SignedArtifact> artifacts_;
  std::atomic<bool> gate_open_{false};
  std::optional<TestBrowser> browser_;
};

TEST_F(ChromeFaultsTest, WithTheCatalogServerDownTheVerifiedCachedCatalogIsUsed) {
  auto& orbit = artifact("orbit", 3000);
  publish({&orbit});
  server_->start();

  // Down on the very first start: nothing cached, so the error box says why the page is empty (the
  // request that failed, not the cached copy that no start has written yet).
  catalog_from("https://127.0.0.1:1/catalog.json");
  {
    auto& browser = start_browser();
    const auto error = browser.error_box();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->starts_with("Could not refresh the catalog: catalog request failed: ")) << *error;
    EXPECT_TRUE(browser.shows("<div class=\"library-empty\">No curated experiences are available.</div>"));
  }
  // Up: the catalog is verified, shown and kept.
  catalog_from(server_->url("/catalog.json"));
  {
    auto& browser = start_browser();
    EXPECT_EQ(browser.error_box(), std::nullopt);
    EXPECT_TRUE(browser.shows("<div class=\"favourite-name\">Test orbit</div>"));
  }
  // Down again: the kept copy is verified and used, and standard error says so.
  server_.reset();
  catalog_from("https://127.0.0.1:1/catalog.json");
  ::testing::internal::CaptureStderr();
  auto& browser = start_browser();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(printed.starts_with("browser loaded its verified catalog cache\n"
                                  "browser is using its verified catalog cache: catalog request failed: "))
      << printed;
  EXPECT_TRUE(browser.shows("<div class=\"favourite-name\">Test orbit</div>"));
  EXPECT_EQ(browser.error_box(), std::nullopt);
}

TEST_F(ChromeFaultsTest, AnArtifactWithAWrongDigestOrSignatureIsOfferedForRetryAndNothingIsInstalled) {
  auto& digest = artifact("digest", 5000, 1);
  auto& signature = artifact("signature", 5000, 2);
  // The catalog vouches for other bytes than the server sends; the other signature is not over this digest.
  digest.manifest.artifact.sha256_hex = kestrin_common::hex_encode(kestrin_common::Sha256::digest(kt::artifact_bytes(5000, 9)));
  signature.manifest.artifact.signature_hex = artifact_key_.sign_hex("another digest");
  serve(digest);
  serve(signature);
  publish({&digest, &signature});
  server_->start();
  auto& browser = start_browser();

  struct Case {
    std::size_t tile;
    std::string id;
    std::string error_prefix;
  };
  for (const auto& c : {Case{0, "digest", "artifact digest mismatch: "}, Case{1, "signature", "invalid artifact signature: "}}) {
    for (int attempt = 1; attempt <= 2; ++attempt) {  // the retry the label offers fails the same way
      browser.fire("click", "favourite", c.tile);
      ASSERT_TRUE(browser.settle_until([&] { return browser.tile_kind(c.tile) == "Download failed - click to retry"; }))
          << c.id << ": " << browser.tile_kind(c.tile);
      const auto error = browser.error_box();
      ASSERT_TRUE(error.has_value()) << c.id;
      EXPECT_TRUE(error->starts_with(c.error_prefix)) << *error;
      EXPECT_EQ(browser.count("address-progress"), 0u) << c.id;
      EXPECT_EQ(server_->requests("/artifacts/" + c.id + ".wasm"), static_cast<std::size_t>(attempt)) << c.id;
    }
  }
  EXPECT_TRUE(browser.shell->loads.empty());
  EXPECT_TRUE(browser.shows("value=\"kestrin://start\""));
  const auto files = cache_files();
  EXPECT_FALSE(any_ends_with(files, ".wasm") || any_ends_with(files, ".part") || any_ends_with(files, ".json")) << files.size();
  browser.fire("click", "library-section", 2);
  EXPECT_TRUE(browser.shows("<div class=\"library-empty\">No experiences are installed yet.</div>"));
}

TEST_F(ChromeFaultsTest, ADownloadCutOffMidwayFailsAndItsRetryInstalls) {
  auto& orbit = artifact("orbit", 200000);
  std::atomic<int> served{0};
  server_->routes().Get("/artifacts/orbit.wasm", [&](const httplib::Request&, httplib::Response& res) {
    const bool cut = served++ == 0;
    res.set_content_provider(orbit.bytes.size(), "application/wasm", [&orbit, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (cut && offset > 0) return false;  // the connection drops after the first part
      const std::size_t length = cut ? 60000 : orbit.bytes.size() - offset;
      return sink.write(orbit.bytes.data() + offset, length);
    });
  });
  publish({&orbit});
  server_->start();
  auto& browser = start_browser();

  browser.fire("click", "favourite", 0);
  ASSERT_TRUE(browser.settle_until([&] { return browser.tile_kind(0) == "Download failed - click to retry"; })) << browser.tile_kind(0);
  EXPECT_TRUE(browser.error_box().value_or("").starts_with("artifact download failed: ")) << browser.error_box().value_or("");
  EXPECT_TRUE(browser.shell->loads.empty());
  EXPECT_TRUE(cache_files().empty());

  browser.fire("click", "favourite", 0);  // as the label says
  ASSERT_TRUE(browser.settle_until([&] { return browser.shell->loads.size() == 1; })) << browser.tile_kind(0);
  const fs::path installed = browser.shell->loads[0];
  EXPECT_EQ(kt::read_text(installed), orbit.bytes);
  EXPECT_TRUE(browser.shows("value=\"kestrin://experience/orbit\""));
  EXPECT_EQ(browser.error_box(), std::nullopt);
  EXPECT_FALSE(any_ends_with(cache_files(), ".part"));
  EXPECT_EQ(server_->requests("/artifacts/orbit.wasm"), 2u);

  browser.fire("click", "nav-button", 0);  // back to the start page
  EXPECT_EQ(browser.tile_kind(0), "Installed");
  browser.fire("click", "library-section", 2);
  EXPECT_TRUE(browser.shows("<div class=\"favourite-name\">Test orbit</div>"));
}

TEST_F(ChromeFaultsTest, AnOpenSupersededByAnotherNeverReachesTheShell) {
  auto& slow = artifact("slow", 300000, 1);
  auto& quick = artifact("quick", 4000, 2);
  serve_slowly(slow);
  serve(quick);
  publish({&slow, &quick});
  server_->start();
  auto& browser = start_browser();

  browser.fire("click", "favourite", 0);
  ASSERT_TRUE(browser.settle_until([&] { return browser.tile_kind(0).starts_with("Downloading"); })) << browser.tile_kind(0);
  // The user gives up waiting and opens the other one from the address bar.
  browser.fire("focus", "address-input");
  browser.type("Test quick");
  browser.press("Enter");
  ASSERT_TRUE(browser.settle_until([&] { return browser.shell->loads.size() == 1; }));
  EXPECT_EQ(kt::read_text(browser.shell->loads[0]), quick.bytes);
  EXPECT_TRUE(browser.shows("value=\"kestrin://experience/quick\""));
  EXPECT_TRUE(browser.settle_until([&] { return !any_ends_with(cache_files(), ".part"); })) << "the aborted one's partial file stays";

  // The first download may finish now: it was aborted and hands nothing over.
  gate_open_ = true;
  std::this_thread::sleep_for(200ms);
  browser.settle();
  EXPECT_EQ(browser.shell->loads.size(), 1u);
  EXPECT_TRUE(browser.shows("value=\"kestrin://experience/quick\""));
  EXPECT_FALSE(any_ends_with(cache_files(), std::string(slow.manifest.artifact.sha256_hex.substr(0, 12)) + ".wasm"));

  // Its tile is back to its tag line, not a download that no longer runs; opening it again
  // installs it whole.
  browser.fire("click", "nav-button", 0);
  EXPECT_EQ(browser.tile_kind(0), "TEST");
  browser.fire("click", "favourite", 0);
  ASSERT_TRUE(browser.settle_until([&] { return browser.shell->loads.size() == 2; })) << browser.tile_kind(0);
  EXPECT_EQ(kt::read_text(browser.shell->loads[1]), slow.bytes);
  EXPECT_FALSE(any_ends_with(cache_files(), ".part"));
}

// The user opens an experience whose download stalls on the server, from another experience, and
// goes back to the start page while it waits: the cancelled transfer leaves nothing in the cache
// folder, though the server never sends the rest.
TEST_F(ChromeFaultsTest, ACancelledDownloadLeavesNoPartialFile) {
  auto& quick = artifact("quick", 4000, 2);
  auto& slow = artifact("slow", 300000, 1);
  serve(quick);
  serve_slowly(slow);
  publish({&quick, &slow});
  server_->start();
  auto& browser = start_browser();
  browser.fire("click", "favourite", 0);
  ASSERT_TRUE(browser.settle_until([&] { return browser.shell->loads.size() == 1; }));
  const auto installed = cache_files();

  browser.fire("focus", "address-input");
  browser.type("kestrin://experience/slow");
  browser.press("Enter");
  ASSERT_TRUE(browser.settle_until([&] { return any_ends_with(cache_files(), ".part"); })) << "the download never began";
  browser.fire("click", "nav-button", 0);  // back
  EXPECT_EQ(browser.count("start-page"), 1u);
  EXPECT_TRUE(browser.settle_until([&] { return !any_ends_with(cache_files(), ".part"); })) << "the partial file stays";
  EXPECT_EQ(cache_files(), installed);
  EXPECT_EQ(browser.shell->loads.size(), 1u);
}

// A catalog saved by an earlier start is damaged (four bytes flipped) and the catalog server takes
// the request and never answers it: standard error says why the saved copy is not used, in the
// form of the other catalog failures, and each library section says that it has nothing rather
// than staying blank while the request hangs.
TEST_F(ChromeFaultsTest, ADamagedSavedCatalogIsReportedAndTheSectionsSayTheyAreEmpty) {
  auto& orbit = artifact("orbit", 3000);
  publish({&orbit});
  server_->start();
  ASSERT_TRUE(start_browser().shows("<div class=\"favourite-name\">Test orbit</div>"));
  browser_.reset();
  const fs::path saved = folder_ / "state" / "catalog.json";
  std::string bytes = kt::read_text(saved);
  ASSERT_GT(bytes.size(), 100u);
  for (const std::size_t at : {bytes.size() / 5, bytes.size() * 2 / 5, bytes.size() * 3 / 5, bytes.size() * 4 / 5}) bytes[at] ^= 0x01;
  kt::write_file(saved, bytes);
  catalog::CatalogKeyring keyring;
  keyring.insert("catalog-key", catalog_key_.public_key());
  const auto damaged = catalog::CatalogRepository(saved, keyring).load_cached();
  ASSERT_FALSE(damaged.has_value());

  server_->stop_answering();
  ::testing::internal::CaptureStderr();
  auto& browser = start_browser();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("browser could not use its saved catalog; bundled catalog remains: " +
                         catalog::display_text(damaged.error()) + "\n"),
            std::string::npos)
      << printed;
  // The request goes out on a worker of its own, which a loaded machine may start late.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (server_->requests("/catalog.json") < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(server_->requests("/catalog.json"), 2u) << "this start's request is out, unanswered";
  EXPECT_EQ(browser.error_box(), std::nullopt);
  const std::vector<std::string> empty_texts = {"No curated experiences are available.", "Favourite an experience from the address bar.",
                                                "No experiences are installed yet.", "Experiences you open will appear here."};
  for (std::size_t section = 0; section < empty_texts.size(); ++section) {
    browser.fire("click", "library-section", section);
    EXPECT_NE(browser.grid().find("<div class=\"library-empty\">" + empty_texts[section] + "</div>"), std::string::npos)
        << browser.grid();
    EXPECT_EQ(browser.count("favourite"), 0u);
  }
}

// Starts this program again as a browser that opens the first tile and polls until it is killed.
pid_t spawn_browser_process(const fs::path& output, const std::string& trust_manifest) {
  ::setenv(trust_variable, trust_manifest.c_str(), 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string argument = child_argument;
  char* argv[] = {self.data(), argument.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::unsetenv(trust_variable);
  return pid;
}

int run_browser_until_killed() {
  const char* trust = std::getenv(trust_variable);
  if (trust == nullptr) return 2;
  TestBrowser browser(trust);
  if (browser.count("favourite") == 0) return 3;
  browser.fire("click", "favourite", 0);
  for (;;) browser.settle();
}

TEST_F(ChromeFaultsTest, ABrowserKilledDuringAnInstallLeavesNothingHalfInstalledAndTheNextStartCleansUp) {
  auto& orbit = artifact("orbit", 400000);
  serve_slowly(orbit);
  publish({&orbit});
  server_->start();

  const pid_t child = spawn_browser_process(folder_ / "killed-browser.log", trust_manifest());
  ASSERT_GT(child, 0);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!any_ends_with(cache_files(), ".part") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);  // well inside the download, which waits at the gate
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the browser process ended by itself: " << kt::read_text(folder_ / "killed-browser.log");
  const auto left = cache_files();
  ASSERT_TRUE(any_ends_with(left, ".part")) << "the kill left no partial download";
  EXPECT_FALSE(any_ends_with(left, ".wasm"));

  // The next start: the partial download is gone before anything is listed as installed.
  gate_open_ = true;
  auto& browser = start_browser();
  ASSERT_TRUE(browser.settle_until([&] { return !any_ends_with(cache_files(), ".part"); }));
  EXPECT_TRUE(cache_files().empty());
  EXPECT_EQ(browser.tile_kind(0), "TEST");
  browser.fire("click", "library-section", 2);
  EXPECT_TRUE(browser.shows("<div class=\"library-empty\">No experiences are installed yet.</div>"));

  browser.fire("click", "library-section", 0);
  browser.fire("click", "favourite", 0);
  ASSERT_TRUE(browser.settle_until([&] { return browser.shell->loads.size() == 1; })) << browser.tile_kind(0);
  EXPECT_EQ(kt::read_text(browser.shell->loads[0]), orbit.bytes);
  EXPECT_FALSE(any_ends_with(cache_files(), ".part"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], child_argument) == 0) return run_browser_until_killed();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
