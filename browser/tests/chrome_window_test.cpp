// The browser chrome in a real window under Xvfb, through the real product surface: the start page,
// several tabs, the error box for an unreachable catalog, the loopback demo catalog with its tiles,
// suggestions and an open through the install progress to a running guest, favourites, and the
// developer tools; experiences whose frame, input callback or init never returns (and one the user
// leaves while it hangs); a failure text on one line in the guest area; text pasted into
// the address field; and, against a catalog the test signs and serves itself, an abandoned download,
// a slow catalog at start and one that never answers. Pixels are checked at chosen points; the
// markup through the document's HTML.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "artifact_fixtures.h"
#include "loopback_https_server.h"
#include "support/window_probe_client.h"
#include "test_certificates.h"
#include "test_signing.h"

#include <X11/Xatom.h>
#include <signal.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace window_probe_client;

std::string run_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)]) > tolerance) return false;
  }
  return true;
}

// A scratch folder per test for the browser's state, caches and compiled guests.
class Scratch {
 public:
  Scratch() : path_(fs::temp_directory_path() / ("kestrin-chrome-window-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }
  [[nodiscard]] std::vector<std::string> environment() const {
    return {"KESTRIN_BROWSER_STATE_DIR=" + (path_ / "state").string(),
            "KESTRIN_BROWSER_CACHE_DIR=" + (path_ / "cache").string(),
            "KESTRIN_BROWSER_MEDIA_CACHE_DIR=" + (path_ / "media").string()};
  }

 private:
  fs::path path_;
};

// The demo site (keys, signed catalog, artifacts and media) served over loopback HTTPS.
class DemoSite {
 public:
  explicit DemoSite(const fs::path& folder, const fs::path& experiences = KESTRIN_DEMO_EXPERIENCE_DIR) : folder_(folder) {
    const std::string tool = KESTRIN_DEMO_SITE;
    trust_ = run_output(tool + " keys " + (folder / "keys").string());
    certificates_ = kestrin_browser::testing::make_test_certificates(folder / "tls");
    const fs::path port_file = folder / "port";
    fs::create_directories(folder / "site");
    server_.emplace(tool, std::vector<std::string>{"serve", (folder / "site").string(), certificates_.server_certificate.string(),
                                                   certificates_.server_key.string(), port_file.string()});
    for (int i = 0; i < 100 && (!fs::exists(port_file) || fs::file_size(port_file) == 0); ++i) std::this_thread::sleep_for(50ms);
    std::string port;
    std::ifstream(port_file) >> port;
    catalog_url_ = run_output(tool + " build " + (folder / "keys").string() + " " + experiences.string() + " " +
                              (folder / "site").string() + " https://127.0.0.1:" + port);
  }
  ~DemoSite() {
    if (server_) server_->finish(0ms);
  }

  [[nodiscard]] const std::string& trust() const { return trust_; }
  [[nodiscard]] std::string server_output() const { return server_ ? server_->output() : std::string(); }
  [[nodiscard]] const std::string& catalog_url() const { return catalog_url_; }
  // The browser's environment for this catalog.
  [[nodiscard]] std::vector<std::string> environment(const std::string& catalog_url) const {
    return {"KESTRIN_PROBE_TRUST_JSON=" + trust_, "KESTRIN_BROWSER_CATALOG_URL=" + catalog_url,
            "SSL_CERT_FILE=" + certificates_.ca_certificate.string()};
  }
  [[nodiscard]] std::vector<std::string> environment() const { return environment(catalog_url_); }

 private:
  fs::path folder_;
  std::string trust_;
  kestrin_browser::testing::TestCertificates certificates_;
  std::optional<ProbeProcess> server_;
  std::string catalog_url_;
};

// A catalog the test signs and serves over loopback HTTPS, with artifacts it chooses and a catalog
// answer it can hold back; the browser trusts the keys made here.
class TestSite {
 public:
  TestSite() : server_(https_.certificates()) {
    server_.routes().Get("/catalog.json", [this](const httplib::Request&, httplib::Response& res) {
      const auto delay = catalog_delay_.load();
      if (delay > 0ms) std::this_thread::sleep_for(delay);
      const std::lock_guard guard(lock_);
      res.set_content(catalog_, "application/json");
    });
  }
  ~TestSite() {
    gate_open_ = true;
    catalog_delay_ = 0ms;
    server_.stop();
  }

  // A curated release of `id` with the bytes, served whole or, held, only its first kilobyte
  // until release() is called.
  void add(const std::string& id, std::string bytes, bool held = false) {
    auto& a = artifacts_.emplace_back(kestrin_browser::testing::make_artifact(id, "1.0.0", std::move(bytes), artifact_key_,
                                                                              "artifact-key", server_.url("/artifacts/" + id + ".wasm")));
    server_.routes().Get("/artifacts/" + id + ".wasm", [&a, held, this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(a.bytes.size(), "application/wasm", [&a, held, this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (held && offset == 0) return sink.write(a.bytes.data(), 1024);
        while (held && !gate_open_) std::this_thread::sleep_for(2ms);
        return sink.write(a.bytes.data() + offset, a.bytes.size() - offset);
      });
    });
  }
  void release() { gate_open_ = true; }
  // Signs the catalog of the releases added so far and starts serving.
  void publish() {
    auto manifest = kestrin_browser::testing::valid_manifest(1);
    manifest["experiences"] = nlohmann::ordered_json::array();
    for (const auto& a : artifacts_) {
      manifest["experiences"].push_back(kestrin_browser::testing::catalog_entry(a.manifest));
    }
    {
      const std::lock_guard guard(lock_);
      catalog_ = kestrin_browser::testing::signed_manifest(manifest, "catalog-key", catalog_key_);
    }
    if (!started_) server_.start();
    started_ = true;
  }
  // The signed catalog served, as the browser saves it.
  [[nodiscard]] const std::string& catalog() const { return catalog_; }
  // How long the catalog's answer is held back from now on.
  void delay_catalog(std::chrono::milliseconds delay) { catalog_delay_ = delay; }
  // From now on requests are taken and never answered, as by a server that hangs.
  void stop_answering() { server_.stop_answering(); }
  [[nodiscard]] std::size_t catalog_requests() const { return server_.requests("/catalog.json"); }

  [[nodiscard]] std::vector<std::string> environment() const {
    const nlohmann::ordered_json trust{
        {"catalogKeys", {{{"keyId", "catalog-key"}, {"publicKeyHex", catalog_key_.public_hex()}}}},
        {"artifactKeys", {{{"keyId", "artifact-key"}, {"publicKeyHex", artifact_key_.public_hex()}}}},
    };
    return {"KESTRIN_PROBE_TRUST_JSON=" + trust.dump(), "KESTRIN_BROWSER_CATALOG_URL=" + server_.url("/catalog.json"),
            "SSL_CERT_FILE=" + https_.certificates().ca_certificate.string()};
  }

 private:
  kestrin_browser::testing::HttpsTestEnvironment https_;
  kestrin_browser::testing::TestKey catalog_key_;
  kestrin_browser::testing::TestKey artifact_key_;
  kestrin_browser::testing::LoopbackHttpsServer server_;
  std::list<kestrin_browser::testing::SignedArtifact> artifacts_;
  std::mutex lock_;
  std::string catalog_;
  std::atomic<std::chrono::milliseconds> catalog_delay_{0ms};
  std::atomic<bool> gate_open_{false};
  bool started_ = false;
};

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The kind lines of the start page's tiles, in order.
std::vector<std::string> tile_kinds(const std::string& html) {
  std::vector<std::string> kinds;
  const std::string open = "<div class=\"favourite-kind\">";
  for (auto at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
    at += open.size();
    kinds.push_back(html.substr(at, html.find("</div>", at) - at));
  }
  return kinds;
}

// Which X server the browser opens its window on: a shared one, in its turn, or the server the test
// started for itself (tarnel_window_test::OwnServer), which DISPLAY names.
enum class Server { Shared, Own };

// The browser in its window, with the display to itself while it lives.
class Browser {
 public:
  explicit Browser(const std::vector<std::string>& environment, Server server = Server::Shared)
      : turn_(server == Server::Shared ? std::optional<DisplayTurn>(std::in_place) : std::nullopt),
        probe_(KESTRIN_CHROME_PROBE, {}, environment) {
    const auto ready = probe_.wait_for("ready ", 60s);
    if (ready) window_ = std::stoul(ready->substr(6));
  }
  ~Browser() {
    if (!closed_ && !probe_.wait_exit(0ms)) probe_.send("quit");
    (void)probe_.finish(10s);
  }

  [[nodiscard]] bool ready() const { return window_ != 0; }
  [[nodiscard]] unsigned long window() const { return window_; }
  [[nodiscard]] ProbeProcess& probe() { return probe_; }
  // Closes the window; the program's exit status, or nothing when it has not ended in time.
  std::optional<int> close() {
    probe_.send("quit");
    closed_ = true;
    return probe_.wait_exit(10s);
  }

  std::string html() {
    probe_.send("html");
    const auto line = probe_.wait_for("html ", 20s);
    return line ? line->substr(5) : std::string();
  }
  // Polls the document's HTML until it satisfies `done` (or the time is up); the last HTML.
  template <typename Done>
  std::string wait_for_html_where(Done done, std::chrono::seconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string seen;
    do {
      seen = html();
      if (done(seen)) break;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return seen;
  }
  std::string wait_for_html(const std::string& part, std::chrono::seconds timeout = 30s) {
    return wait_for_html_where([&part](const std::string& html) { return html.find(part) != std::string::npos; }, timeout);
  }
  // Polls until the HTML holds the text exactly `times` times; the last HTML.
  std::string wait_for_count(const std::string& part, std::size_t times) {
    return wait_for_html_where([&](const std::string& html) { return count(html, part) == times; });
  }
  // Frames so far that painted the chrome, and frames drawn.
  std::pair<long, long> repaints() {
    probe_.send("repaints");
    const auto line = probe_.wait_for("repaints ", 20s);
    long repainted = -1;
    long frames = -1;
    if (line) (void)std::sscanf(line->c_str(), "repaints %ld frames %ld", &repainted, &frames);
    return {repainted, frames};
  }
  // The laid-out border boxes (x, y, width, height) of the elements whose class attribute is
  // exactly `classes`, in document order.
  std::vector<std::array<double, 4>> rects(const std::string& classes) { return boxes("rect", classes); }
  std::optional<std::array<double, 4>> rect(const std::string& classes) {
    const auto found = rects(classes);
    return found.empty() ? std::nullopt : std::optional(found.front());
  }
  // Of the elements whose class attribute is exactly `classes`, the boxes of those hovered.
  std::vector<std::array<double, 4>> hovered(const std::string& classes) { return boxes("hovered", classes); }
  // The class attribute of the element that has the keyboard focus; "none" without one.
  std::string focused() {
    probe_.send("focus");
    const auto line = probe_.wait_for("focus ", 20s);
    return line ? line->substr(6) : std::string();
  }
  // Polls until the focus is on the element of that class attribute ("none": on no element), or
  // the time is up; the last answer.
  std::string wait_for_focus(const std::string& classes) {
    const auto deadline = std::chrono::steady_clock::now() + tarnel_window_test::patient(20s);
    std::string seen;
    while ((seen = focused()) != classes && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    return seen;
  }
  void move(int x, int y) {
    xdotool("mousemove --window " + std::to_string(window_) + " " + std::to_string(x) + " " + std::to_string(y));
  }
  void xdotool(const std::string& arguments) {
    EXPECT_EQ(run("xdotool " + arguments + " >/dev/null 2>&1"), 0) << arguments;
  }
  void click(int x, int y) {
    xdotool("mousemove --window " + std::to_string(window_) + " " + std::to_string(x) + " " + std::to_string(y) +
            " click 1");
  }
  void key(const std::string& name) {
    xdotool("windowfocus --sync " + std::to_string(window_));
    xdotool("key --window " + std::to_string(window_) + " " + name);
  }
  void type(const std::string& text) {
    xdotool("windowfocus --sync " + std::to_string(window_));
    xdotool("type --window " + std::to_string(window_) + " --delay 30 '" + text + "'");
  }

 private:
  // The probe's answer to "<command> <classes>": a line of the command's word and four numbers a box.
  std::vector<std::array<double, 4>> boxes(const std::string& command, const std::string& classes) {
    probe_.send(command + " " + classes);
    const auto line = probe_.wait_for(command, 20s);
    std::vector<std::array<double, 4>> found;
    if (!line) return found;
    std::istringstream values(line->substr(command.size()));
    for (std::array<double, 4> box{}; values >> box[0] >> box[1] >> box[2] >> box[3];) found.push_back(box);
    return found;
  }

  std::optional<DisplayTurn> turn_;
  ProbeProcess probe_;
  unsigned long window_ = 0;
  bool closed_ = false;
};

// Types an address into the field and presses Enter, as a user does.
void go_to(Browser& browser, const std::string& address) {
  browser.click(640, 20);
  browser.key("ctrl+a");
  browser.type(address);
  browser.key("Return");
}

// Waits until the probe has printed a line starting with the prefix since the mark, whatever it
// answered meanwhile; false when the time is up.
bool printed_since(ProbeProcess& probe, std::size_t since, const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + tarnel_window_test::patient(20s);
  while (probe.lines_since(since, {prefix}).empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// How many pixels of the rectangle are bright (every channel above 200).
int bright_pixels(unsigned long window, int x0, int y0, int x1, int y1) {
  const WindowPixels pixels(window);
  int bright = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Rgb c = pixels.at(x, y);
      bright += c[0] > 200 && c[1] > 200 && c[2] > 200;
    }
  }
  return bright;
}

// How many pixels of the rectangle differ from the colour by more than a few levels.
int pixels_unlike(unsigned long window, int x0, int y0, int x1, int y1, Rgb colour) {
  const WindowPixels pixels(window);
  int unlike = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) unlike += !near(pixels.at(x, y), colour, 6);
  }
  return unlike;
}

constexpr Rgb header{54, 43, 85};

// The probe answers before the X server has put its frame on the window (it answers in the frame,
// before the swap, and the server takes its clients' requests in no order of arrival, so on a
// loaded machine a read can come first, or the frame itself can come seconds later): the window is
// read until `shows` holds, or 20 s are up; false then.
template <typename Check>
bool eventually(Check shows) {
  const auto deadline = std::chrono::steady_clock::now() + tarnel_window_test::patient(20s);
  while (!shows()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(40ms);
  }
  return true;
}

class ChromeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  }
  // The browser's environment: this test's folders and the catalog of `site`.
  template <typename Site>
  [[nodiscard]] std::vector<std::string> environment_with(const Site& site) const {
    auto environment = scratch_.environment();
    for (auto& variable : site.environment()) environment.push_back(variable);
    return environment;
  }
  Scratch scratch_;
};

// Opens an experience through the address field and waits until its guest runs.
void open_experience(Browser& browser, const std::string& id) {
  go_to(browser, "kestrin://experience/" + id);
  ASSERT_TRUE(browser.probe().wait_for("guest ", 60s)) << browser.probe().output();
}

TEST_F(ChromeWindowTest, StartPageShowsTheHeaderTheAddressTheTabAndTheMascot) {
  Browser browser(scratch_.environment());
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  const unsigned long window = browser.window();
  EXPECT_EQ(wait_for_pixel(window, 20, 40, header), header) << "the navigation bar";
  EXPECT_EQ(wait_for_pixel(window, 300, 70, header), header) << "the tab strip";
  EXPECT_EQ(wait_for_pixel(window, 700, 20, Rgb{236, 234, 241}), (Rgb{236, 234, 241})) << "the address field";
  // The start page's gradient runs from the header's colour at the top left to a light lilac.
  EXPECT_TRUE(near(WindowPixels(window).at(1270, 790), Rgb{195, 181, 221}, 12));

  const std::string html = browser.html();
  EXPECT_NE(html.find("class=\"browser-root macos\""), std::string::npos) << html;
  EXPECT_NE(html.find("value=\"kestrin://start\""), std::string::npos);
  EXPECT_EQ(count(html, "<span class=\"tab-title\">Start Page</span>"), 1u);
  EXPECT_NE(html.find("<h1>Kestrin</h1>"), std::string::npos);
  EXPECT_NE(html.find("class=\"tuvik-wave\""), std::string::npos);
  EXPECT_EQ(count(html, "<button class=\"library-section"), 4u) << "the segmented control";
  EXPECT_EQ(html.find("browser-error"), std::string::npos) << "no notice without a configuration error";

  // The mascot's sprite and the icons are drawn: the owl's light face inside its 72 x 67 box below
  // the header, and the back arrow inside its button (dimmed while disabled).
  // The wave plays for 2.65 s and holds its last frame, which a loaded machine may draw late.
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(eventually([&] { return bright_pixels(window, 136, 140, 208, 207) > 100; })) << "the mascot";
  EXPECT_GT(pixels_unlike(window, 85, 6, 115, 36, header), 10) << "the back arrow";
  EXPECT_GT(pixels_unlike(window, 967, 6, 997, 36, header), 10) << "the reload arrow";
  // The heading "Kestrin" in white.
  EXPECT_GT(bright_pixels(window, 224, 140, 400, 180), 300) << "the heading";
}

TEST_F(ChromeWindowTest, InitialTabsStartsWithThatManyStartPages) {
  auto environment = scratch_.environment();
  environment.push_back("KESTRIN_BROWSER_INITIAL_TABS=3");
  Browser browser(environment);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  const std::string html = browser.html();
  EXPECT_EQ(count(html, "<span class=\"tab-title\">Start Page</span>"), 3u) << html;
  EXPECT_EQ(count(html, "class=\"browser-tab active\""), 1u);
  // Three tab favicons in the strip, each a light square on the header's colour.
  int favicons = 0;
  EXPECT_TRUE(eventually([&browser, &favicons] {
    const WindowPixels pixels(browser.window());
    favicons = 0;
    for (int x = 10; x < 700; ++x) favicons += pixels.at(x, 62)[0] > 150 && pixels.at(x - 1, 62)[0] < 150;
    return favicons >= 3;
  })) << favicons << " favicons";
}

TEST_F(ChromeWindowTest, AnUnreachableCatalogShowsTheErrorBox) {
  const DemoSite site(scratch_.path() / "demo");
  auto environment = scratch_.environment();
  for (auto& variable : site.environment("https://127.0.0.1:1/native-releases/browser/catalog.json")) {
    environment.push_back(variable);
  }
  Browser browser(environment);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  const std::string html = browser.wait_for_html("browser-error");
  ASSERT_NE(html.find("class=\"browser-error\""), std::string::npos) << html;
  // The box sits 10 px below the header, centred, in the header's colour.
  EXPECT_TRUE(eventually([&browser] { return near(WindowPixels(browser.window()).at(470, 92), header, 8); }));
}

TEST_F(ChromeWindowTest, DeveloperToolsHudAndPanel) {
  auto environment = scratch_.environment();
  environment.push_back("KESTRIN_SHELL_DEVTOOLS=hud");
  Browser browser(environment);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  std::string html = browser.wait_for_html("devtools-hud");
  EXPECT_NE(html.find("SHELL PERFORMANCE"), std::string::npos) << html;
  // F12 closes the tools, and again opens the panel.
  browser.key("F12");
  html = browser.html();
  for (int i = 0; i < 50 && html.find("devtools-hud") != std::string::npos; ++i) html = browser.html();
  EXPECT_EQ(html.find("devtools-"), std::string::npos);
  browser.key("F12");
  html = browser.wait_for_html("devtools-panel");
  EXPECT_NE(html.find("Technical metrics"), std::string::npos) << html;
  browser.key("super+alt+i");
  html = browser.html();
  for (int i = 0; i < 50 && html.find("devtools-panel") != std::string::npos; ++i) html = browser.html();
  EXPECT_EQ(html.find("devtools-panel"), std::string::npos) << "Super+Alt+I closes it";
}

// What a tile of the heads-up display shows of its label, value and unit, read from the window's
// pixels: the tile's box and its value's line from the layout, the value's glyphs told from the
// dimmer label and unit by their brightness (every value tone is brighter than 195 in red, and the
// label and unit blend a 0.72 alpha grey into the tile at 168 at most).
struct HudTileInk {
  bool label_above = false;         // ink above the value's line: the label on a line of its own
  bool blank_between = false;       // a row without ink between that ink and the value's line
  bool nothing_before = false;      // no ink on the value's line to the left of the value
  bool unit_beside = false;         // dim ink on the value's line to the right of the value ...
  int gap = 0;                      // ... after this many blank columns
  bool nothing_below = false;       // no ink under the value's line: the unit did not wrap
};

HudTileInk read_hud_tile(const WindowPixels& pixels, const std::array<double, 4>& tile, const std::array<double, 4>& value) {
  const Rgb background{45, 36, 67};  // #2d2443
  const int x0 = int(std::ceil(tile[0])), x1 = int(tile[0] + tile[2]) - 1;
  const int y0 = int(std::ceil(tile[1])), y1 = int(tile[1] + tile[3]) - 1;
  const int line0 = int(value[1]), line1 = int(std::ceil(value[1] + value[3]));
  const auto ink = [&](int x, int y) { return !near(pixels.at(x, y), background, 40); };
  const auto bright = [&](int x, int y) { return pixels.at(x, y)[0] > 195; };
  const auto row_has_ink = [&](int y) {
    for (int x = x0; x < x1; ++x) {
      if (ink(x, y)) return true;
    }
    return false;
  };
  const auto column_has_ink = [&](int x) {
    for (int y = line0; y < line1; ++y) {
      if (ink(x, y)) return true;
    }
    return false;
  };
  HudTileInk seen;
  int last_label_row = -1;
  for (int y = y0; y < line0; ++y) {
    if (row_has_ink(y)) last_label_row = y;
  }
  seen.label_above = last_label_row >= 0;
  int first_value_row = line1;
  for (int y = line0; y < line1 && first_value_row == line1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (bright(x, y)) {
        first_value_row = y;
        break;
      }
    }
  }
  for (int y = last_label_row + 1; seen.label_above && y < first_value_row; ++y) seen.blank_between |= !row_has_ink(y);
  int value_first = x1, value_last = -1;
  for (int y = line0; y < line1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (bright(x, y)) value_first = std::min(value_first, x), value_last = std::max(value_last, x);
    }
  }
  if (value_last < 0) return seen;
  seen.nothing_before = true;
  for (int x = x0; x < value_first - 1; ++x) seen.nothing_before = seen.nothing_before && !column_has_ink(x);
  int x = value_last + 1;
  while (x < x1 && column_has_ink(x)) ++x;  // the value's last glyph fading out
  const int blank_from = x;
  while (x < x1 && !column_has_ink(x)) ++x;
  seen.unit_beside = x < x1;
  seen.gap = x - blank_from;
  seen.nothing_below = true;
  for (int y = line1; y < y1; ++y) seen.nothing_below = seen.nothing_below && !row_has_ink(y);
  return seen;
}

// The heads-up display's tiles read label, value and unit apart ("DISPLAY" above "25 FPS", not
// "DISPLAY25" with "FPS" under it): in the window, each label stands on a line of its own above its
// value, and the unit follows the value on the value's line after a gap.
TEST_F(ChromeWindowTest, TheHeadsUpDisplaySetsEachLabelAboveItsValueAndTheUnitBesideIt) {
  auto environment = scratch_.environment();
  environment.push_back("KESTRIN_SHELL_DEVTOOLS=hud");
  Browser browser(environment);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  // Every request to the probe draws a frame, so the figures are measured meanwhile: the frame rate
  // after a second, the process memory after half a second.
  const std::regex measured("DISPLAY</span><div class=\"devtools-hud-value\">[0-9]+<.*TOTAL MEMORY</span><div "
                            "class=\"devtools-hud-value\">[0-9.]+ MB<");
  const std::string html = browser.wait_for_html_where([&](const std::string& h) { return std::regex_search(h, measured); });
  ASSERT_TRUE(std::regex_search(html, measured)) << html;
  std::vector<std::array<double, 4>> tiles;
  for (const char* tone : {"metric-green", "metric-cyan", "metric-neutral"}) {
    for (const auto& box : browser.rects(std::string("devtools-hud-metric ") + tone)) tiles.push_back(box);
  }
  std::sort(tiles.begin(), tiles.end(), [](const auto& a, const auto& b) { return std::pair(a[1], a[0]) < std::pair(b[1], b[0]); });
  const auto values = browser.rects("devtools-hud-value");
  ASSERT_EQ(tiles.size(), 4u);
  ASSERT_EQ(values.size(), 4u);
  const char* const labels[] = {"DISPLAY", "GUEST THROUGHPUT", "SHELL OVERHEAD", "TOTAL MEMORY"};
  std::array<HudTileInk, 4> seen{};
  const bool apart = eventually([&] {
    const WindowPixels pixels(browser.window());
    bool all = pixels.valid();
    for (std::size_t i = 0; all && i < 4; ++i) {
      seen[i] = read_hud_tile(pixels, tiles[i], values[i]);
      all = seen[i].label_above && seen[i].blank_between && seen[i].nothing_before && seen[i].unit_beside &&
            seen[i].gap >= 3 && seen[i].nothing_below;
    }
    return all;
  });
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(seen[i].label_above && seen[i].blank_between) << labels[i] << ": its label is not on a line of its own";
    EXPECT_TRUE(seen[i].nothing_before) << labels[i] << ": the label runs into the value";
    EXPECT_TRUE(seen[i].unit_beside && seen[i].gap >= 3)
        << labels[i] << ": no unit beside the value (" << seen[i].gap << " blank columns before the next ink)";
    EXPECT_TRUE(seen[i].nothing_below) << labels[i] << ": something wrapped under the value";
  }
  EXPECT_TRUE(apart) << html;
}

TEST_F(ChromeWindowTest, DemoCatalogTilesSuggestionsOpenAndFavourite) {
  const DemoSite site(scratch_.path() / "demo");
  Browser browser(environment_with(site));
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  const unsigned long window = browser.window();

  // The catalog's two curated experiences as tiles.
  std::string html = browser.wait_for_html("Grid Serpent");
  for (const char* title : {"Ember Fountain", "Grid Serpent"}) {
    EXPECT_NE(html.find(title), std::string::npos) << title << "\n" << browser.probe().output();
  }
  EXPECT_EQ(count(html, "class=\"favourite\""), 2u) << html;

  // A typed address lists its suggestions under the field.
  browser.click(640, 20);
  browser.key("ctrl+a");
  browser.type("ember");
  html = browser.wait_for_html("address-suggestion");
  ASSERT_NE(html.find("class=\"address-suggestions\""), std::string::npos) << html;
  EXPECT_NE(html.find("Ember Fountain"), std::string::npos);

  // Enter opens it: the progress bar walks through the install to the running guest, then goes.
  browser.key("Return");
  ASSERT_TRUE(browser.probe().wait_for("guest ", 60s)) << browser.probe().output();
  html = browser.wait_for_html("experience-open");
  EXPECT_NE(html.find("value=\"kestrin://experience/ember-fountain\""), std::string::npos) << html;
  EXPECT_EQ(html.find("start-page"), std::string::npos);
  // Each frame shows the latest step, so a fast loopback install skips some; those shown come in
  // order from the table's steps, and the bar goes once the guest runs.
  const std::string output = browser.probe().output();
  std::vector<int> percents;
  std::string last_progress;
  const std::regex width_pattern("^progress .*width: ([0-9.]+)%");
  std::stringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("progress ")) continue;
    last_progress = line;
    std::smatch match;
    if (std::regex_search(line, match, width_pattern)) percents.push_back(static_cast<int>(std::stod(match[1])));
  }
  ASSERT_FALSE(percents.empty()) << output;
  EXPECT_EQ(percents.front(), 8) << output;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << output;
  for (const int percent : percents) {
    const bool download = percent >= 12 && percent <= 70;
    EXPECT_TRUE(download || percent == 8 || percent == 76 || percent == 82 || percent == 84 || percent == 94) << percent;
  }
  EXPECT_EQ(last_progress, "progress hidden") << output;

  // The guest draws below the 78 px header; the header stays.
  EXPECT_EQ(wait_for_pixel(window, 20, 40, header), header);
  EXPECT_TRUE(eventually([&] { return pixels_unlike(window, 0, 79, 1280, 800, header) > 1000; })) << "the guest's picture";

  // While the chrome does not change, the guest's frames go on and the chrome's kept picture is
  // reused: it is painted again only for its caret's blink, which turns every 530 ms. The bound
  // follows the time that passed, not the frame rate, which a slow (sanitizer) build lowers.
  // The watch lasts a second, and longer until 20 frames have come, which a loaded machine
  // draws more slowly.
  const auto [repaints_before, frames_before] = browser.repaints();
  const auto watch_start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1s);
  auto [repaints_after, frames_after] = browser.repaints();
  while (frames_after - frames_before < 20 && std::chrono::steady_clock::now() - watch_start < 20s) {
    std::this_thread::sleep_for(100ms);
    std::tie(repaints_after, frames_after) = browser.repaints();
  }
  const auto watched = std::chrono::steady_clock::now() - watch_start;
  const long blinks = static_cast<long>(watched / 530ms) + 1;
  const long repaints = static_cast<long>(repaints_after - repaints_before);
  const long frames = static_cast<long>(frames_after - frames_before);
  EXPECT_GT(frames, 10);
  EXPECT_LE(repaints, blinks + 2) << repaints << " of " << frames << " frames painted the chrome";
  EXPECT_GT(frames - repaints, 10) << "frames that reused the chrome's kept picture";

  // The favourite star: on, then off again. Turned on, it is drawn over the running guest.
  const std::string star_off = "class=\"address-favourite\"";
  ASSERT_NE(html.find(star_off), std::string::npos) << html;
  const WindowPixels star_before(window);
  browser.click(939, 21);
  html = browser.wait_for_html("address-favourite active");
  EXPECT_NE(html.find("address-favourite active"), std::string::npos) << html;
  const auto star_changed = [&] {
    const WindowPixels now(window);
    int changed = 0;
    for (int y = 11; y < 32; ++y) {
      for (int x = 929; x < 950; ++x) changed += !near(now.at(x, y), star_before.at(x, y), 6);
    }
    return changed;
  };
  int changed = 0;
  EXPECT_TRUE(eventually([&] { return (changed = star_changed()) >= 20; })) << changed << " of the star's pixels";
  browser.click(939, 21);
  html = browser.wait_for_html(star_off);
  EXPECT_NE(html.find(star_off), std::string::npos) << html;
}

// A download the user abandons by opening another experience: its tile does not go on showing a
// download that no longer runs, but what it shows for the experience's install state.
TEST_F(ChromeWindowTest, AnAbandonedDownloadsTileGoesBackToItsInstallState) {
  TestSite site;
  site.add("slow", kestrin_browser::testing::artifact_bytes(300000), true);
  site.add("ember", file_bytes(fs::path(KESTRIN_DEMO_EXPERIENCE_DIR) / "ember-fountain.wasm"));
  site.publish();
  Browser browser(environment_with(site));
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  ASSERT_EQ(tile_kinds(browser.wait_for_html("favourite-kind")).size(), 2u) << browser.probe().output();

  go_to(browser, "kestrin://experience/slow");
  std::string html = browser.wait_for_html("Downloading");
  ASSERT_TRUE(tile_kinds(html).at(0).starts_with("Downloading")) << html;
  go_to(browser, "kestrin://experience/ember");
  ASSERT_TRUE(browser.probe().wait_for("guest ", 60s)) << browser.probe().output();
  site.release();  // the abandoned download could finish now; it was aborted

  browser.click(100, 21);  // back to the start page
  html = browser.wait_for_html("start-page");
  std::this_thread::sleep_for(300ms);
  html = browser.html();
  EXPECT_EQ(tile_kinds(html), (std::vector<std::string>{"TEST", "Installed"})) << html;
}

// With a verified catalog saved by an earlier run, the start page does not say that nothing is
// available while this run's catalog request is still out.
TEST_F(ChromeWindowTest, TheStartPageSaysNothingIsAvailableOnlyOnceTheCatalogIsRead) {
  TestSite site;
  site.add("orbit", kestrin_browser::testing::artifact_bytes(2000));
  site.publish();
  auto environment = environment_with(site);
  {
    Browser first(environment);
    ASSERT_TRUE(first.ready()) << first.probe().output();
    ASSERT_NE(first.wait_for_html("favourite-name").find("Test orbit"), std::string::npos) << first.probe().output();
  }
  ASSERT_TRUE(fs::exists(scratch_.path() / "state" / "catalog.json"));

  site.delay_catalog(3s);
  Browser browser(environment);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  std::string html;
  std::vector<std::string> claims;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  do {
    html = browser.html();
    if (html.find("No curated experiences are available.") != std::string::npos) claims.push_back(html);
  } while (html.find("Test orbit") == std::string::npos && std::chrono::steady_clock::now() < deadline);
  EXPECT_NE(html.find("Test orbit"), std::string::npos) << html;
  EXPECT_TRUE(claims.empty()) << claims.size() << " looks said the catalog was empty, the first:\n" << claims.front();
  EXPECT_NE(html.find("<h2>Curated</h2>"), std::string::npos) << "the page itself is up meanwhile";
}

// The window's pixels inside a box, row by row.
std::vector<Rgb> pixels_in(unsigned long window, const std::array<double, 4>& box) {
  const WindowPixels pixels(window);
  std::vector<Rgb> inside;
  if (!pixels.valid()) return inside;
  const int x1 = std::min(pixels.width(), static_cast<int>(box[0] + box[2]));
  const int y1 = std::min(pixels.height(), static_cast<int>(box[1] + box[3]));
  for (int y = std::max(0, static_cast<int>(box[1])); y < y1; ++y) {
    for (int x = std::max(0, static_cast<int>(box[0])); x < x1; ++x) inside.push_back(pixels.at(x, y));
  }
  return inside;
}

// Whether two pictures of one box agree but for a few pixels (the caret, antialiasing).
bool same_picture(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
  if (a.empty() || a.size() != b.size()) return false;
  std::size_t unlike = 0;
  for (std::size_t i = 0; i < a.size(); ++i) unlike += !near(a[i], b[i], 8);
  return unlike * 100 <= a.size();
}

// With a verified catalog saved by an earlier run and a catalog server that takes the request and
// never answers it (no timeout ends the request), the saved library is drawn at start without any
// input. Only the window's pixels are read until then: a command to the probe would wake the frame
// loop and render the chrome, which is what the program itself must do.
TEST_F(ChromeWindowTest, TheSavedLibraryIsDrawnWhileTheCatalogRequestHangs) {
  TestSite site;
  site.add("orbit", kestrin_browser::testing::artifact_bytes(2000));
  site.publish();
  const auto environment = environment_with(site);
  std::optional<std::array<double, 4>> grid;
  std::vector<Rgb> drawn;
  {
    Browser first(environment);
    ASSERT_TRUE(first.ready()) << first.probe().output();
    ASSERT_NE(first.wait_for_html("favourite-name").find("Test orbit"), std::string::npos) << first.probe().output();
    grid = first.rect("favourites-grid");
    ASSERT_TRUE(grid);
    // The grid as the first run draws it, once two looks agree.
    std::vector<Rgb> before;
    ASSERT_TRUE(eventually([&] {
      drawn = std::exchange(before, pixels_in(first.window(), *grid));
      return same_picture(drawn, before);
    }));
  }
  ASSERT_TRUE(fs::exists(scratch_.path() / "state" / "catalog.json"));

  site.stop_answering();
  Browser browser(environment);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  const auto deadline = std::chrono::steady_clock::now() + tarnel_window_test::patient(15s);
  bool shown = false;
  while (!(shown = same_picture(pixels_in(browser.window(), *grid), drawn)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(40ms);
  }
  EXPECT_TRUE(shown) << "the Curated section never drew its tile";
  EXPECT_EQ(site.catalog_requests(), 2u) << "the second run's request is out, unanswered";
  const std::string html = browser.html();
  EXPECT_NE(html.find("Test orbit"), std::string::npos) << html;
  EXPECT_EQ(html.find("library-empty"), std::string::npos) << html;

  // The saved library is known, so a section it leaves empty says so while the request hangs.
  const auto sections = browser.rects("library-section");
  ASSERT_EQ(sections.size(), 3u);  // Favourites, Installed and Recent; Curated is the active one
  browser.click(static_cast<int>(sections[0][0] + sections[0][2] / 2), static_cast<int>(sections[0][1] + sections[0][3] / 2));
  EXPECT_NE(browser.wait_for_html("<h2>Favourites</h2>").find("Favourite an experience from the address bar."), std::string::npos)
      << browser.html();
}

// The columns of a box's picture (row by row, `width` wide) that hold ink: pixels far from the
// box's most common colour, its background.
std::vector<bool> ink_columns(const std::vector<Rgb>& picture, int width) {
  std::map<Rgb, int> tally;
  for (const Rgb& c : picture) ++tally[c];
  const Rgb background = std::max_element(tally.begin(), tally.end(), [](const auto& a, const auto& b) {
                           return a.second < b.second;
                         })->first;
  std::vector<bool> ink(static_cast<std::size_t>(width), false);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    if (!near(picture[i], background, 40)) ink[i % static_cast<std::size_t>(width)] = true;
  }
  return ink;
}

// Puts text on the clipboard, served by xclip for one request.
void offer_clipboard(const std::string& printf_format) {
  ASSERT_EQ(run("printf '" + printf_format + "' | xclip -i -selection clipboard -loops 1 >/dev/null 2>&1"), 0);
}

// Text pasted into the single-line address field loses its line breaks, as a text input's value
// does, and a tab in it is white space up to the next tab stop. The field is drawn with the focus
// elsewhere (no caret), first with the text up to the tab, then with the whole paste: the first
// part must be drawn the same (on one line, where it was), then a blank gap, then the "x".
TEST_F(ChromeWindowTest, PastedLineBreaksAreRemovedAndATabIsWhiteSpace) {
  Browser browser(scratch_.environment());
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  const auto field = browser.rect("address-input");
  ASSERT_TRUE(field);
  const int width = static_cast<int>((*field)[2]);
  const auto paste_and_look = [&](const std::string& clipboard, const std::string& value) {
    offer_clipboard(clipboard);
    browser.click(static_cast<int>((*field)[0] + 20), static_cast<int>((*field)[1] + (*field)[3] / 2));
    browser.key("ctrl+a");
    browser.key("ctrl+v");
    const std::string html = browser.wait_for_html("value=\"" + value + "\"");
    EXPECT_NE(html.find("value=\"" + value + "\""), std::string::npos) << html;
    browser.click(40, 600);  // the start page takes the focus: no caret, no list
    browser.wait_for_html_where([](const std::string& now) { return now.find("address-empty") == std::string::npos; });
    std::vector<Rgb> looked;
    std::vector<Rgb> before;
    EXPECT_TRUE(eventually([&] {
      looked = std::exchange(before, pixels_in(browser.window(), *field));
      return !looked.empty() && looked == before;
    }));
    return looked;
  };
  const auto first = paste_and_look("gridserpent", "gridserpent");
  const auto whole = paste_and_look("grid\\nserpent\\tx", "gridserpent\tx");
  ASSERT_EQ(first.size(), whole.size());
  const auto first_ink = ink_columns(first, width);
  const auto whole_ink = ink_columns(whole, width);
  const int end = static_cast<int>(std::find(first_ink.rbegin(), first_ink.rend(), true).base() - first_ink.begin()) - 1;
  ASSERT_GT(end, 0) << "the text is drawn";
  const int rows = static_cast<int>(first.size()) / width;
  int unlike = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x <= end; ++x) unlike += !near(first[y * width + x], whole[y * width + x], 8);
  }
  EXPECT_LE(unlike, 2) << "\"gridserpent\" is drawn on one line where it was";
  const int next = static_cast<int>(std::find(whole_ink.begin() + end + 1, whole_ink.end(), true) - whole_ink.begin());
  ASSERT_LT(next, width) << "the x is drawn";
  EXPECT_GE(next - end - 1, 3) << "the tab is a blank gap, not a glyph";
  const int last = static_cast<int>(std::find(whole_ink.rbegin(), whole_ink.rend(), true).base() - whole_ink.begin()) - 1;
  EXPECT_LE(last - next, 10) << "after the gap only the x";
}

// The developer panel's active tab carries the stylesheet's 2 px accent underline.
TEST_F(ChromeWindowTest, TheDeveloperPanelUnderlinesItsActiveTab) {
  auto environment = scratch_.environment();
  environment.push_back("KESTRIN_SHELL_DEVTOOLS=panel");
  Browser browser(environment);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  ASSERT_NE(browser.wait_for_html("devtools-tab active").find("devtools-panel"), std::string::npos);
  // The panel is the window's right 420 px; its tab bar starts under the 62 px header and its
  // border, and the underline is the last 2 px of the 41 px tab, 9 px in from either side.
  const Rgb accent{195, 181, 221};
  int underline = 0;
  EXPECT_TRUE(eventually([&] {
    const WindowPixels pixels(browser.window());
    underline = 0;
    for (int y = 95; y < 110; ++y) {
      for (int x = 860; x < 1000; ++x) underline += near(pixels.at(x, y), accent, 10);
    }
    return underline >= 80;
  })) << underline << " accent pixels under the first tab";
}

// The demo site with one of its experiences, ember-fountain, replaced by a test guest.
std::optional<DemoSite> site_with_guest(const fs::path& scratch, const std::string& guest) {
  const fs::path experiences = scratch / "experiences";
  fs::create_directories(experiences);
  for (const std::string id : {"ember-fountain", "grid-serpent", "letter-lanterns"}) {
    fs::copy_file(fs::path(KESTRIN_DEMO_EXPERIENCE_DIR) / (id + ".wasm"), experiences / (id + ".wasm"));
  }
  fs::copy_file(fs::path(PONTREL_GUEST_DIR) / (guest + ".wasm"), experiences / "ember-fountain.wasm",
                fs::copy_options::overwrite_existing);
  return std::optional<DemoSite>(std::in_place, scratch / "demo", experiences);
}

// An experience one of whose calls never returns (under a call limit of 1 s here): the chrome
// answers once the call is stopped, the tab shows why, its guest area says so, the tab can be
// reloaded (and the guest is stopped again) and closed, the other tab and the next experience work,
// and the window closes cleanly.
struct StuckExperienceCase {
  const char* name;
  const char* guest;   // stands in for ember-fountain
  const char* call;    // the export that never returns
  const char* status;  // the guest area's words before the failure text
  bool key;            // the loop starts with a key press over the running guest
};

class StuckExperienceTest : public ChromeWindowTest, public ::testing::WithParamInterface<StuckExperienceCase> {};

TEST_P(StuckExperienceTest, IsEndedAndTheChromeGoesOn) {
  const StuckExperienceCase& c = GetParam();
  const auto site = site_with_guest(scratch_.path(), c.guest);
  auto environment = environment_with(*site);
  environment.push_back("KESTRIN_BROWSER_GUEST_CALL_LIMIT_MS=1000");
  environment.push_back("KESTRIN_BROWSER_INITIAL_TABS=2");
  Browser browser(environment);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  browser.wait_for_html("Ember Fountain");

  const std::string failure =
      "The experience stopped responding and was ended: mavik_" + std::string(c.call) + " ran for more than 1 s";
  for (const bool reload : {false, true}) {
    const std::size_t from = browser.probe().mark();
    if (reload) {
      browser.click(982, 21);
    } else {
      go_to(browser, "kestrin://experience/ember-fountain");
    }
    if (c.key) {
      ASSERT_TRUE(browser.probe().wait_for("guest ", 60s)) << browser.probe().output();
      // After an open with Enter the keys are the experience's.
      browser.key("a");
    }
    ASSERT_TRUE(browser.probe().wait_for("[game log] looping in " + std::string(c.call), 60s)) << browser.probe().output();
    const auto looping = std::chrono::steady_clock::now();
    const std::string html = browser.html();
    const auto answered = std::chrono::steady_clock::now() - looping;
    // The limit, a frame, and room for the probe's answer to be read on a busy machine.
    EXPECT_LT(answered, 1s + tarnel_window_test::patient(1s)) << "the chrome answers once the guest is stopped";
    const std::string shown = browser.wait_for_html(failure);
    EXPECT_NE(shown.find("browser-error"), std::string::npos) << shown;
    EXPECT_NE(shown.find(failure), std::string::npos) << shown;
    EXPECT_NE(html.find("experience-open"), std::string::npos) << "the tab still shows the experience";
    const auto statuses = browser.probe().lines_since(from, {"status "});
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "status " + std::string(c.status) + failure), statuses.end())
        << browser.probe().output();
  }

  // The other tab shows its start page; the stuck experience's tab closes (its close button shows
  // while the pointer is over it).
  browser.click(295, 63);
  std::string html = browser.wait_for_html("start-page");
  EXPECT_EQ(html.find("experience-open"), std::string::npos) << html;
  browser.xdotool("mousemove --window " + std::to_string(browser.window()) + " 120 63");
  std::this_thread::sleep_for(300ms);
  browser.click(183, 63);
  const auto deadline = std::chrono::steady_clock::now() + tarnel_window_test::patient(10s);
  while (count(html = browser.html(), "class=\"tab-title\"") != 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(count(html, "class=\"tab-title\""), 1u) << html;

  // The next experience runs in the tab that is left, and the window closes cleanly.
  browser.probe().mark();
  go_to(browser, "kestrin://experience/grid-serpent");
  EXPECT_TRUE(browser.probe().wait_for("guest ", 60s)) << browser.probe().output();
  EXPECT_EQ(browser.wait_for_html("experience-open").find("browser-error"), std::string::npos);
  EXPECT_EQ(browser.close(), std::optional<int>(0)) << browser.probe().output();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StuckExperienceTest,
    ::testing::Values(StuckExperienceCase{"FrameLoops", "hangs_in_frame", "frame", "Embedded application stopped: ", false},
                      StuckExperienceCase{"InputCallbackLoops", "hangs_in_key_down", "key_down",
                                          "Embedded application stopped: ", true},
                      StuckExperienceCase{"InitLoops", "hangs_in_init", "init", "Failed to start application: ", false}),
    [](const ::testing::TestParamInfo<StuckExperienceCase>& info) { return std::string(info.param.name); });

// The columns of the window's rows [y0, y1) that hold anything but the guest area's fill.
std::vector<int> columns_unlike_the_placeholder(unsigned long window, int y0, int y1) {
  const Rgb fill{12, 13, 16};
  const WindowPixels pixels(window);
  std::vector<int> ink;
  if (!pixels.valid()) return ink;
  for (int x = 0; x < pixels.width(); ++x) {
    for (int y = y0; y < y1; ++y) {
      if (!near(pixels.at(x, y), fill, 24)) {
        ink.push_back(x);
        break;
      }
    }
  }
  return ink;
}

// A guest whose init traps: the guest area's status line is the failure on one line that fits the
// area, in the 1280 px window and in a narrow one, while the error box and the diagnostic line on
// standard error keep the engine's whole text, line break and stack included.
TEST_F(ChromeWindowTest, AGuestsFailureTextIsOneLineThatFitsTheGuestArea) {
  const auto site = site_with_guest(scratch_.path(), "init_traps");
  Browser browser(environment_with(*site));
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  browser.wait_for_html("Ember Fountain");
  go_to(browser, "kestrin://experience/ember-fountain");
  const std::string html = browser.wait_for_html("mavik_init trapped: ");
  const std::string open = "<div class=\"browser-error\">";
  const auto at = html.find(open);
  ASSERT_NE(at, std::string::npos) << html;
  const std::string failure = html.substr(at + open.size(), html.find("</div>", at) - at - open.size());
  EXPECT_TRUE(failure.starts_with("mavik_init trapped: RuntimeError: unreachable ")) << failure;
  EXPECT_NE(failure.find(" at "), std::string::npos) << "the engine's stack: " << failure;
  // The probe's copy of the document has its line breaks as spaces, so the output's are too.
  std::string output = browser.probe().output();
  std::replace(output.begin(), output.end(), '\n', ' ');
  EXPECT_NE(output.find("failed to start embedded application: " + failure), std::string::npos) << browser.probe().output();

  // The area is the window below the 78 px header; the line's baseline is at its middle.
  for (const int width : {1280, 600}) {
    if (width != 1280) browser.xdotool("windowsize --sync " + std::to_string(browser.window()) + " " + std::to_string(width) + " 800");
    const int baseline = 78 + (800 - 78) / 2;
    std::vector<int> ink;
    const bool fits = eventually([&] {
      ink = columns_unlike_the_placeholder(browser.window(), baseline - 20, baseline + 6);
      return !ink.empty() && ink.front() >= 12 && ink.back() <= width - 12 && ink.back() - ink.front() > width / 2 &&
             std::abs((ink.front() + ink.back()) / 2 - width / 2) <= 16;
    });
    EXPECT_TRUE(fits) << width << " px: ink from " << (ink.empty() ? -1 : ink.front()) << " to "
                      << (ink.empty() ? -1 : ink.back());
  }
}

// A guest whose frame never returns, left with the back button while it hangs: once the watchdog
// has ended it, the start page shows no notice of it, as when the user leaves after a trap.
TEST_F(ChromeWindowTest, AHangNoticeGoesWhenTheUserHasLeftTheExperience) {
  const auto site = site_with_guest(scratch_.path(), "hangs_in_frame");
  auto environment = environment_with(*site);
  environment.push_back("KESTRIN_BROWSER_GUEST_CALL_LIMIT_MS=3000");
  Browser browser(environment);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  browser.wait_for_html("Ember Fountain");
  go_to(browser, "kestrin://experience/ember-fountain");
  ASSERT_TRUE(browser.probe().wait_for("[game log] looping in frame", 60s)) << browser.probe().output();
  const std::size_t from = browser.probe().mark();
  browser.click(100, 21);  // back, taken once the frame has been stopped
  ASSERT_TRUE(printed_since(browser.probe(), from, "status Choose an application and press Run.")) << browser.probe().output();
  const std::string html = browser.wait_for_html("start-page");
  EXPECT_EQ(html.find("experience-open"), std::string::npos) << html;
  EXPECT_EQ(html.find("browser-error"), std::string::npos) << html;
  EXPECT_EQ(html.find("stopped responding"), std::string::npos) << html;
  EXPECT_FALSE(browser.probe().lines_since(from, {"status Embedded application stopped: "}).empty())
      << "the watchdog ended the guest\n" << browser.probe().output();
}

// Where the address field's list puts its items: the list opens 35 px below the field's top (the
// field starts 6 px down), inside its 1 px border and 6 px padding, 46 px an item.
constexpr int suggestion_middle(int index) { return 6 + 35 + 1 + 6 + 46 * index + 23; }

// The catalog of experiences "e1" to "e<count>" (artifacts that are no wasm: an open gets as far as
// the shell, whose compile fails).
void publish_numbered(TestSite& site, int count) {
  // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
  // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  for (int i = 1; i <= count; ++i) site.add("e" + std::to_string(i), kestrin_browser::testing::artifact_bytes(2000));
#pragma GCC diagnostic pop
  site.publish();
}

// Every pixel of the open suggestion list takes the pointer: the second item shows its hover
// highlight, and a press on the sixth, which lies over the first row of tiles, opens the sixth and
// not the tile below.
TEST_F(ChromeWindowTest, TheSuggestionListTakesThePointerOverAllOfItsItems) {
  TestSite site;
  publish_numbered(site, 7);
  Browser browser(environment_with(site));
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  ASSERT_EQ(tile_kinds(browser.wait_for_html("Test e7")).size(), 7u) << browser.probe().output();

  browser.click(640, 20);
  browser.key("ctrl+a");
  browser.key("BackSpace");  // an empty field suggests the first six
  ASSERT_EQ(count(browser.wait_for_count("class=\"address-suggestion\"", 6), "class=\"address-suggestion\""), 6u);
  const Rgb list{249, 247, 252};
  const Rgb hovered{230, 223, 241};  // the hover tint over the list's ground
  browser.move(640, suggestion_middle(1));
  EXPECT_TRUE(eventually([&] {
    const WindowPixels pixels(browser.window());
    // Between the item's text and its address.
    return near(pixels.at(600, suggestion_middle(1) - 15), hovered, 8) && near(pixels.at(600, suggestion_middle(0)), list, 6);
  })) << "the second item's highlight";

  // The sixth item's lower half lies over the first row of tiles (from 312 px down); a user presses
  // it once it is drawn there.
  const auto tile = browser.rect("favourite");
  ASSERT_TRUE(tile);
  EXPECT_TRUE(eventually([&] { return near(WindowPixels(browser.window()).at(600, suggestion_middle(5) + 16), list, 6); }))
      << "the sixth item drawn over the tiles";
  const int press_y = suggestion_middle(5) + 16;
  ASSERT_GT(press_y, (*tile)[1]);
  browser.click(640, press_y);
  const std::string html = browser.wait_for_html("value=\"kestrin://experience/e6\"");
  EXPECT_NE(html.find("value=\"kestrin://experience/e6\""), std::string::npos) << html;
  EXPECT_EQ(html.find("kestrin://experience/e2"), std::string::npos) << "the tile under the list opened";
}

// The browser on the catalog of the test guest that logs every callback it receives, "echo" ("Test
// echo"), once its start page lists it.
class EchoWindowTest : public ChromeWindowTest {
 protected:
  void SetUp() override {
    ChromeWindowTest::SetUp();
    if (IsSkipped()) return;
    site_.add("echo", file_bytes(fs::path(PONTREL_GUEST_DIR) / "callbacks.wasm"));
    site_.publish();
    browser_.emplace(environment_with(site_));
    ASSERT_TRUE(browser_->ready()) << browser_->probe().output();
    browser_->wait_for_html("Test echo");
  }
  TestSite site_;
  std::optional<Browser> browser_;
};

// With an experience running, the keyboard goes where the caret is. An open from the address field,
// by Enter on a prefix that the search completes (the list's first suggestion) or on the whole
// address, takes the focus off the field, so the experience gets the keys at once. A click on the
// field takes them back and opens its list; after Escape the field keeps them; a press in the
// experience's area gives them to the experience again.
TEST_F(EchoWindowTest, AnOpenFromTheAddressFieldGivesTheKeysToTheExperience) {
  Browser& browser = *browser_;
  ProbeProcess& probe = browser.probe();

  for (const std::string typed : {"ech", "kestrin://experience/echo"}) {
    std::size_t since = probe.mark();
    go_to(browser, typed);
    ASSERT_TRUE(printed_since(probe, since, "[game log] init")) << typed << "\n" << probe.output();
    EXPECT_EQ(browser.wait_for_focus("none"), "none") << typed;
    // The pointer is still on the field.
    since = probe.mark();
    browser.key("Right");
    browser.type("q");
    EXPECT_TRUE(printed_since(probe, since, "[game log] key_down 262")) << typed << "\n" << probe.output();
    EXPECT_TRUE(printed_since(probe, since, "[game log] text q")) << typed << "\n" << probe.output();
    EXPECT_NE(browser.html().find("value=\"kestrin://experience/echo\""), std::string::npos) << typed;
  }

  // A click on the field opens its list (for this text, the line that says nothing matches) and
  // takes the keys back; Escape closes the list and the field keeps the keys.
  browser.click(640, 20);
  EXPECT_EQ(browser.wait_for_focus("address-input"), "address-input");
  std::size_t since = probe.mark();
  browser.type("r");
  std::string html = browser.wait_for_html("echor\"");
  EXPECT_NE(html.find("value=\"kestrin://experience/echor\""), std::string::npos) << html;
  EXPECT_NE(html.find("class=\"address-empty\""), std::string::npos) << html;
  const auto list_closed = [](const std::string& seen) { return seen.find("class=\"address-empty\"") == std::string::npos; };
  browser.key("Escape");
  EXPECT_TRUE(list_closed(browser.wait_for_html_where(list_closed)));
  browser.type("s");
  html = browser.wait_for_html("echors\"");
  EXPECT_NE(html.find("value=\"kestrin://experience/echors\""), std::string::npos) << "after Escape\n" << html;
  EXPECT_TRUE(probe.lines_since(since, {"[game log] text"}).empty()) << probe.output();
  browser.key("Escape");
  EXPECT_TRUE(list_closed(browser.wait_for_html_where(list_closed)));
  browser.click(640, 20);
  EXPECT_NE(browser.wait_for_html("class=\"address-empty\"").find("class=\"address-empty\""), std::string::npos)
      << "a press on the focused field opens its list";

  // A press in the experience's area: the field loses the focus and the experience gets the keys.
  browser.click(640, 400);
  EXPECT_EQ(browser.wait_for_focus("none"), "none");
  since = probe.mark();
  browser.type("u");
  EXPECT_TRUE(printed_since(probe, since, "[game log] text u")) << probe.output();
  EXPECT_EQ(browser.html().find("echorsu"), std::string::npos);
}

// What looks focused is what has the keyboard. The address field turns white under the pointer
// (its hover look); after a click on the favourite star the keys go to the experience, and once the
// pointer has gone on into the experience's area the field is no longer white. A click on the field
// gives it the keys, and its white too goes when the pointer leaves for the experience.
TEST_F(EchoWindowTest, TheAddressFieldIsWhiteOnlyWhileThePointerIsOverIt) {
  Browser& browser = *browser_;
  ProbeProcess& probe = browser.probe();
  std::size_t since = probe.mark();
  go_to(browser, "kestrin://experience/echo");
  ASSERT_TRUE(printed_since(probe, since, "[game log] init")) << probe.output();
  browser.wait_for_html("class=\"address-favourite\"");

  const Rgb rest{236, 234, 241};  // the field's ground over the header
  const Rgb white{255, 255, 255};
  Rgb field{};
  const auto field_is = [&](const Rgb& colour) {
    return eventually([&] {
      field = WindowPixels(browser.window()).at(700, 20);
      return near(field, colour, 3);
    });
  };
  browser.click(939, 21);
  browser.wait_for_html("address-favourite active");
  EXPECT_TRUE(field_is(white)) << "the pointer over the star in the field";
  EXPECT_NE(browser.focused(), "address-input");
  browser.move(640, 400);
  EXPECT_TRUE(field_is(rest)) << "the pointer in the experience: " << field[0] << " " << field[1] << " " << field[2];
  since = probe.mark();
  browser.type("q");
  EXPECT_TRUE(printed_since(probe, since, "[game log] text q")) << probe.output();

  browser.click(640, 20);
  EXPECT_EQ(browser.wait_for_focus("address-input"), "address-input");
  EXPECT_TRUE(field_is(white)) << "the pointer over the field";
  browser.move(640, 400);
  EXPECT_TRUE(field_is(rest)) << "the pointer left the focused field: " << field[0] << " " << field[1] << " " << field[2];
  since = probe.mark();
  browser.type("r");
  EXPECT_NE(browser.wait_for_html("echor\"").find("value=\"kestrin://experience/echor\""), std::string::npos)
      << "the focused field has the keys";
  EXPECT_TRUE(probe.lines_since(since, {"[game log] text"}).empty()) << probe.output();
}

// The browser on a keyboard layout with dead keys, with a Compose key on the Menu key, on an X server
// of the test's own (a layout is the server's, for all its clients), in the locale the environment
// names: none, or one that is missing or not UTF-8. The test's catalog lists the experience that
// logs the text it receives, "echo".
class KeyboardLayoutWindowTest : public ChromeWindowTest {
 protected:
  void SetUp() override {
    ChromeWindowTest::SetUp();
    if (IsSkipped()) return;
    server_.emplace();
    ASSERT_TRUE(server_->started()) << "Xvfb did not start";
    site_.add("echo", file_bytes(fs::path(PONTREL_GUEST_DIR) / "callbacks.wasm"));
    site_.publish();
  }
  // The browser's environment in the locale: the variables that name one, the others empty.
  [[nodiscard]] std::vector<std::string> environment_in(const std::vector<std::string>& locale) const {
    auto environment = environment_with(site_);
    for (const std::string variable : {"LC_ALL=", "LC_CTYPE=", "LANG="}) {
      const bool named = std::any_of(locale.begin(), locale.end(), [&](const std::string& v) { return v.starts_with(variable); });
      if (!named) environment.push_back(variable);
    }
    environment.insert(environment.end(), locale.begin(), locale.end());
    return environment;
  }
  std::optional<tarnel_window_test::OwnServer> server_;
  TestSite site_;
};

// Dead keys and the Compose key give what the locale's compose rules say (as in every X program),
// in the address field, which gets its keys with the input method off, and in an experience's
// text, which gets them through the input method; AltGr characters and Ctrl+A are as they were.
TEST_F(KeyboardLayoutWindowTest, DeadKeysAndTheComposeKeyComposeInTheAddressFieldAndInAnExperience) {
  struct Case {
    std::string layout;
    std::vector<std::string> locale;
    std::string keys;                   // xdotool key names, each found on the layout
    std::vector<std::string> composed;  // the text of each dead-key or Compose sequence or key, in order
  };
  const std::vector<Case> cases{
      {"de", {},
       // ^ e, ´ a, ^ Space, ^ ^, AltGr+Q, AltGr+E, Compose e =, ^ s
       "dead_circumflex e dead_acute a dead_circumflex space dead_circumflex dead_circumflex at EuroSign "
       "Multi_key e equal dead_circumflex s",
       {"ê", "á", "^", "^", "@", "€", "€", "ŝ"}},
      {"fr", {"LANG=fr_FR.ISO-8859-1"},
       // ^ e, ¨ i, Compose o /
       "dead_circumflex e dead_diaeresis i Multi_key o slash", {"ê", "ï", "ø"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    std::string expected;
    for (const std::string& text : c.composed) expected += text;
    ASSERT_EQ(run("setxkbmap -layout " + c.layout + " -option \"\" -option compose:menu"), 0);
    Browser browser(environment_in(c.locale), Server::Own);
    ASSERT_TRUE(browser.ready()) << browser.probe().output();
    browser.wait_for_html("Test echo");

    browser.click(640, 20);
    EXPECT_EQ(browser.wait_for_focus("address-input"), "address-input");
    browser.key("ctrl+a");
    browser.key(c.keys);
    const std::string html = browser.wait_for_html("value=\"" + expected + "\"");
    EXPECT_NE(html.find("value=\"" + expected + "\""), std::string::npos) << html;

    ProbeProcess& probe = browser.probe();
    go_to(browser, "kestrin://experience/echo");
    ASSERT_TRUE(probe.wait_for("[game log] init", 60s)) << probe.output();
    EXPECT_EQ(browser.wait_for_focus("none"), "none");
    const std::size_t since = probe.mark();
    browser.key(c.keys);
    ASSERT_TRUE(printed_since(probe, since, "[game log] text " + c.composed.back())) << probe.output();
    std::vector<std::string> texts;
    for (const std::string& line : probe.lines_since(since, {"[game log] text "})) texts.push_back(line.substr(16));
    EXPECT_EQ(texts, c.composed) << probe.output();
  }
}

// Over a running experience the open list takes the pointer where it is and nowhere else: a press
// below it reaches the experience, and a press on its second item opens that item.
TEST_F(ChromeWindowTest, OverARunningExperienceTheListTakesThePointerOnlyWhereItIs) {
  TestSite site;
  site.add("echo", file_bytes(fs::path(PONTREL_GUEST_DIR) / "callbacks.wasm"));
  site.add("ember", file_bytes(fs::path(KESTRIN_DEMO_EXPERIENCE_DIR) / "ember-fountain.wasm"));
  site.publish();
  Browser browser(environment_with(site));
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  browser.wait_for_html("Test ember");
  open_experience(browser, "echo");
  ProbeProcess& probe = browser.probe();

  // Two suggestions: the list ends 42 + 2 x 46 + 14 px down; a press well below it is the guest's.
  browser.click(640, 20);
  browser.key("ctrl+a");
  browser.key("BackSpace");
  ASSERT_EQ(count(browser.wait_for_count("class=\"address-suggestion\"", 2), "class=\"address-suggestion\""), 2u);
  std::size_t since = probe.mark();
  browser.click(640, 250);
  EXPECT_TRUE(probe.wait_for("[game log] down", 20s)) << "a press below the list\n" << probe.output();
  const std::string closed = browser.wait_for_count("class=\"address-suggestions\"", 0);
  EXPECT_EQ(closed.find("address-suggestions"), std::string::npos) << "the field lost the focus and closed its list";

  browser.click(640, 20);
  browser.key("ctrl+a");
  browser.key("BackSpace");
  browser.wait_for_count("class=\"address-suggestion\"", 2);
  since = probe.mark();
  browser.move(640, suggestion_middle(1));
  browser.click(640, suggestion_middle(1));
  const std::string html = browser.wait_for_html("value=\"kestrin://experience/ember\"");
  EXPECT_NE(html.find("value=\"kestrin://experience/ember\""), std::string::npos) << html;
  EXPECT_TRUE(probe.lines_since(since, {"[game log] down", "[game log] up"}).empty())
      << "the press on the list reached the guest\n" << probe.output();
}

// Text that matches nothing: the field and the reload button stay where they are, and the line
// saying so opens in the list's box below the field.
TEST_F(ChromeWindowTest, TextThatMatchesNothingLeavesTheFieldInPlace) {
  Browser browser(scratch_.environment());
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  const unsigned long window = browser.window();
  ASSERT_EQ(wait_for_pixel(window, 700, 20, Rgb{236, 234, 241}), (Rgb{236, 234, 241}));
  const auto field = browser.rect("address-field");
  const auto buttons = browser.rects("nav-button");  // back and reload
  ASSERT_TRUE(field);
  ASSERT_EQ(buttons.size(), 2u);

  browser.click(640, 20);
  browser.type("zzzz");
  std::string html = browser.wait_for_html("No published experience found");
  ASSERT_NE(html.find("class=\"address-empty\""), std::string::npos) << html;
  browser.move(1200, 600);  // off the field, whose hover would change its colour
  EXPECT_EQ(browser.rect("address-field"), field) << "the field moved";
  EXPECT_EQ(browser.rects("nav-button"), buttons) << "the reload button moved";
  const auto line = browser.rect("address-empty");
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)[1], (*field)[1] + 35) << "below the field, like the list";
  EXPECT_EQ((*line)[0], (*field)[0]);
  EXPECT_EQ((*line)[2], (*field)[2]);
  // Drawn: the field at its place, the box's light ground under it where the tab strip was.
  EXPECT_TRUE(eventually([&] {
    const WindowPixels pixels(window);
    return near(pixels.at(700, 20), Rgb{236, 234, 241}, 6) && near(pixels.at(400, 70), Rgb{249, 247, 252}, 6);
  }));
}

// With more tabs than the strip shows, the active tab is kept in view: after a new tab, a selection
// and a close; and a wheel turned over the strip scrolls it sideways.
TEST_F(ChromeWindowTest, TheActiveTabIsKeptInViewAndTheWheelScrollsTheStrip) {
  auto environment = scratch_.environment();
  environment.push_back("KESTRIN_BROWSER_INITIAL_TABS=14");
  Browser browser(environment);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  // The strip is laid out once its fourteen tabs are (a slow build is ready before that).
  ASSERT_EQ(count(browser.wait_for_count("class=\"tab-title\"", 14), "class=\"tab-title\""), 14u);
  std::optional<std::array<double, 4>> strip;
  for (int i = 0; i < 50 && !(strip = browser.rect("tabs")); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(strip);
  const auto in_view = [&](const std::optional<std::array<double, 4>>& tab) {
    return tab && (*tab)[0] >= (*strip)[0] - 0.5 && (*tab)[0] + (*tab)[2] <= (*strip)[0] + (*strip)[2] + 0.5;
  };
  const auto wait_in_view = [&] {
    std::optional<std::array<double, 4>> tab;
    for (int i = 0; i < 50; ++i) {
      tab = browser.rect("browser-tab active");
      if (in_view(tab)) break;
      std::this_thread::sleep_for(100ms);
    }
    return tab;
  };

  // The new tab is the fifteenth, beyond the strip's right end until it is scrolled to.
  browser.click(static_cast<int>((*strip)[0] + (*strip)[2]) + 19, 62);  // "+", right of the strip
  ASSERT_EQ(count(browser.wait_for_count("class=\"tab-title\"", 15), "class=\"tab-title\""), 15u);
  auto active = wait_in_view();
  EXPECT_TRUE(in_view(active)) << "the new tab";

  // The first tab, cut by the strip's left edge, selected: it is scrolled into view.
  const auto first = browser.rect("browser-tab");
  ASSERT_TRUE(first);
  ASSERT_LT((*first)[0], (*strip)[0]) << "the strip scrolled to the new tab";
  browser.click(static_cast<int>((*strip)[0]) + 4, 62);
  active = wait_in_view();
  ASSERT_TRUE(in_view(active)) << "the selected tab";

  // Three notches down scroll the strip 30 px on to the right; up again, back.
  const double before = (*active)[0];
  browser.move(600, 62);
  browser.xdotool("click --repeat 3 --delay 30 5");
  std::optional<std::array<double, 4>> moved;
  // A slow frame may take the notches one at a time: wait for all three.
  for (int i = 0; i < 50; ++i) {
    moved = browser.rect("browser-tab active");
    if (moved && (*moved)[0] == before - 30) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)[0], before - 30) << "the wheel scrolled the strip";
  browser.xdotool("click --repeat 3 --delay 30 4");
  for (int i = 0; i < 50 && moved && (*moved)[0] != before; ++i) {
    std::this_thread::sleep_for(100ms);
    moved = browser.rect("browser-tab active");
  }
  EXPECT_EQ((*moved)[0], before);

  // Closing the active tab: the tab left of it, or the new first, takes its place in view.
  browser.move(static_cast<int>((*active)[0]) + 60, 62);
  std::this_thread::sleep_for(300ms);  // the close button fades in on hover
  browser.click(static_cast<int>((*active)[0] + (*active)[2]) - 15, 62);
  ASSERT_EQ(count(browser.wait_for_count("class=\"tab-title\"", 14), "class=\"tab-title\""), 14u);
  EXPECT_TRUE(in_view(wait_in_view())) << "after the close";
}

// After a scroll under a still pointer the hover follows what is now under it, as after a move: the
// wheel turned over the tab strip moves the highlight to the tab that came under the pointer, and
// the wheel turned over the start page moves it from a tile of the first row to the one below.
TEST_F(ChromeWindowTest, AfterAScrollTheHoverFollowsWhatIsUnderTheStillPointer) {
  TestSite site;
  publish_numbered(site, 10);
  auto environment = environment_with(site);
  environment.push_back("KESTRIN_BROWSER_INITIAL_TABS=14");
  Browser browser(environment);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  ASSERT_EQ(count(browser.wait_for_count("class=\"tab-title\"", 14), "class=\"tab-title\""), 14u);
  ASSERT_EQ(tile_kinds(browser.wait_for_html("Test e10")).size(), 10u) << browser.probe().output();
  const auto contains = [](const std::array<double, 4>& box, int x, int y) {
    return x >= box[0] && x < box[0] + box[2] && y >= box[1] && y < box[1] + box[3];
  };
  // Polls until the only hovered element of the class lies under the point; its box.
  const auto hovered_at = [&](const std::string& classes, int x, int y) {
    std::vector<std::array<double, 4>> boxes;
    for (int i = 0; i < 50; ++i) {
      boxes = browser.hovered(classes);
      if (boxes.size() == 1 && contains(boxes.front(), x, y)) break;
      std::this_thread::sleep_for(100ms);
    }
    return boxes;
  };

  // The pointer 8 px inside the right end of the fourth tab; three notches down scroll the strip
  // 30 px on, which brings the fifth tab under it.
  std::vector<std::array<double, 4>> tabs;
  for (int i = 0; i < 50 && (tabs = browser.rects("browser-tab")).size() < 13; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(tabs.size(), 13u);  // the first is the active one
  const auto fourth = tabs[2];
  const int x = static_cast<int>(fourth[0] + fourth[2]) - 8;
  const int y = 62;
  browser.move(x, y);
  ASSERT_EQ(hovered_at("browser-tab", x, y).size(), 1u);
  // A tab's highlight lies under its title, 3 px below its top.
  const auto lit = [&](const WindowPixels& pixels, const std::array<double, 4>& tab) {
    return !near(pixels.at(static_cast<int>(tab[0] + tab[2] / 2), static_cast<int>(tab[1]) + 3), header, 6);
  };
  EXPECT_TRUE(eventually([&] { return lit(WindowPixels(browser.window()), fourth); })) << "the fourth tab's highlight";
  browser.xdotool("click --repeat 3 --delay 30 5");
  std::vector<std::array<double, 4>> moved;
  for (int i = 0; i < 50; ++i) {
    moved = browser.rects("browser-tab");
    if (moved.size() == 13u && moved[2][0] == fourth[0] - 30) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(moved.size(), 13u);
  ASSERT_EQ(moved[2][0], fourth[0] - 30) << "the wheel scrolled the strip";
  const auto now_hovered = hovered_at("browser-tab", x, y);
  ASSERT_EQ(now_hovered.size(), 1u);
  EXPECT_EQ(now_hovered.front(), moved[3]) << "the fifth tab is hovered";
  EXPECT_TRUE(eventually([&] {
    const WindowPixels pixels(browser.window());
    return lit(pixels, moved[3]) && !lit(pixels, moved[2]);
  })) << "the highlight moved to the fifth tab";

  // The pointer 4 px above the bottom of the first tile; three notches down scroll the page 30 px,
  // which brings the tile below under it.
  const auto tiles = browser.rects("favourite");
  ASSERT_EQ(tiles.size(), 10u);
  const auto first = tiles[0];
  const int tile_x = static_cast<int>(first[0] + first[2] / 2);
  const int tile_y = static_cast<int>(first[1] + first[3]) - 4;
  browser.move(tile_x, tile_y);
  ASSERT_EQ(hovered_at("favourite", tile_x, tile_y).size(), 1u);
  browser.xdotool("click --repeat 3 --delay 30 5");
  std::vector<std::array<double, 4>> scrolled;
  for (int i = 0; i < 50; ++i) {
    scrolled = browser.rects("favourite");
    if (scrolled.size() == 10u && scrolled[3][1] == tiles[3][1] - 30) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(scrolled.size(), 10u);
  ASSERT_EQ(scrolled[3][1], tiles[3][1] - 30) << "the wheel scrolled the page";
  const auto tile = hovered_at("favourite", tile_x, tile_y);
  ASSERT_EQ(tile.size(), 1u);
  EXPECT_EQ(tile.front(), scrolled[3]) << "the first tile of the second row is hovered";
}

// Super+Q ends the program right after its window closes, whatever it is doing, and keeps what it
// had to write: right at the start (the catalog's answer held back, the engine still starting),
// and with an experience running, a favourite just set, a download in flight and the address
// field's caret blinking.
TEST_F(ChromeWindowTest, SuperQEndsTheProgramAtOnceAndKeepsWhatItWrote) {
  TestSite site;
  site.add("slow", kestrin_browser::testing::artifact_bytes(300000), true);
  site.add("ember", file_bytes(fs::path(KESTRIN_DEMO_EXPERIENCE_DIR) / "ember-fountain.wasm"));
  site.publish();
  auto environment = environment_with(site);
  {
    site.delay_catalog(5s);
    Browser browser(environment);
    ASSERT_TRUE(browser.ready()) << browser.probe().output();
    const auto lingered = quit_with_super_q(browser.probe(), browser.window());
    ASSERT_TRUE(lingered) << browser.probe().output();
    EXPECT_LT(*lingered, quit_limit()) << "right at the start";
    site.delay_catalog(0ms);
  }

  Browser browser(environment);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  browser.wait_for_html("Test ember");
  open_experience(browser, "ember");
  browser.wait_for_html("class=\"address-favourite\"");
  browser.click(939, 21);
  browser.wait_for_html("address-favourite active");
  go_to(browser, "kestrin://experience/slow");
  ASSERT_TRUE(browser.probe().wait_for("progress <div class=\"address-progress\" style=\"width: 1", 30s))
      << "the download under way\n" << browser.probe().output();
  const auto lingered = quit_with_super_q(browser.probe(), browser.window());
  ASSERT_TRUE(lingered) << browser.probe().output();
  EXPECT_LT(*lingered, quit_limit()) << "during a download";
  const std::string preferences = file_bytes(scratch_.path() / "state" / "preferences.json");
  EXPECT_NE(preferences.find("\"ember\""), std::string::npos) << "the favourite\n" << preferences;
  // The verified catalog and the installed artifact stay whole.
  EXPECT_EQ(file_bytes(scratch_.path() / "state" / "catalog.json"), site.catalog());
  const std::string ember = file_bytes(fs::path(KESTRIN_DEMO_EXPERIENCE_DIR) / "ember-fountain.wasm");
  std::size_t whole = 0;
  for (const auto& entry : fs::directory_iterator(scratch_.path() / "cache" / "ember")) {
    whole += entry.path().extension() == ".wasm" && file_bytes(entry.path()) == ember;
  }
  EXPECT_EQ(whole, 1u) << "the installed artifact";
  site.release();
}

}  // namespace

// --- The picture follows the window's size ---

constexpr Rgb field_colour{236, 234, 241};

// A layout box's pixel in whole pixels, well inside it.
int centre(double start, double length) { return static_cast<int>(start + length / 2); }

// Waits until the chrome is laid out for a window of width x height: its root box (of that class
// attribute: the start page's, or an experience's) is that size.
bool laid_out_for(Browser& browser, int width, int height, const std::string& root_class = "browser-root macos") {
  return eventually([&] {
    const auto root = browser.rect(root_class);
    return root && static_cast<int>((*root)[2]) == width && static_cast<int>((*root)[3]) == height;
  });
}

// Reads the window until the pixels it shows, width x height of them, hold what `check` asks, or
// the time is up: "" then, else what was amiss at the last read. `check(pixels, expect, report)`
// looks at the pixels; `expect(x, y, colour, tolerance, what)` notes a pixel that is not that
// colour (or lies outside the window), `report(x, y, what)` one found amiss otherwise.
template <typename Check>
std::string amiss_until_shown(Browser& browser, int width, int height, Check check) {
  std::string seen;
  const bool shown = eventually([&] {
    const WindowPixels pixels(browser.window());
    seen.clear();
    if (!pixels.valid() || pixels.width() != width || pixels.height() != height) {
      seen = "a window of another size";
      return false;
    }
    const auto report = [&](int x, int y, const char* what) {
      const Rgb c = pixels.at(x, y);
      seen += std::string(what) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
              std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "; ";
    };
    const auto expect = [&](int x, int y, Rgb wanted, int tolerance, const char* what) {
      if (x < 0 || y < 0 || x >= width || y >= height) {
        seen += std::string(what) + " is outside the window; ";
      } else if (!near(pixels.at(x, y), wanted, tolerance)) {
        report(x, y, what);
      }
    };
    check(pixels, expect, report);
    return seen.empty();
  });
  return shown ? std::string() : seen;
}

// What of the chrome is not drawn where the layout puts it in a window of width x height, read
// from the window's pixels ("" when all is): the header's top row, the address field's light
// inside at its right end (clear of its text), the tab's light icon, the first tile's light card
// below the page's darker gradient, and the gradient ending in its light lilac at the bottom
// right corner (when the page's text leaves the corner free).
std::string misdrawn(Browser& browser, int width, int height) {
  const auto field = browser.rect("address-field");
  const auto icon = browser.rect("tab-favicon");
  const auto tiles = browser.rects("favourite");
  if (!field || !icon) return "no address field or tab in the layout";
  return amiss_until_shown(browser, width, height, [&](const WindowPixels& pixels, auto& expect, auto& report) {
    // Only pixels inside the window are looked at: the window may be smaller than what lies in it.
    const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; };
    const auto light = [&](int x, int y) {
      const Rgb c = pixels.at(x, y);
      return c[0] >= 190 && c[1] >= 190 && c[2] >= 190;
    };
    const auto& f = *field;
    expect(centre(f[0], f[2]), 0, header, 2, "the header's top row above the field");
    const int field_x = static_cast<int>(f[0] + f[2]) - 12;
    if (f[2] > 60 && field_x < width) expect(field_x, centre(f[1], f[3]), field_colour, 0, "the address field");
    const int icon_x = centre((*icon)[0], (*icon)[2]) - 4, icon_y = centre((*icon)[1], (*icon)[3]) - 4;
    if (inside(icon_x, icon_y) && !light(icon_x, icon_y)) report(icon_x, icon_y, "the tab's icon");
    if (!tiles.empty()) {
      const auto& t = tiles.front();
      const int x = static_cast<int>(t[0] + t[2]) - 10, y = static_cast<int>(t[1]) + 10;
      if (inside(x, y) && !light(x, y)) report(x, y, "the first tile's card");
      if (inside(x, y - 14) && light(x, y - 14)) report(x, y - 14, "the page above the first tile");
    }
    if (width >= 400 && height >= 300) expect(width - 1, height - 1, Rgb{195, 181, 221}, 4, "the page's bottom right corner");
  });
}

// Resized to any size, the window shows the chrome where it is laid out for that size, as a window
// opened at that size shows it, and the pointer reaches what is drawn under it: narrower, wider,
// taller, shorter, tiny, the screen's size, and after sizes in quick succession as a drag gives
// them. No X request fails meanwhile.
TEST_F(ChromeWindowTest, TheChromeIsDrawnWhereItIsLaidOutAtEverySize) {
  const DemoSite site(scratch_.path() / "demo");
  Browser browser(environment_with(site));
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  const std::string id = std::to_string(browser.window());
  browser.wait_for_html("Grid Serpent");
  // The whole window on the screen, so that its pixels can be read at every size; the pointer
  // away from the chrome.
  browser.xdotool("windowmove --sync " + id + " 0 0");
  browser.xdotool("mousemove 1919 1079");
  ASSERT_TRUE(laid_out_for(browser, 1280, 800));
  ASSERT_EQ(misdrawn(browser, 1280, 800), "") << "as opened";

  const std::vector<std::pair<int, int>> sizes{{1000, 700}, {800, 600},  {1280, 500}, {1500, 950}, {1400, 900},
                                               {1600, 1000}, {1400, 800}, {1280, 820}, {400, 300},  {200, 150},
                                               {1920, 1080}, {1280, 800}};
  for (const auto& [width, height] : sizes) {
    browser.xdotool("windowsize --sync " + id + " " + std::to_string(width) + " " + std::to_string(height));
    ASSERT_TRUE(laid_out_for(browser, width, height)) << width << " x " << height;
    EXPECT_EQ(misdrawn(browser, width, height), "") << width << " x " << height;
    // The pointer over the first tile's box lights that tile up.
    const auto tile = browser.rect("favourite");
    if (tile && (*tile)[0] + (*tile)[2] <= width && (*tile)[1] + (*tile)[3] <= height) {
      browser.move(centre((*tile)[0], (*tile)[2]), centre((*tile)[1], (*tile)[3]));
      EXPECT_TRUE(eventually([&] { return !browser.hovered("favourite").empty(); })) << width << " x " << height;
      browser.xdotool("mousemove 1919 1079");
    }
  }
  // A drag that grows and shrinks the window: sizes in quick succession, one xdotool run for all.
  std::string drag;
  for (int step = 0; step < 48; ++step) {
    const int width = step % 2 == 0 ? 700 + 19 * step : 1600 - 17 * step;
    const int height = step % 2 == 0 ? 450 + 11 * step : 1000 - 9 * step;
    drag += " windowsize " + id + " " + std::to_string(width) + " " + std::to_string(height);
  }
  browser.xdotool(drag.substr(1));
  browser.xdotool("windowsize --sync " + id + " 1111 777");
  ASSERT_TRUE(laid_out_for(browser, 1111, 777));
  EXPECT_EQ(misdrawn(browser, 1111, 777), "") << "after a drag";

  // The suggestion list opens under the field at the new size.
  browser.click(centre(browser.rect("address-field")->at(0), browser.rect("address-field")->at(2)), 20);
  browser.key("ctrl+a");
  browser.type("ember");
  browser.wait_for_html("class=\"address-suggestions\"");
  const auto list = browser.rect("address-suggestions");
  ASSERT_TRUE(list) << browser.html();
  EXPECT_TRUE(eventually([&] {
    return bright_pixels(browser.window(), static_cast<int>((*list)[0]) + 2, static_cast<int>((*list)[1]) + 2,
                         static_cast<int>((*list)[0] + (*list)[2]) - 2, static_cast<int>((*list)[1] + (*list)[3]) - 2) >
           static_cast<int>((*list)[2] * (*list)[3] / 2);
  })) << "the list's light box";

  EXPECT_EQ(browser.probe().output().find("X error"), std::string::npos) << browser.probe().output();
}

// A window manager maximizes the window to the screen and restores it: each time the chrome is drawn
// where it is laid out for the new size, on a server with openbox of the test's own.
TEST_F(ChromeWindowTest, MaximizedAndRestoredByAWindowManagerTheChromeIsDrawnAtEachSize) {
  // The test's own tools (xdotool, wmctrl, the pixel reader) go to that server too.
  const tarnel_window_test::OwnServer server({.width = 1600, .height = 1000, .window_manager = true});
  ASSERT_TRUE(server.started()) << "Xvfb with openbox did not start";
  {
    const DemoSite site(scratch_.path() / "demo");
    Browser browser(environment_with(site), Server::Own);
    ASSERT_TRUE(browser.ready()) << browser.probe().output();
    const std::string id = std::to_string(browser.window());
    browser.wait_for_html("Grid Serpent");
    browser.xdotool("mousemove 1599 999");
    ASSERT_TRUE(laid_out_for(browser, 1280, 800));
    EXPECT_EQ(misdrawn(browser, 1280, 800), "") << "as opened";

    const auto window_size = [&] {
      const WindowPixels pixels(browser.window());
      return std::pair{pixels.width(), pixels.height()};
    };
    for (const char* change : {"add", "remove", "add", "remove"}) {
      const auto before = window_size();
      ASSERT_EQ(run("wmctrl -i -r " + id + " -b " + change + ",maximized_vert,maximized_horz"), 0);
      std::pair<int, int> size;
      ASSERT_TRUE(eventually([&] { return (size = window_size()) != before; })) << change;
      if (std::string(change) == "add") {
        // The screen less the manager's frame around the window.
        EXPECT_GT(size.first, 1500);
        EXPECT_GT(size.second, 900);
      } else {
        EXPECT_EQ(size, (std::pair{1280, 800}));
      }
      ASSERT_TRUE(laid_out_for(browser, size.first, size.second)) << change;
      browser.xdotool("mousemove 1599 999");
      EXPECT_EQ(misdrawn(browser, size.first, size.second), "") << change << " " << size.first << " x " << size.second;
    }
    EXPECT_EQ(browser.probe().output().find("X error"), std::string::npos) << browser.probe().output();
  }
}

// What of a running experience and the developer panel is not drawn where they are laid out in a
// window of width x height ("" when all is), with nothing of the chrome hovered: the favourite
// star's veil over the address field at the field's right end, the guest's blue picture at the
// corners of its letterbox (a guest that keeps the surface it started with, 1280 x 722, shown at
// its aspect in the area below the 78 px header), the clear colour beside or above and below it,
// and, with the panel open, the panel's dark face on the window's right 420 px.
std::string experience_misdrawn(Browser& browser, int width, int height, bool panel) {
  const auto field = browser.rect("address-field");
  if (!field) return "no address field in the layout";
  const double area = height - 78.0, scale = std::min(width / 1280.0, area / 722.0);
  const double x0 = (width - 1280.0 * scale) / 2, y0 = 78.0 + (area - 722.0 * scale) / 2;
  const double x1 = x0 + 1280.0 * scale, y1 = y0 + 722.0 * scale;
  const Rgb blue{0, 0, 255}, panel_face{37, 29, 58}, star_on_the_field{225, 218, 235};
  return amiss_until_shown(browser, width, height, [&](const WindowPixels&, auto& expect, auto&) {
    // What the panel covers is the panel's.
    const auto beside_the_panel = [&](int x, int y, Rgb wanted, int tolerance, const char* what) {
      if (!panel || x < width - 420) expect(x, y, wanted, tolerance, what);
    };
    const auto& f = *field;
    if (f[2] > 60) beside_the_panel(static_cast<int>(f[0] + f[2]) - 12, centre(f[1], f[3]), star_on_the_field, 8, "the favourite star");
    beside_the_panel(static_cast<int>(x0) + 6, static_cast<int>(y0) + 6, blue, 24, "the guest's top left");
    beside_the_panel(static_cast<int>(x0) + 6, static_cast<int>(y1) - 7, blue, 24, "the guest's bottom left");
    beside_the_panel(static_cast<int>(x1) - 7, static_cast<int>(y1) - 7, blue, 24, "the guest's bottom right");
    if (x0 >= 4) beside_the_panel(static_cast<int>(x0) - 3, (height + 78) / 2, header, 2, "the bar left of the guest");
    if (y1 <= height - 4) beside_the_panel(width / 3, height - 2, header, 2, "the bar below the guest");
    // The panel's body, below its metrics and above its footer.
    if (panel) expect(width - 210, height - 100, panel_face, 6, "the panel");
  });
}

// A running experience stays letterboxed below the header at every size the window takes, and the
// developer panel, opened at one size and kept through others, stays on the window's right edge.
TEST_F(ChromeWindowTest, ARunningExperienceAndTheDeveloperPanelFollowTheWindowsSize) {
  const auto site = site_with_guest(scratch_.path(), "triangle");
  Browser browser(environment_with(*site));
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  const std::string id = std::to_string(browser.window());
  browser.wait_for_html("Ember Fountain");
  browser.xdotool("windowmove --sync " + id + " 0 0");
  open_experience(browser, "ember-fountain");
  browser.xdotool("mousemove 1919 1079");
  ASSERT_EQ(experience_misdrawn(browser, 1280, 800, false), "") << "as opened";

  const auto resize = [&](int width, int height) {
    browser.xdotool("windowsize --sync " + id + " " + std::to_string(width) + " " + std::to_string(height));
    return laid_out_for(browser, width, height, "browser-root macos experience-open");
  };
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1000, 700}, {1600, 1000}, {1280, 500}, {700, 900}}) {
    ASSERT_TRUE(resize(width, height)) << width << " x " << height;
    EXPECT_EQ(experience_misdrawn(browser, width, height, false), "") << width << " x " << height;
  }
  browser.key("F12");
  ASSERT_NE(browser.wait_for_html("devtools-panel").find("devtools-panel"), std::string::npos);
  EXPECT_EQ(experience_misdrawn(browser, 700, 900, true), "") << "the panel opened at 700 x 900";
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1500, 950}, {1100, 640}}) {
    ASSERT_TRUE(resize(width, height)) << width << " x " << height;
    EXPECT_EQ(experience_misdrawn(browser, width, height, true), "") << "with the panel, " << width << " x " << height;
  }
  EXPECT_EQ(browser.probe().output().find("X error"), std::string::npos) << browser.probe().output();
}

// --- A window like every other on the desktop ---

// Where the window is on the screen and the frame its window manager put around it.
struct Placement {
  int x = 0;  // the window's top left on the screen
  int y = 0;
  int width = 0;
  int height = 0;
  std::array<long, 4> frame{};  // left, right, top and bottom (_NET_FRAME_EXTENTS), 0 without one
};

Placement placement_of(unsigned long window) {
  Placement placed;
  Display* const display = XOpenDisplay(nullptr);
  if (display == nullptr) return placed;
  XWindowAttributes attributes{};
  Window child = None;
  if (XGetWindowAttributes(display, window, &attributes) != 0 &&
      XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &placed.x, &placed.y, &child)) {
    placed.width = attributes.width;
    placed.height = attributes.height;
  }
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 4) {
    const auto* values = reinterpret_cast<const long*>(data);
    std::copy(values, values + 4, placed.frame.begin());
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return placed;
}

// Polls the window's placement until it is width x height; the last one seen.
Placement wait_for_size(unsigned long window, int width, int height) {
  Placement placed;
  (void)eventually([&] {
    placed = placement_of(window);
    return placed.width == width && placed.height == height;
  });
  return placed;
}

// The screen position of a title-bar button, `from_right` pixels left of the frame's right edge,
// half-way down the title bar. Openbox's default theme (Clearlooks, title layout "NLIMC") puts
// iconify, maximize and close at the right end: maximize 27 px and close 11 px from the edge.
std::string title_bar_button(const Placement& placed, int from_right) {
  return std::to_string(placed.x + placed.width + placed.frame[1] - from_right) + " " +
         std::to_string(placed.y - placed.frame[2] / 2);
}
constexpr int maximize_button = 27;
constexpr int close_button = 11;

// Presses the pointer at the frame's bottom right corner and drags it by (dx, dy), as a user
// resizes a window by its border; true once the window has followed. The manager follows the
// pointer only some time after the press (moves that come sooner are lost), so the pointer goes on
// moving, to one pixel short of the end and to the end, until the window has the size it points at,
// and is released there.
bool drag_frame_corner(Browser& browser, const Placement& placed, int dx, int dy) {
  const int x = placed.x + placed.width + static_cast<int>(placed.frame[1]) - 1;
  const int y = placed.y + placed.height + static_cast<int>(placed.frame[3]) - 1;
  const auto at = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
  browser.xdotool("mousemove --sync " + at(x, y) + " mousedown 1");
  const bool followed = eventually([&] {
    browser.xdotool("mousemove --sync " + at(x + dx - 1, y + dy - 1) + " mousemove --sync " + at(x + dx, y + dy));
    const Placement now = placement_of(browser.window());
    return now.width == placed.width + dx && now.height == placed.height + dy;
  });
  browser.xdotool("mouseup 1");
  return followed;
}

// Under a window manager the window has its title bar and borders: dragging the frame's corner
// resizes the window and the picture follows (a running experience letterboxed below the header),
// the title bar's maximize button maximizes and restores it, and its close button quits the browser
// as Super+Q does, keeping the favourite, the recent experience and the install.
TEST_F(ChromeWindowTest, TheWindowManagersFrameResizesMaximizesAndClosesTheWindow) {
  const tarnel_window_test::OwnServer server({.width = 1600, .height = 1000, .window_manager = true});
  ASSERT_TRUE(server.started()) << "Xvfb with openbox did not start";
  const auto site = site_with_guest(scratch_.path(), "triangle");
  Browser browser(environment_with(*site), Server::Own);
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  const unsigned long window = browser.window();
  browser.wait_for_html("Ember Fountain");
  open_experience(browser, "ember-fountain");
  const std::string experience_root = "browser-root macos experience-open";
  // The pointer off the window, at the screen's top left and then where the frame's corner and
  // title bar leave it: nothing of the chrome is hovered.
  browser.xdotool("mousemove --sync 0 0");

  Placement placed = placement_of(window);
  EXPECT_EQ(placed.width, 1280);
  EXPECT_EQ(placed.height, 800);
  EXPECT_GE(placed.frame[2], 15) << "the title bar";
  EXPECT_GT(placed.frame[0] + placed.frame[1] + placed.frame[3], 0) << "the borders";
  ASSERT_EQ(experience_misdrawn(browser, 1280, 800, false), "") << "as opened";

  for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{-340, -223}, {260, 150}}) {
    const int width = placed.width + dx, height = placed.height + dy;
    EXPECT_TRUE(drag_frame_corner(browser, placed, dx, dy)) << "dragged by " << dx << ", " << dy;
    placed = wait_for_size(window, width, height);
    ASSERT_EQ(std::pair(placed.width, placed.height), std::pair(width, height)) << "dragged by " << dx << ", " << dy;
    ASSERT_TRUE(laid_out_for(browser, width, height, experience_root)) << width << " x " << height;
    EXPECT_EQ(experience_misdrawn(browser, width, height, false), "") << width << " x " << height;
  }

  const Placement restored = placed;
  browser.xdotool("mousemove --sync " + title_bar_button(placed, maximize_button) + " click 1");
  ASSERT_TRUE(eventually([&] { return (placed = placement_of(window)).width > 1500; })) << "maximized";
  EXPECT_GT(placed.height, 900);
  ASSERT_TRUE(laid_out_for(browser, placed.width, placed.height, experience_root));
  EXPECT_EQ(experience_misdrawn(browser, placed.width, placed.height, false), "") << "maximized";
  browser.xdotool("mousemove --sync " + title_bar_button(placed, maximize_button) + " click 1");
  placed = wait_for_size(window, restored.width, restored.height);
  ASSERT_EQ(std::pair(placed.width, placed.height), std::pair(restored.width, restored.height)) << "restored";
  ASSERT_TRUE(laid_out_for(browser, placed.width, placed.height, experience_root));
  EXPECT_EQ(experience_misdrawn(browser, placed.width, placed.height, false), "") << "restored";
  EXPECT_EQ(browser.probe().output().find("X error"), std::string::npos) << browser.probe().output();

  const auto star = browser.rect("address-favourite");
  ASSERT_TRUE(star) << browser.html();
  browser.click(centre((*star)[0], (*star)[2]), centre((*star)[1], (*star)[3]));
  browser.wait_for_html("address-favourite active");
  browser.xdotool("mousemove --sync " + title_bar_button(placed, close_button) + " click 1");
  EXPECT_EQ(browser.probe().wait_exit(20s), std::optional<int>(0)) << browser.probe().output();
  const auto preferences = nlohmann::json::parse(file_bytes(scratch_.path() / "state" / "preferences.json"), nullptr, false);
  EXPECT_EQ(preferences.value("favourites", nlohmann::json()), nlohmann::json::array({"ember-fountain"})) << preferences;
  EXPECT_EQ(preferences.value("recents", nlohmann::json::array({{}})).at(0).value("experienceId", ""), "ember-fountain")
      << "the recent\n" << preferences;
  const std::string triangle = file_bytes(fs::path(PONTREL_GUEST_DIR) / "triangle.wasm");
  std::size_t installed = 0;
  for (const auto& entry : fs::directory_iterator(scratch_.path() / "cache" / "ember-fountain")) {
    installed += entry.path().extension() == ".wasm" && file_bytes(entry.path()) == triangle;
  }
  EXPECT_EQ(installed, 1u) << "the install";
}

// The pointer leaving the window takes the hover with it, as a move onto nothing inside it does: the
// new-tab button and the address field, each lit under the pointer, are drawn as at rest once the
// pointer has gone straight off the window through the nearest edge (the right one, the top one),
// and the document holds neither hovered. The pointer coming back lights each again.
TEST_F(ChromeWindowTest, ThePointerLeavingTheWindowTakesTheHoverWithIt) {
  Browser browser(scratch_.environment());
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  const unsigned long window = browser.window();
  ASSERT_EQ(wait_for_pixel(window, 20, 40, header), header) << "the chrome is drawn";
  const Placement placed = placement_of(window);
  struct Case {
    std::string classes;
    Rgb rest;
    Rgb lit;
  };
  const std::vector<Case> cases{
      {"new-tab", header, Rgb{82, 70, 112}},  // its light veil over the header
      {"address-field", field_colour, Rgb{255, 255, 255}},
  };
  for (const Case& c : cases) {
    const auto box = browser.rect(c.classes);
    ASSERT_TRUE(box) << c.classes;
    // Inside the element, left of its text.
    const int x = static_cast<int>((*box)[0]) + 5, y = centre((*box)[1], (*box)[3]);
    // 20 px beyond the window's edge nearest to that point, on the screen.
    const int nearest = std::min({x, placed.width - x, y, placed.height - y});
    int out_x = placed.x + x, out_y = placed.y + y;
    if (nearest == x) {
      out_x = placed.x - 20;
    } else if (nearest == placed.width - x) {
      out_x = placed.x + placed.width + 20;
    } else if (nearest == y) {
      out_y = placed.y - 20;
    } else {
      out_y = placed.y + placed.height + 20;
    }
    Rgb seen{};
    const auto shows = [&](const Rgb& colour) {
      return eventually([&] {
        seen = WindowPixels(window).at(x, y);
        return near(seen, colour, 3);
      });
    };
    const auto colour = [&] { return std::to_string(seen[0]) + "," + std::to_string(seen[1]) + "," + std::to_string(seen[2]); };

    browser.move(x, y);
    EXPECT_TRUE(shows(c.lit)) << c.classes << " under the pointer: " << colour();
    browser.xdotool("mousemove " + std::to_string(out_x) + " " + std::to_string(out_y));
    EXPECT_TRUE(shows(c.rest)) << c.classes << " after the pointer left the window: " << colour();
    EXPECT_TRUE(browser.hovered(c.classes).empty()) << c.classes;
    browser.move(x, y);
    EXPECT_TRUE(shows(c.lit)) << c.classes << " with the pointer back: " << colour();
  }
}

// At a change of size the X server keeps the window's last picture at its top left, and fills only
// what it uncovers with the window's background, until the browser's next frame replaces it. The
// test holds the server while it reads the window, resizes it and reads it again, so that the
// browser draws nothing in between: what it reads is what the user sees right after the change.
TEST_F(ChromeWindowTest, RightAfterAChangeOfSizeTheWindowStillShowsItsLastPicture) {
  const DemoSite site(scratch_.path() / "demo");
  Browser browser(environment_with(site));
  ASSERT_TRUE(browser.ready()) << browser.probe().output();
  const unsigned long window = browser.window();
  browser.wait_for_html("Grid Serpent");
  browser.xdotool("windowmove --sync " + std::to_string(window) + " 0 0");
  browser.xdotool("mousemove 1919 1079");
  ASSERT_TRUE(laid_out_for(browser, 1280, 800));
  ASSERT_EQ(misdrawn(browser, 1280, 800), "") << "as opened";

  const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(nullptr), XCloseDisplay);
  Display* const display = connection.get();
  ASSERT_NE(display, nullptr);
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
  EXPECT_EQ(attributes.bit_gravity, NorthWestGravity);

  int width = 1280, height = 800;
  for (const auto& [new_width, new_height] : std::vector<std::pair<int, int>>{{1500, 950}, {900, 560}, {1100, 1000}, {1280, 800}}) {
    const auto field = browser.rect("address-field");
    ASSERT_TRUE(field);
    // XDestroyImage is a macro: its deleter is a function of its own.
    using Image = std::unique_ptr<XImage, void (*)(XImage*)>;
    const auto read = [&](int w, int h) {
      return Image(XGetImage(display, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap),
                   [](XImage* image) { XDestroyImage(image); });
    };
    XGrabServer(display);
    const Image before = read(width, height);
    XResizeWindow(display, window, static_cast<unsigned>(new_width), static_cast<unsigned>(new_height));
    XSync(display, False);
    const Image after = read(new_width, new_height);
    XUngrabServer(display);
    XSync(display, False);
    ASSERT_TRUE(before && after);
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " to " +
                             std::to_string(new_width) + " x " + std::to_string(new_height);
    int changed = 0;
    for (int y = 0; y < std::min(height, new_height); ++y) {
      for (int x = 0; x < std::min(width, new_width); ++x) changed += XGetPixel(before.get(), x, y) != XGetPixel(after.get(), x, y);
    }
    EXPECT_EQ(changed, 0) << "pixels of the last picture lost, " << size;
    // The address field is still drawn, and an uncovered strip takes the window's background.
    // Right of the field's text, inside the window before and after.
    const int field_x = std::min(static_cast<int>((*field)[0] + (*field)[2]) - 12, std::min(width, new_width) - 2);
    const int field_y = centre((*field)[1], (*field)[3]);
    ASSERT_GT(field_x, (*field)[0] + 150) << size;
    EXPECT_TRUE(near(colour_at(*after, field_x, field_y), field_colour, 8)) << "the address field, " << size;
    if (new_width > width) {
      EXPECT_EQ(colour_at(*after, new_width - 1, new_height / 2), header) << "the uncovered strip, " << size;
    }
    if (new_height > height) {
      EXPECT_EQ(colour_at(*after, new_width / 2, new_height - 1), header) << "the uncovered strip, " << size;
    }

    width = new_width;
    height = new_height;
    ASSERT_TRUE(laid_out_for(browser, width, height)) << width << " x " << height;
    ASSERT_EQ(misdrawn(browser, width, height), "") << width << " x " << height;
  }
  EXPECT_EQ(browser.probe().output().find("X error"), std::string::npos) << browser.probe().output();
}

// --- One browser per state folder ---

namespace {

// The first line the program printed that starts with the prefix; empty without one.
std::string line_starting(const std::string& output, const std::string& prefix) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(prefix)) return line;
  }
  return {};
}

unsigned long active_window() {
  FILE* const answer = popen("xdotool getactivewindow 2>/dev/null", "r");
  if (answer == nullptr) return 0;
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, answer) != nullptr;
  pclose(answer);
  return read ? std::strtoul(line, nullptr, 10) : 0;
}

// The issue a second start on a desktop raised: two windows on one set of files, each writing the
// preferences from its own memory, so a favourite set in one vanished with the other's next write.
// Now the second start brings the first browser's window back from where it was (minimized here)
// and ends, and what the first saves stays.
TEST_F(ChromeWindowTest, ASecondStartOnItsFoldersBringsTheRunningBrowserForwardAndEnds) {
  const tarnel_window_test::OwnServer server({.width = 1600, .height = 1000, .window_manager = true});
  ASSERT_TRUE(server.started()) << "Xvfb with openbox did not start";
  const DemoSite site(scratch_.path() / "demo");
  const auto environment = environment_with(site);
  Browser first(environment, Server::Own);
  ASSERT_TRUE(first.ready()) << first.probe().output();
  first.wait_for_html("Grid Serpent");
  first.xdotool("windowminimize --sync " + std::to_string(first.window()));

  ProbeProcess second(KESTRIN_CHROME_PROBE, {}, environment);
  EXPECT_EQ(second.wait_exit(60s), 0) << second.output();
  const std::string expected = "Kestrin is already running with the state folder \"" +
                               (scratch_.path() / "state").string() + "\" (process " +
                               std::to_string(first.probe().pid()) + "): its window was brought to the front";
  EXPECT_EQ(second.output(), expected + "\n") << "one line, and nothing of a browser that started";
  EXPECT_TRUE(eventually([&] { return active_window() == first.window(); })) << "the first window is active again";
  EXPECT_EQ(wait_for_pixel(first.window(), 700, 20, field_colour), field_colour) << "shown again: its address field";

  open_experience(first, "grid-serpent");
  first.wait_for_html("class=\"address-favourite\"");
  first.click(939, 21);
  first.wait_for_html("address-favourite active");
  ASSERT_EQ(first.close(), 0) << first.probe().output();
  const std::string preferences = file_bytes(scratch_.path() / "state" / "preferences.json");
  EXPECT_EQ(nlohmann::json::parse(preferences, nullptr, false).value("favourites", nlohmann::json()),
            nlohmann::json::array({"grid-serpent"}))
      << preferences;
}

// A second start that shares only the artifact cache ends too (two browsers would clean up and evict
// each other's downloads), and one that cannot bring the window forward ends with a failure; both
// name the folder and its holder.
TEST_F(ChromeWindowTest, ASecondStartThatCannotRunSaysWhichFolderIsTakenAndWhy) {
  Browser first(scratch_.environment());
  ASSERT_TRUE(first.ready()) << first.probe().output();
  const std::string holder = " (process " + std::to_string(first.probe().pid()) + ")";
  const fs::path other_state = scratch_.path() / "other-state";
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {"the cache taken",
       {"KESTRIN_BROWSER_STATE_DIR=" + other_state.string()},
       0,
       "Kestrin is already running with the cache folder \"" + (scratch_.path() / "cache").string() + "\"" + holder +
           ": its window was brought to the front"},
      {"no display to raise the window on",
       {"DISPLAY="},
       1,
       "Kestrin is already running with the state folder \"" + (scratch_.path() / "state").string() + "\"" + holder +
           ", but its window could not be brought to the front: cannot open the X display \"\""},
  };
  for (const Case& c : cases) {
    // The case's variables in place of the folders' own of the same name.
    auto environment = c.environment;
    for (const std::string& variable : scratch_.environment()) {
      const auto named = variable.substr(0, variable.find('=') + 1);
      if (std::none_of(environment.begin(), environment.end(), [&](const std::string& v) { return v.starts_with(named); })) {
        environment.push_back(variable);
      }
    }
    ProbeProcess second(KESTRIN_CHROME_PROBE, {}, environment);
    EXPECT_EQ(second.wait_exit(60s), c.status) << c.name << "\n" << second.output();
    EXPECT_EQ(second.output(), c.line + "\n") << c.name;
  }
  EXPECT_FALSE(fs::exists(other_state / "preferences.json"));
  EXPECT_FALSE(fs::exists(other_state / "catalog.json"));
  EXPECT_FALSE(first.probe().wait_exit(0ms)) << "the first browser runs on";
}

// The lock goes with its holder however it ends, and it holds only its own folders: browsers with
// folders of their own run side by side, as does one whose state folder cannot hold a lock.
TEST_F(ChromeWindowTest, BrowsersOnOtherFoldersRunBesideAndAKilledOnesFoldersAreFree) {
  Browser first(scratch_.environment());
  ASSERT_TRUE(first.ready()) << first.probe().output();

  const fs::path other = scratch_.path() / "other";
  fs::create_directories(other / "state" / "kestrin.lock");
  ProbeProcess beside(KESTRIN_CHROME_PROBE, {},
                      {"KESTRIN_BROWSER_STATE_DIR=" + (other / "state").string(),
                       "KESTRIN_BROWSER_CACHE_DIR=" + (other / "cache").string(),
                       "KESTRIN_BROWSER_MEDIA_CACHE_DIR=" + (other / "media").string()});
  ASSERT_TRUE(beside.wait_for("ready ", 60s)) << beside.output();
  EXPECT_NE(line_starting(beside.output(), "Kestrin cannot lock the state folder \"" + (other / "state").string() +
                                               "\", so a second start on it is not kept out: "),
            "")
      << beside.output();

  ASSERT_EQ(::kill(first.probe().pid(), SIGKILL), 0);
  ASSERT_EQ(first.probe().wait_exit(20s), 128 + SIGKILL);
  ProbeProcess next(KESTRIN_CHROME_PROBE, {}, scratch_.environment());
  EXPECT_TRUE(next.wait_for("ready ", 60s)) << next.output();
  next.send("quit");
  EXPECT_EQ(next.wait_exit(20s), 0) << next.output();
  beside.send("quit");
  EXPECT_EQ(beside.wait_exit(20s), 0) << beside.output();
}

}  // namespace
