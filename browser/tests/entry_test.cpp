// The program's entry: the command line, the window it opens and its icon.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image_decode/image.h"
#include "kestrin_browser/entry/huge_page_heap.h"
#include "kestrin_browser/entry/lanczos.h"
#include "kestrin_browser/entry/window_conf.h"
#include "kestrin_browser/ui/browser_view.h"
#include "support/window_probe_client.h"
#include "x11/x_test_client.h"

namespace {

using namespace window_probe_client;
using kestrin_browser::entry::resize_rgba_lanczos3;

TEST(LanczosTest, KernelAndFlatImages) {
  EXPECT_EQ(kestrin_browser::entry::lanczos3(0), 1.0);
  for (const double x : {1.0, 2.0, -2.0, 3.0, 4.5}) EXPECT_NEAR(kestrin_browser::entry::lanczos3(x), 0.0, 1e-12) << x;
  EXPECT_GT(kestrin_browser::entry::lanczos3(0.5), 0.6);
  EXPECT_LT(kestrin_browser::entry::lanczos3(1.5), 0.0) << "the negative lobe";
  // A flat picture stays flat at every size, up or down.
  const std::vector<std::uint8_t> flat(40 * 40 * 4, 77);
  for (const std::uint32_t side : {1u, 7u, 16u, 40u, 64u}) {
    const auto out = resize_rgba_lanczos3(flat, 40, 40, side, side);
    ASSERT_EQ(out.size(), side * side * 4u);
    for (const auto byte : out) ASSERT_EQ(byte, 77);
  }
  EXPECT_TRUE(resize_rgba_lanczos3(flat, 41, 40, 8, 8).empty()) << "a buffer of the wrong size";
}

TEST(LanczosTest, ShrinkingKeepsEdgesAndAveragesDetail) {
  // Left half black, right half white, with one-pixel stripes in the top half of the white side.
  constexpr std::uint32_t side = 1024;
  std::vector<std::uint8_t> picture(side * side * 4, 255);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      std::uint8_t* p = &picture[(y * side + x) * 4];
      const bool black = x < side / 2 || (y < side / 2 && x % 2 == 0);
      p[0] = p[1] = p[2] = black ? 0 : 255;
    }
  }
  const auto out = resize_rgba_lanczos3(picture, side, side, 16, 16);
  ASSERT_EQ(out.size(), 16u * 16 * 4);
  const auto grey = [&out](int x, int y) { return out[(y * 16 + x) * 4]; };
  EXPECT_EQ(grey(2, 12), 0);
  EXPECT_EQ(grey(13, 12), 255);
  EXPECT_NEAR(grey(13, 3), 128, 2) << "the stripes average to grey instead of aliasing";
  EXPECT_EQ(out[3], 255) << "alpha stays opaque";
}

// The flags the kernel lists for the mapping that holds the address.
std::string mapping_flags(std::uintptr_t address) {
  std::ifstream maps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    unsigned long from = 0, to = 0;
    char dash = 0;
    // A mapping's first line starts with its range, as "from-to " in hexadecimal.
    if (std::sscanf(line.c_str(), "%lx%c%lx ", &from, &dash, &to) == 3 && dash == '-') {
      inside = from <= address && address < to;
    }
    if (inside && line.starts_with("VmFlags:")) return line;
  }
  return "";
}

// After the call the heap has grown by a stretch that large blocks come from and that asks the
// kernel for huge pages.
TEST(HugePageHeapTest, LargeBlocksComeFromAMarkedHeapStretch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer replaces the allocator, which ignores these settings";
#endif
  const auto break_before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  kestrin_browser::back_heap_with_huge_pages();
  const auto break_after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  EXPECT_GE(break_after - break_before, std::uintptr_t{256} << 20);
  constexpr std::size_t size = std::size_t{4} << 20;
  void* volatile block = std::malloc(size);
  // The block may start in the heap's old free top; its far part lies in the new stretch.
  const auto last = reinterpret_cast<std::uintptr_t>(block) + size - 1;
  EXPECT_TRUE(break_before <= last && last < break_after) << "a 4 MiB block is taken from the heap";
  if (std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
    EXPECT_NE(mapping_flags(last).find(" hg"), std::string::npos) << mapping_flags(last);
  }
  std::free(block);
}

TEST(WindowConfTest, ChangedSettingsAndTheIconSizes) {
  const orvale::conf::Conf conf = kestrin_browser::window_conf();
  EXPECT_EQ(conf.window.window_title, "Kestrin");
  EXPECT_EQ(conf.window.window_width, 1280);
  EXPECT_EQ(conf.window.window_height, 800);
  EXPECT_TRUE(conf.window.high_dpi);
  EXPECT_TRUE(conf.window.blocking_event_loop);
  EXPECT_TRUE(conf.window.developer_tools_menu);
  EXPECT_TRUE(conf.window.transparent_titlebar);
  ASSERT_TRUE(conf.window.background_color);
  EXPECT_EQ(conf.window.background_color->red, 54);
  EXPECT_EQ(conf.window.background_color->green, 43);
  EXPECT_EQ(conf.window.background_color->blue, 85);
  ASSERT_TRUE(conf.window.titlebar_drag_strip);
  EXPECT_EQ(conf.window.titlebar_drag_strip->height, 5);
  EXPECT_EQ(conf.window.titlebar_drag_strip->left_inset + conf.window.titlebar_drag_strip->right_inset, 0);
  ASSERT_TRUE(conf.update_trigger);
  const auto& t = *conf.update_trigger;
  EXPECT_TRUE(t.key_down && t.mouse_down && t.mouse_up && t.mouse_motion && t.mouse_wheel && t.touch);
  EXPECT_FALSE(t.keys);
  EXPECT_EQ(conf.draw_call_vertex_capacity, 10000u);
  EXPECT_EQ(conf.draw_call_index_capacity, 5000u);

  // Each size comes from the decoded 1024-pixel picture: the 16-pixel icon equals a resize of the
  // picture itself (a resize of the 32-pixel icon would differ).
  ASSERT_TRUE(conf.window.icon);
  std::ifstream picture(KESTRIN_ICON_PNG, std::ios::binary);
  const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(picture), std::istreambuf_iterator<char>()};
  const auto decoded = image_decode::decode(png, {});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 1024u);
  EXPECT_EQ(decoded->height, 1024u);
  const auto small = resize_rgba_lanczos3(decoded->rgba, 1024, 1024, 16, 16);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), conf.window.icon->small.begin()));
  const auto from_medium = resize_rgba_lanczos3(conf.window.icon->medium, 32, 32, 16, 16);
  EXPECT_FALSE(std::equal(from_medium.begin(), from_medium.end(), conf.window.icon->small.begin()));
  // The corners show the purple ground, the middle the owl.
  EXPECT_EQ(conf.window.icon->big[0], 54);
  EXPECT_GT(conf.window.icon->big[(32 * 64 + 32) * 4], 150);
}

// The mascot strip the entry decodes early reaches the chrome document's request through the
// provider that wakes the window, which must pass the decoded image on rather than the bytes alone.
TEST(ChromeRequestsTest, TheWakingProviderPassesADecodedImageOn) {
  namespace net = brastel_traits::net;
  struct Answered {
    std::optional<net::DecodedImage> image;
    bool bytes_alone = false;
  };
  class Handler final : public net::NetHandler {
   public:
    explicit Handler(Answered& answered) : answered_(answered) {}
    void bytes(std::string, net::SharedBytes) override { answered_.bytes_alone = true; }
    void bytes_with_image(std::string, net::SharedBytes, net::DecodedImage image) override { answered_.image = image; }

   private:
    Answered& answered_;
  };
  class DecodingProvider final : public net::NetProvider {
   public:
    void fetch(std::size_t, net::Request request, std::unique_ptr<net::NetHandler> handler) override {
      handler->bytes_with_image(request.url.href(), net::make_shared_bytes("png"),
                                {1, 1, std::make_shared<const net::Bytes>(4, std::uint8_t{9})});
    }
  };
  Answered answered;
  int wakes = 0;
  kestrin_browser::ui::WakingNetProvider provider(std::make_shared<DecodingProvider>(), [&] { ++wakes; });
  provider.fetch(1, net::Request::get(brastel_traits::url::Url::parse("kestrin://assets/tuvik-wave.png").value()),
                 std::make_unique<Handler>(answered));
  ASSERT_TRUE(answered.image.has_value());
  EXPECT_FALSE(answered.bytes_alone);
  EXPECT_EQ(*answered.image->rgba, net::Bytes(4, 9));
  EXPECT_EQ(wakes, 1);
}

// The program's per-user folders (preferences, catalog, caches) in a scratch folder of this test
// process, removed after it: a test never reads or writes the user's own.
class ScratchFolders {
 public:
  ScratchFolders()
      : path_(std::filesystem::temp_directory_path() / ("kestrin-entry-test-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolders() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolders(const ScratchFolders&) = delete;
  ScratchFolders& operator=(const ScratchFolders&) = delete;
  // The folders' own variables too: the test program's environment names shared ones, and two
  // browsers on one state folder do not both run.
  [[nodiscard]] std::vector<std::string> environment() const {
    return {"XDG_CONFIG_HOME=" + (path_ / "config").string(), "XDG_CACHE_HOME=" + (path_ / "cache").string(),
            "KESTRIN_BROWSER_STATE_DIR=" + (path_ / "config" / "Kestrin" / "Browser").string(),
            "KESTRIN_BROWSER_CACHE_DIR=" + (path_ / "cache" / "Kestrin" / "Browser" / "experiences").string(),
            "KESTRIN_BROWSER_MEDIA_CACHE_DIR=" + (path_ / "cache" / "Kestrin" / "Browser" / "media").string()};
  }

 private:
  std::filesystem::path path_;
};

class ProgramTest : public ::testing::TestWithParam<std::vector<std::string>> {};

// Anything but "--runtime-smoke-test" as the first argument opens the browser window.
TEST_P(ProgramTest, OpensTheWindowAndEndsWhenItIsClosed) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  const DisplayTurn turn;
  const ScratchFolders folders;
  ProbeProcess program(KESTRIN_PROGRAM, GetParam(), folders.environment());
  FILE* const search = popen("xdotool search --sync --onlyvisible --name '^Kestrin$' | head -n1", "r");
  char line[64] = {};
  ASSERT_NE(search, nullptr);
  ASSERT_NE(std::fgets(line, sizeof line, search), nullptr) << program.output();
  pclose(search);
  const unsigned long window = std::stoul(line);
  EXPECT_EQ(wait_for_pixel(window, 20, 40, Rgb{54, 43, 85}), (Rgb{54, 43, 85})) << "the chrome's header";
  EXPECT_EQ(wait_for_pixel(window, 700, 20, Rgb{236, 234, 241}), (Rgb{236, 234, 241})) << "the address field";
  {
    const WindowPixels pixels(window);
    ASSERT_TRUE(pixels.valid());
    EXPECT_EQ(pixels.width(), 1280);
    EXPECT_EQ(pixels.height(), 800);
  }
  // The close button's request: the product never cancels it.
  tarnel_test::send_close_request(window);
  EXPECT_EQ(program.finish(), 0) << program.output();
  EXPECT_EQ(program.output().find("smoke test"), std::string::npos);
}

// Super+Q closes the window, and the process (and with it a launcher waiting for it) ends right
// after: nothing it holds at exit keeps it for long.
TEST(ProgramQuitTest, TheProcessEndsRightAfterItsWindowCloses) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  const DisplayTurn turn;
  const ScratchFolders folders;
  ProbeProcess program(KESTRIN_PROGRAM, {}, folders.environment());
  FILE* const search = popen("xdotool search --sync --onlyvisible --name '^Kestrin$' | head -n1", "r");
  char line[64] = {};
  ASSERT_NE(search, nullptr);
  ASSERT_NE(std::fgets(line, sizeof line, search), nullptr) << program.output();
  pclose(search);
  const unsigned long window = std::stoul(line);
  ASSERT_EQ(wait_for_pixel(window, 20, 40, Rgb{54, 43, 85}), (Rgb{54, 43, 85})) << "the chrome's header";
  // A user has been at it for a while: the start-up work (catalog, cache index, engine) is done.
  std::this_thread::sleep_for(2s);

  const auto lingered = quit_with_super_q(program, window);
  ASSERT_TRUE(lingered.has_value()) << "still running 20 s after Super+Q\n" << program.output();
  EXPECT_EQ(program.wait_exit(0ms), 0) << program.output();
  EXPECT_LT(*lingered, quit_limit()) << "from the window's close to the process's end";
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ProgramTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--RUNTIME-SMOKE-TEST"},
                                           std::vector<std::string>{"--runtime-smoke-test=1"},
                                           std::vector<std::string>{"other", "--runtime-smoke-test"}));

}  // namespace
