/*
 * Tests how the media provider answers image requests from built-in assets, early decoded images,
 * its disk cache and HTTPS downloads. Each request carries a RecordingHandler, which notes in a
 * shared Answers either the bytes it was given or that it was destroyed unanswered, and the tests
 * wait on that count. A remote image must first be registered through a library that gives its
 * size and digest; the loopback server then counts the downloads that really happen. The cache
 * names files by digest, which lets tests plant, damage or inspect them directly.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "artifact_fixtures.h"
#include "kestrin_browser/library/browser_library.h"
#include "kestrin_browser/media/browser_media_provider.h"
#include "kestrin_browser/media/builtin_assets.h"
#include "kestrin_browser/media/early_image_decodes.h"
#include "image_decode/image.h"
#include "kestrin_common/ascii.h"
#include "kestrin_common/hex.h"
#include "kestrin_common/sha256.h"
#include "loopback_https_server.h"
#include "test_files.h"
#include "test_signing.h"

namespace {

namespace fs = std::filesystem;
namespace kt = kestrin_browser::testing;
using namespace std::chrono_literals;
using namespace kestrin_browser;
using brastel_traits::net::SharedBytes;
using media::BrowserMediaProvider;

std::string sha256_hex(std::string_view bytes) { return kestrin_common::hex_encode(kestrin_common::Sha256::digest(bytes)); }

// What the document's handlers received: answers in arrival order, and handlers dropped unanswered.
struct Answers {
  // Guards the fields below, since handlers can be called or destroyed on runtime threads while
  // the test thread waits.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, SharedBytes>> answered;
  // Runs parallel to answered: both are extended under one lock, so the same index means the same
  // answer.
  std::vector<std::optional<brastel_traits::net::DecodedImage>> images;  // per answer: the image handed along
  int dropped = 0;

  // Counts answers and drops together, from the start of the test rather than since the last call:
  // after two settled requests, a third is awaited with 3. Gives false after ten seconds. As drops
  // also satisfy it, tests check answers() separately.
  bool wait_for(std::size_t settled) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return answered.size() + static_cast<std::size_t>(dropped) >= settled; });
  }
  std::size_t answers() {
    std::lock_guard lock(mutex);
    return answered.size();
  }
};

class RecordingHandler final : public brastel_traits::net::NetHandler {
 public:
  explicit RecordingHandler(std::shared_ptr<Answers> answers) : answers_(std::move(answers)) {}
  // Destruction is the sole sign of a refused request, as no failure call is recorded. A handler
  // that was answered leaves the count alone, so each one settles once.
  ~RecordingHandler() override {
    if (answered_) return;
    std::lock_guard lock(answers_->mutex);
    ++answers_->dropped;
    answers_->changed.notify_all();
  }
  // The empty image marks an answer that came through this call, which lets tests tell it from
  // bytes_with_image.
  void bytes(std::string resolved_url, SharedBytes body) override { record(std::move(resolved_url), std::move(body), {}); }
  void bytes_with_image(std::string resolved_url, SharedBytes body, brastel_traits::net::DecodedImage image) override {
    record(std::move(resolved_url), std::move(body), std::move(image));
  }

 private:
  void record(std::string resolved_url, SharedBytes body, std::optional<brastel_traits::net::DecodedImage> image) {
    // Has to be set before the handler is destroyed, or the same request would count as both
    // answered and dropped.
    answered_ = true;
    std::lock_guard lock(answers_->mutex);
    answers_->answered.emplace_back(std::move(resolved_url), std::move(body));
    answers_->images.push_back(std::move(image));
    answers_->changed.notify_all();
  }

  std::shared_ptr<Answers> answers_;
  bool answered_ = false;
};

std::string text_of(const SharedBytes& bytes) { return std::string(bytes->begin(), bytes->end()); }

class MediaProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = kt::fresh_temp_folder("kestrin-media");
    runtime_.emplace(sarvo::Runtime::create({.worker_threads = 2}).value());
    server_.emplace(env_.certificates());
  }
  void TearDown() override {
    // A test that stopped early may have left a server thread spinning on the gate, so it is
    // opened before anything is shut down. The folder goes last, once the runtime and server that
    // might use it are gone.
    gate_open_ = true;
    runtime_.reset();
    server_.reset();
    fs::remove_all(folder_);
  }

  // A catalog library of one experience whose cover is `cover` (published as `published` bytes, of
  // which the digest and size count) and optionally an icon.
  static library::BrowserLibrary library_with(std::optional<catalog::MediaAsset> cover, std::optional<catalog::MediaAsset> icon = {}) {
    const kt::TestKey key;
    // The artifact is just a quick way to a complete manifest; its bytes, key and URL play no part
    // in these tests.
    auto manifest = kt::make_artifact("orbit", "1.0.0", kt::artifact_bytes(64), key, "artifact-key", "https://cdn.example.test/a.wasm").manifest;
    manifest.cover = std::move(cover);
    manifest.icon = std::move(icon);
    return library::BrowserLibrary::create({library::remote_experience(manifest, std::nullopt)}).value();
  }
  // Size and digest come from the published bytes, not from what the server sends, so a test can
  // make the two disagree.
  static catalog::MediaAsset asset(std::string url, std::string_view published) {
    return catalog::MediaAsset{std::move(url), published.size(), sha256_hex(published)};
  }

  // Without an argument, each call uses the same cache folder, so a second provider in one test
  // stands for the next run of the browser.
  BrowserMediaProvider provider(fs::path cache_dir = {}) const {
    return BrowserMediaProvider(runtime_->handle(), cache_dir.empty() ? folder_ / "media" : cache_dir, media::builtin_assets());
  }
  // The handler is handed over entirely; the test keeps just the shared Answers, so a provider
  // letting go of the handler shows up as a drop.
  void fetch(BrowserMediaProvider& media, const std::string& url, const std::shared_ptr<Answers>& answers) const {
    media.fetch(1, brastel_traits::net::Request::get(brastel_traits::url::Url::parse(url).value()),
                std::make_unique<RecordingHandler>(answers));
  }

  // Declared before the server, which takes its certificates from here; members are destroyed in
  // reverse order, so the environment outlives it.
  kt::HttpsTestEnvironment env_;
  fs::path folder_;
  std::optional<sarvo::Runtime> runtime_;
  std::optional<kt::LoopbackHttpsServer> server_;
  // Atomic because the test thread sets it while a server thread polls it.
  std::atomic<bool> gate_open_{false};
};

TEST_F(MediaProviderTest, BuiltInAssetsAreAnsweredAtOnceAndUnvouchedUrlsNever) {
  auto media = provider();
  auto answers = std::make_shared<Answers>();
  fetch(media, "kestrin://assets/star-filled.svg", answers);
  ASSERT_EQ(answers->answers(), 1u);  // before fetch returned, on this thread
  EXPECT_EQ(answers->answered[0].first, "kestrin://assets/star-filled.svg");
  EXPECT_TRUE(text_of(answers->answered[0].second).starts_with("<svg "));
  EXPECT_NE(text_of(answers->answered[0].second).find("fill=\"#ffffff\""), std::string::npos);

  // The mascot strip: a PNG of 7632 x 134 pixels, 8-bit RGBA, not interlaced.
  fetch(media, "kestrin://assets/tuvik-wave.png", answers);
  ASSERT_EQ(answers->answers(), 2u);
  const auto& png = *answers->answered[1].second;
  // 33 bytes cover the 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4
  // checksum), so the fixed offsets below stay in range.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // PNG stores numbers with the high byte first. Width starts at 8 + 4 + 4 = 16 and height at 20;
  // 7632 is stored as 00 00 1D D0, or 29 * 256 + 208.
  const auto be32 = [&](std::size_t at) { return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
  EXPECT_EQ(be32(16), 7632);
  EXPECT_EQ(be32(20), 134);
  EXPECT_EQ(png[24], 8);   // bit depth
  EXPECT_EQ(png[25], 6);   // RGBA
  EXPECT_EQ(png[28], 0);   // not interlaced

  // Neither built in nor registered: dropped at once, nothing fetched.
  server_->start();
  // The server is running, so a wrongly started download would be counted rather than fail unseen.
  fetch(media, server_->url("/unknown.png"), answers);
  fetch(media, "kestrin://assets/unknown.svg", answers);
  // Read without waiting: both handlers must be gone by the time fetch returns.
  EXPECT_EQ(answers->dropped, 2);
  EXPECT_EQ(server_->requests("/unknown.png"), 0u);
}

// The mascot strip, and a copy cut in half that no decoder reads.
std::vector<media::BuiltinAsset> mascot_and_cut_copy() {
  // Relies on the mascot being the first of these assets; at() throws if the list is empty. The
  // cut copy gets its own URL so both can be used side by side.
  const media::BuiltinAsset mascot = media::first_frame_raster_assets().at(0);
  return {mascot, {"kestrin://assets/cut.png", mascot.bytes.first(mascot.bytes.size() / 2)}};
}

TEST(EarlyImageDecodes, GiveTheDecodersImageOnceDecodedAndNothingForAFailedOrUnstartedOne) {
  const auto assets = mascot_and_cut_copy();
  const auto early = media::EarlyImageDecodes::start(assets);

  // Asked for straight after start, with no wait between, so the call itself has to hold until the
  // decode has finished.
  const auto image = early->image("kestrin://assets/tuvik-wave.png");
  ASSERT_TRUE(image.has_value());
  const auto decoded = image_decode::decode(assets[0].bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(image->width, 7632u);
  EXPECT_EQ(image->height, 134u);
  ASSERT_TRUE(image->rgba);
  // Compares the pixels themselves with a separate direct decode, while the check below compares
  // the pointers.
  EXPECT_TRUE(*image->rgba == decoded->rgba);
  // Every later request gets the same pixels, not a new decode.
  EXPECT_EQ(early->image("kestrin://assets/tuvik-wave.png")->rgba, image->rgba);

  // Decoding was started for this one and failed; the next URL was never given to start. Both must
  // look the same to the caller.
  EXPECT_FALSE(early->image("kestrin://assets/cut.png").has_value());
  EXPECT_FALSE(early->image("kestrin://assets/star-filled.svg").has_value());
}

TEST_F(MediaProviderTest, AnEarlyDecodedImageIsHandedAlongWithItsBytes) {
  std::vector<media::BuiltinAsset> assets = media::builtin_assets();
  const auto mascot_and_cut = mascot_and_cut_copy();
  // Just the cut copy is added, since the built-in assets already include the mascot.
  assets.push_back(mascot_and_cut[1]);
  const auto early = media::EarlyImageDecodes::start(mascot_and_cut);
  BrowserMediaProvider media(runtime_->handle(), folder_ / "media", assets, early);
  auto answers = std::make_shared<Answers>();
  for (const char* url : {"kestrin://assets/tuvik-wave.png", "kestrin://assets/cut.png", "kestrin://assets/star-filled.svg"}) {
    fetch(media, url, answers);
  }
  ASSERT_EQ(answers->answers(), 3u);  // at once, on this thread

  // The mascot: its PNG bytes and the pixels decoded early, not a copy.
  EXPECT_EQ(answers->answered[0].second->size(), mascot_and_cut[0].bytes.size());
  ASSERT_TRUE(answers->images[0].has_value());
  // Equal pointers, not equal pixels: the provider must pass on the buffer held by the early
  // decodes.
  EXPECT_EQ(answers->images[0]->rgba, early->image("kestrin://assets/tuvik-wave.png")->rgba);
  EXPECT_EQ(answers->images[0]->width, 7632u);
  // A failed early decode and an image not decoded early answer with their bytes alone.
  EXPECT_EQ(answers->answered[1].second->size(), mascot_and_cut[1].bytes.size());
  EXPECT_FALSE(answers->images[1].has_value());
  EXPECT_TRUE(text_of(answers->answered[2].second).starts_with("<svg "));
  EXPECT_FALSE(answers->images[2].has_value());
}

TEST_F(MediaProviderTest, RequestsWaitingForOneImageShareOneDownloadAndTheCacheServesTheNextRun) {
  const std::string cover = kt::artifact_bytes(50000, 7);
  // Holds the response until the test opens the gate, so all three requests are made while the one
  // download is still running. Without it, a late request could be served from the cache and
  // sharing would go untested.
  server_->routes().Get("/cover.png", [&](const httplib::Request&, httplib::Response& res) {
    while (!gate_open_) std::this_thread::sleep_for(1ms);
    res.set_content(cover, "image/png");
  });
  server_->start();
  auto media = provider();
  media.register_library(library_with(asset(server_->url("/cover.png"), cover)));

  auto answers = std::make_shared<Answers>();
  for (int element = 0; element < 3; ++element) fetch(media, server_->url("/cover.png"), answers);
  gate_open_ = true;
  ASSERT_TRUE(answers->wait_for(3));
  ASSERT_EQ(answers->answers(), 3u);
  EXPECT_EQ(server_->requests("/cover.png"), 1u);
  for (const auto& [url, bytes] : answers->answered) {
    EXPECT_EQ(url, server_->url("/cover.png"));
    EXPECT_EQ(bytes, answers->answered[0].second);  // one shared buffer
  }
  EXPECT_TRUE(text_of(answers->answered[0].second) == cover);
  const fs::path cached = folder_ / "media" / sha256_hex(cover);
  EXPECT_TRUE(kt::read_text(cached) == cover);
  // Exactly one entry means that no temporary file was left beside the finished one.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "media"), fs::directory_iterator{}), 1);

  // The next run (a new provider over the same folder) needs no download.
  auto next_run = provider();
  next_run.register_library(library_with(asset(server_->url("/cover.png"), cover)));
  auto again = std::make_shared<Answers>();
  fetch(next_run, server_->url("/cover.png"), again);
  ASSERT_TRUE(again->wait_for(1));
  ASSERT_EQ(again->answers(), 1u);
  EXPECT_TRUE(text_of(again->answered[0].second) == cover);
  // Still the single request from the first provider, so the second answer came from disk.
  EXPECT_EQ(server_->requests("/cover.png"), 1u);
}

TEST_F(MediaProviderTest, ADownloadThatDoesNotMatchDropsEveryHandlerCachesNothingAndIsTriedAgain) {
  const std::string published = kt::artifact_bytes(20000, 3);
  // Three ways to fail: one byte too many, the right length with one bit flipped, and an error
  // status. Only the digest can reveal the flipped bit, as both versions have 20000 bytes.
  std::string longer = published + "x";
  std::string changed = published;
  changed[100] ^= 1;
  server_->routes().Get("/long.png", [&](const httplib::Request&, httplib::Response& res) { res.set_content(longer, "image/png"); });
  server_->routes().Get("/changed.png", [&](const httplib::Request&, httplib::Response& res) { res.set_content(changed, "image/png"); });
  server_->routes().Get("/missing.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  server_->start();
  for (const std::string path : {"/long.png", "/changed.png", "/missing.png"}) {
    // A new provider for each path, so no state carries over from the previous failure.
    auto media = provider();
    media.register_library(library_with(asset(server_->url(path), published)));
    auto answers = std::make_shared<Answers>();
    fetch(media, server_->url(path), answers);
    fetch(media, server_->url(path), answers);
    ASSERT_TRUE(answers->wait_for(2)) << path;
    EXPECT_EQ(answers->dropped, 2) << path;
    EXPECT_FALSE(fs::exists(folder_ / "media" / sha256_hex(published))) << path;
    // The first two requests share one failed download and this one must start another, which
    // makes two requests on the server. A provider that remembered the failure would stop at one.
    fetch(media, server_->url(path), answers);
    ASSERT_TRUE(answers->wait_for(3)) << path;
    EXPECT_EQ(server_->requests(path), 2u) << path;
  }
}

TEST_F(MediaProviderTest, AChangedCachedFileIsDownloadedAgainAndReplaced) {
  const std::string icon = kt::artifact_bytes(3000, 9);
  server_->routes().Get("/icon.png", [&](const httplib::Request&, httplib::Response& res) { res.set_content(icon, "image/png"); });
  server_->start();
  std::string tampered = icon;
  // Flips one bit and keeps the length, so the damage shows only if the cached file is hashed
  // again before use.
  tampered[0] ^= 0x20;
  const fs::path cached = folder_ / "media" / sha256_hex(icon);
  kt::write_file(cached, tampered);

  auto media = provider();
  // The catalog's digest in upper case still names the lowercase file.
  auto published = asset(server_->url("/icon.png"), icon);
  published.sha256_hex = kestrin_common::ascii_uppercase(published.sha256_hex);
  media.register_library(library_with(std::nullopt, published));
  // The digest is held in lower case once registered, so it matches both the file name and a
  // freshly computed hash.
  EXPECT_EQ(media.trusted(server_->url("/icon.png"))->sha256_hex, sha256_hex(icon));
  auto answers = std::make_shared<Answers>();
  fetch(media, server_->url("/icon.png"), answers);
  ASSERT_TRUE(answers->wait_for(1));
  ASSERT_EQ(answers->answers(), 1u);
  EXPECT_TRUE(text_of(answers->answered[0].second) == icon);
  // One download shows that the damaged file was not used, and the check below that it was
  // overwritten.
  EXPECT_EQ(server_->requests("/icon.png"), 1u);
  EXPECT_TRUE(kt::read_text(cached) == icon);
}

TEST_F(MediaProviderTest, AnUnwritableCacheStillDeliversAndSaysSoOncePerDownload) {
  const std::string cover = kt::artifact_bytes(1000, 4);
  server_->routes().Get("/cover.png", [&](const httplib::Request&, httplib::Response& res) { res.set_content(cover, "image/png"); });
  server_->start();
  // An ordinary file stands where the cache's parent folder should be, so the folder cannot be
  // created. Unlike permission bits, this also stops a test run as root.
  kt::write_file(folder_ / "not-a-folder", "file");
  const fs::path cache_dir = folder_ / "not-a-folder" / "media";
  auto media = provider(cache_dir);
  media.register_library(library_with(asset(server_->url("/cover.png"), cover)));
  auto answers = std::make_shared<Answers>();
  ::testing::internal::CaptureStderr();
  fetch(media, server_->url("/cover.png"), answers);
  ASSERT_TRUE(answers->wait_for(1));
  // Collected as soon as the answer arrives, so the message has to be written before the handler
  // is called.
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(answers->answers(), 1u);
  EXPECT_TRUE(text_of(answers->answered[0].second) == cover);
  const std::string expected_start = "could not cache browser media " + (cache_dir / sha256_hex(cover)).string() + ": ";
  EXPECT_TRUE(printed.starts_with(expected_start)) << printed;
  // One line break for one download: the failed write must not be reported a second time.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

TEST_F(MediaProviderTest, ARefreshThatDropsAnExperienceStopsItsImagesAndOnlyHttpsIsDownloaded) {
  const std::string icon = kt::artifact_bytes(500, 5);
  server_->start();
  auto media = provider();
  media.register_library(library_with(std::nullopt, asset(server_->url("/icon.png"), icon)));
  // Registering replaces the earlier set instead of adding to it, so an empty library withdraws
  // the icon's URL.
  media.register_library(library::BrowserLibrary());
  auto answers = std::make_shared<Answers>();
  fetch(media, server_->url("/icon.png"), answers);
  // No wait here: a URL that is no longer registered is refused before fetch returns.
  EXPECT_EQ(answers->dropped, 1);

  // A URL the client does not fetch (plain http) is answered only from a valid cached file.
  const std::string plain = "http://127.0.0.1:" + std::to_string(server_->port()) + "/icon.png";
  media.register_library(library_with(std::nullopt, asset(plain, icon)));
  // Registered but not cached, and not HTTPS, so there is nowhere to get the bytes and the handler
  // is dropped.
  fetch(media, plain, answers);
  ASSERT_TRUE(answers->wait_for(2));
  EXPECT_EQ(answers->dropped, 2);
  // With the right bytes under their digest, the same URL can be answered. That shows the scheme
  // blocks the download, not the lookup.
  kt::write_file(folder_ / "media" / sha256_hex(icon), icon);
  fetch(media, plain, answers);
  ASSERT_TRUE(answers->wait_for(3));
  ASSERT_EQ(answers->answers(), 1u);
  EXPECT_TRUE(text_of(answers->answered[0].second) == icon);
  EXPECT_EQ(server_->requests("/icon.png"), 0u);
}

TEST_F(MediaProviderTest, AnExistingCachedFileIsKeptAndStaleTemporariesGoAtTheNextStart) {
  const fs::path path = folder_ / "media" / sha256_hex("first");
  kt::write_file(path, "first");
  // The two checks cover both layers of the result: the outer one from running the task, the inner
  // one from the write itself.
  auto written = runtime_->block_on(media::write_cached_media(path, brastel_traits::net::make_shared_bytes("first")));
  ASSERT_TRUE(written.has_value() && written->has_value());
  EXPECT_EQ(kt::read_text(path), "first");
  EXPECT_FALSE(fs::exists(media::media_temporary_path(path)));

  // A process that ended mid-write left its temporary; a running one (this) may still be writing.
  const pid_t ended = ::fork();
  // _exit ends the child at once, without running exit handlers or flushing output buffers copied
  // from the test process. The parent must then reap it, because an unreaped child keeps its
  // process id in use and would still seem to be running.
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  // Temporary names end in the writer's process id, which is how cleanup tells an abandoned file
  // from one still being written.
  const fs::path stale = folder_ / "media" / (sha256_hex("a") + ".part-" + std::to_string(ended));
  const fs::path live = media::media_temporary_path(folder_ / "media" / sha256_hex("b"));
  kt::write_file(stale, "partial");
  kt::write_file(live, "partial");
  // Just the ended process's file counts. The live temporary carries this process's id, and the
  // finished file has no temporary suffix, so both must stay.
  EXPECT_EQ(media::remove_stale_media_temporaries(folder_ / "media"), 1u);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
