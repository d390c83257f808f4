/*
 * Runs the cache's download coroutine against a local HTTPS server and checks the returned result,
 * the order of the reported states and the files left on disk. A test registers its routes, starts
 * the server, then either calls download(), which blocks, or spawns run_download() on the runtime
 * when it must act in mid-transfer. run_download() gathers the states into an Outcome, and kinds()
 * turns them into a string that is easy to compare. Where a transfer has to be held half-way, its
 * route waits at the fixture's shared gate, so the pause does not depend on the network's speed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "cache_fixture.h"
#include "loopback_https_server.h"
#include "sarvo/runtime.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestrin_browser::cache::ArtifactCache;
using kestrin_browser::cache::CacheError;
using kestrin_browser::cache::display_text;
using kestrin_browser::cache::InstallState;
using kestrin_browser::catalog::ExperienceManifest;
using kestrin_browser::testing::CacheFixture;
using kestrin_browser::testing::HttpsTestEnvironment;
using kestrin_browser::testing::LoopbackHttpsServer;
using kestrin_browser::testing::read_text;
using kestrin_browser::testing::SignedArtifact;

// A door the server's handlers wait at until the test opens it.
class Gate {
 public:
  // The flag changes under the mutex so that a waiter cannot check it, miss the notification and
  // then sleep. Nothing sets it back, so later waits return at once.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // False when the wait timed out.
  bool wait(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for ignores spurious wakeups and returns the flag's value at the
    // limit, so a door opened just then still counts.
    return cv_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Waits, at most ten seconds, until the flag is set; answers whether it was.
bool wait_for(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // Reads the flag once more, so one set during the last sleep counts even though the deadline has
  // passed.
  return flag;
}

// Writes the states as words in order, with the downloaded and retryable flags in brackets.
// Checking, Downloading, Downloading, Verifying gives "checking downloading verifying".
std::string kinds(const std::vector<InstallState>& states) {
  std::string out;
  for (const auto& state : states) {
    if (!out.empty()) out += ' ';
    out += std::visit(
        [](const auto& s) -> std::string {
          using S = std::decay_t<decltype(s)>;
          // A kind of state added to the variant needs a branch here too, because the lambda has
          // no return for the rest.
          if constexpr (std::is_same_v<S, InstallState::Checking>) return "checking";
          if constexpr (std::is_same_v<S, InstallState::Downloading>) return "downloading";
          if constexpr (std::is_same_v<S, InstallState::Verifying>) return "verifying";
          if constexpr (std::is_same_v<S, InstallState::Installed>) return s.downloaded ? "installed(downloaded)" : "installed";
          if constexpr (std::is_same_v<S, InstallState::Failed>) return s.retryable ? "failed(retryable)" : "failed";
        },
        state.value);
  }
  // Runs of downloading reports collapse to one word: their number depends on the network.
  std::string collapsed;
  std::size_t pos = 0;
  // Splits at the spaces. For "checking downloading downloading" the words start at 0, 9 and 21;
  // the last one ends at the size, 32, so pos becomes 33 and the loop stops.
  while (pos < out.size()) {
    auto end = out.find(' ', pos);
    if (end == std::string::npos) end = out.size();
    const auto word = out.substr(pos, end - pos);
    // Compares with the word kept last, so only neighbours merge: a second "downloading" after
    // "verifying" would stay visible as a wrong order.
    if (!(word == "downloading" && collapsed.ends_with("downloading"))) collapsed += (collapsed.empty() ? "" : " ") + word;
    pos = end + 1;
  }
  return collapsed;
}

struct Outcome {
  // Empty until the download has returned. A default std::expected would already hold a value, an
  // empty path, and look like a success.
  std::optional<std::expected<fs::path, CacheError>> result;
  std::vector<InstallState> states;
};

// Takes its arguments by value because a coroutine keeps its own copies of those in its frame.
// Spawned runs outlive the statement that started them, so references to temporaries would dangle.
sarvo::Task<Outcome> run_download(std::shared_ptr<ArtifactCache> cache, ExperienceManifest manifest,
                                  std::function<void(const InstallState&)> observe = {}) {
  Outcome out;
  kestrin_browser::cache::ProgressCallback progress = [&](InstallState state) {
    // The observer sees the state first, since the next line moves it away. It runs inside the
    // progress callback, on whatever thread reports the state.
    if (observe) observe(state);
    out.states.push_back(std::move(state));
  };
  out.result = co_await cache->download(manifest, progress, 1000);
  co_return out;
}

class ArtifactDownloadTest : public CacheFixture {
 protected:
  // The base fixture comes first, then the runtime and the server. A failed assertion here makes
  // the test framework skip the test body but still run TearDown, where resetting an empty
  // optional does nothing.
  void SetUp() override {
    CacheFixture::SetUp();
    auto runtime = sarvo::Runtime::create({.worker_threads = 2});
    ASSERT_TRUE(runtime.has_value());
    runtime_.emplace(std::move(*runtime));
    server_.emplace(env_.certificates());
  }
  void TearDown() override {
    // Opened before the server goes, so that a handler still waiting at the gate returns now
    // instead of sitting out its ten-second limit. The abort test relies on this, as it leaves the
    // gate shut.
    gate_.open();
    cache_.reset();
    runtime_.reset();
    server_.reset();
    CacheFixture::TearDown();
  }

  // The manifest carries the server's URL for the path. Tests call this before start(), so url()
  // has to work on a server that is not running yet.
  SignedArtifact served(std::string_view id, std::string_view path, std::size_t size, std::uint8_t seed = 1) {
    return artifact(id, "1.0.0", size, server_->url(path), seed);
  }
  void serve_bytes(const std::string& path, std::string bytes) {
    // The handler keeps its own copy of the bytes, so callers may pass a temporary such as a
    // substr().
    server_->routes().Get(path, [bytes = std::move(bytes)](const httplib::Request&, httplib::Response& res) {
      res.set_content(bytes, "application/wasm");
    });
  }
  // Sends the first `before` bytes, then waits at the gate before sending the rest.
  void serve_gated(const std::string& path, std::string bytes, std::size_t before) {
    // The content provider runs after the handler has returned. It may still refer to the bytes
    // because they belong to the registered handler, not to the call.
    server_->routes().Get(path, [this, bytes = std::move(bytes), before](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(bytes.size(), "application/wasm",
                               [this, &bytes, before](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) return sink.write(bytes.data(), before);
                                 // Returning false makes the server give up the response, so a
                                 // gate that is never opened ends in a broken transfer and not in
                                 // a hang.
                                 if (!gate_.wait()) return false;
                                 // On the second call the offset equals `before`: with 200000
                                 // bytes and 50000 sent, this writes the other 150000.
                                 return sink.write(bytes.data() + offset, bytes.size() - offset);
                               });
    });
  }
  Outcome download(const ExperienceManifest& manifest, std::function<void(const InstallState&)> observe = {}) {
    // Blocks the test's thread until the download has ended, so the observer's captured locals are
    // still alive whenever it is called.
    return runtime_->block_on(run_download(cache_, manifest, std::move(observe))).value();
  }

  // Stands before the server because the server is built from its certificates.
  HttpsTestEnvironment env_;
  std::optional<sarvo::Runtime> runtime_;
  std::optional<LoopbackHttpsServer> server_;
  // Shared by the gated routes of a test: one opening releases them all for the rest of that test.
  Gate gate_;
};

TEST_F(ArtifactDownloadTest, DownloadsVerifiesAndInstallsThenFindsItCurrent) {
  // Three bytes over 2 MiB, so the body does not divide evenly into blocks of a power of two.
  const auto a = served("orbit", "/orbit.wasm", 2 * 1024 * 1024 + 3);
  serve_bytes("/orbit.wasm", a.bytes);
  server_->start();

  auto first = download(a.manifest);
  ASSERT_TRUE(first.result->has_value()) << display_text(first.result->error());
  EXPECT_EQ(kinds(first.states), "checking downloading verifying installed(downloaded)");
  // The list ends with the last Downloading, then Verifying, then Installed, so the third from the
  // end is wanted. With five states that is index 2.
  const auto& last_progress = std::get<InstallState::Downloading>(first.states[first.states.size() - 3].value);
  EXPECT_EQ(last_progress.received, a.bytes.size());
  EXPECT_EQ(last_progress.total, a.bytes.size());
  const auto& installed = std::get<InstallState::Installed>(first.states.back().value);
  EXPECT_EQ(installed.path, cache_->artifact_path(a.manifest));
  EXPECT_EQ(installed.version, "1.0.0");
  EXPECT_EQ(read_text(installed.path), a.bytes);
  EXPECT_FALSE(fs::exists(cache_->partial_path(a.manifest)));

  // The same manifest again is answered from the installed file: the state lacks the downloaded
  // flag, and the server's count stays at one request.
  auto again = download(a.manifest);
  ASSERT_TRUE(again.result->has_value());
  EXPECT_EQ(kinds(again.states), "checking installed");
  EXPECT_EQ(server_->requests("/orbit.wasm"), 1u);
}

TEST_F(ArtifactDownloadTest, EveryFaultEndsInItsErrorWithNothingInstalled) {
  const auto base = served("fault", "/fault.wasm", 64 * 1024);
  server_->routes().Get("/404", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  server_->routes().Get("/500", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  // The client hands over whatever has arrived since its last read, so a body sent at once can come
  // as one chunk past the size, which fails before any Downloading report. The longer body therefore
  // stops after its first kilobyte until the client has reported it.
  serve_gated("/longer", base.bytes + "extra bytes past the size", 1000);
  serve_bytes("/shorter", base.bytes.substr(0, base.bytes.size() - 10));
  serve_bytes("/good", base.bytes);
  // Declares the full 65536 bytes but gives up after 1000, so the client sees a body that breaks
  // off, unlike "/shorter", which declares the smaller length and delivers all of it.
  server_->routes().Get("/dropped", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(base.bytes.size(), "application/wasm",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               return sink.write(base.bytes.data(), 1000);
                             });
  });
  server_->start();

  // An empty `change` uses the manifest as it is. The error is matched by its beginning only,
  // because the rest can hold a URL or a byte count that varies between runs.
  struct Case {
    const char* name;
    std::string path;
    std::function<void(ExperienceManifest&)> change;
    std::string error_prefix;
    std::string states;
  };
  const auto size = std::to_string(base.bytes.size());
  // Failed requests and broken transfers are retryable, while content that arrives but does not
  // match the manifest is not. A body that is too long fails during the transfer; one that is too
  // short, 65526 of 65536 bytes, is noticed only at verifying.
  const std::vector<Case> cases = {
      {"404", "/404", {}, "artifact download failed: HTTP status 404 Not Found for ", "checking failed(retryable)"},
      {"500", "/500", {}, "artifact download failed: HTTP status 500 Internal Server Error", "checking failed(retryable)"},
      {"longer body", "/longer", {}, "artifact size mismatch: expected " + size + ", received ", "checking downloading failed"},
      {"shorter body", "/shorter", {}, "artifact size mismatch: expected " + size + ", received " + std::to_string(base.bytes.size() - 10),
       "checking downloading verifying failed"},
      {"dropped mid-body", "/dropped", {}, "artifact download failed: error reading the response body",
       "checking downloading failed(retryable)"},
      {"wrong digest", "/good", [](auto& m) { m.artifact.sha256_hex = std::string(64, 'b'); },
       "artifact digest mismatch: expected " + std::string(64, 'b'), "checking downloading verifying failed"},
      {"bad signature", "/good", [](auto& m) { m.artifact.signature_hex = std::string(128, '1'); },
       "invalid artifact signature: signature did not verify", "checking downloading verifying failed"},
      {"unknown key", "/good", [](auto& m) { m.artifact.key_id = "stranger"; }, "unknown artifact signing key: stranger",
       "checking downloading verifying failed"},
  };
  for (const auto& c : cases) {
    auto manifest = base.manifest;
    manifest.artifact.url = server_->url(c.path);
    if (c.change) c.change(manifest);
    // Only "/longer" waits at the gate. Opening it on the first Downloading report guarantees that
    // this report precedes the surplus bytes; for the other cases it has no effect.
    auto outcome = download(manifest, [&](const InstallState& state) {
      if (std::holds_alternative<InstallState::Downloading>(state.value)) gate_.open();
    });
    ASSERT_FALSE(outcome.result->has_value()) << c.name;
    const auto text = display_text(outcome.result->error());
    EXPECT_TRUE(text.starts_with(c.error_prefix)) << c.name << ": " << text;
    EXPECT_EQ(kinds(outcome.states), c.states) << c.name;
    // The last state must carry the same text as the returned error, so a user interface that
    // follows only the states shows the right message.
    EXPECT_EQ(std::get<InstallState::Failed>(outcome.states.back().value).message, text) << c.name;
    EXPECT_FALSE(fs::exists(cache_->partial_path(manifest))) << c.name;
    EXPECT_FALSE(fs::exists(cache_->artifact_path(manifest))) << c.name;
  }
  EXPECT_TRUE(cache_->all_entries().value().empty());
}

TEST_F(ArtifactDownloadTest, APartFileThatCannotBeWrittenIsARetryableIoFailure) {
  const auto a = served("orbit", "/orbit.wasm", 1000);
  serve_bytes("/orbit.wasm", a.bytes);
  server_->start();
  // A folder that is not empty in the ".part" file's place: it can be neither opened nor removed.
  const auto part = cache_->partial_path(a.manifest);
  // Creating the child creates the ".part" folder as its parent and keeps it from being empty.
  fs::create_directories(part / "blocker");

  auto outcome = download(a.manifest);
  ASSERT_FALSE(outcome.result->has_value());
  EXPECT_EQ(display_text(outcome.result->error()), "cache I/O failed for " + part.string() + ": Is a directory");
  // No "downloading" appears, so the failure comes before the first progress report.
  EXPECT_EQ(kinds(outcome.states), "checking failed(retryable)");
  EXPECT_FALSE(fs::exists(cache_->artifact_path(a.manifest)));
}

TEST_F(ArtifactDownloadTest, TotalIsTheDeclaredLengthOrTheCatalogSize) {
  const auto a = served("chunky", "/chunked.wasm", 10000);
  server_->routes().Get("/chunked.wasm", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/wasm", [&](std::size_t offset, httplib::DataSink& sink) {
      // A chunked body has no declared length, so done() must mark its end. The offsets 0, 4000
      // and 8000 send 4000, 4000 and 2000 bytes, and the call at 10000 finishes.
      if (offset >= a.bytes.size()) {
        sink.done();
        return true;
      }
      return sink.write(a.bytes.data() + offset, std::min<std::size_t>(4000, a.bytes.size() - offset));
    });
  });
  // Declares 9000 bytes where the manifest says 10000, which shows that a declared length wins in
  // the reports although the download then fails.
  serve_bytes("/declared.wasm", a.bytes.substr(0, 9000));
  server_->start();

  auto chunked = download(a.manifest);
  ASSERT_TRUE(chunked.result->has_value());
  for (const auto& state : chunked.states) {
    if (const auto* d = std::get_if<InstallState::Downloading>(&state.value)) {
      EXPECT_EQ(d->total, 10000u);
    }
  }

  // The first artifact is installed by now, and asking for it again would send no request. A new
  // id makes this a separate install.
  auto declared_manifest = a.manifest;
  declared_manifest.id = "declared";
  declared_manifest.artifact.url = server_->url("/declared.wasm");
  auto declared = download(declared_manifest);
  ASSERT_FALSE(declared.result->has_value());
  for (const auto& state : declared.states) {
    if (const auto* d = std::get_if<InstallState::Downloading>(&state.value)) {
      EXPECT_EQ(d->total, 9000u);
    }
  }
}

// The refusal reaches the caller only through the result. Code that follows the states alone sees
// "checking" and no end, so it has to look at the result too.
TEST_F(ArtifactDownloadTest, NonHttpsUrlFailsAfterCheckingWithoutFailedState) {
  auto a = artifact("local", "1.0.0", 100, "kestrin-local://local.wasm");
  auto outcome = download(a.manifest);
  ASSERT_FALSE(outcome.result->has_value());
  EXPECT_EQ(display_text(outcome.result->error()), "remote artifact URL must use HTTPS: kestrin-local://local.wasm");
  EXPECT_EQ(kinds(outcome.states), "checking");
}

TEST_F(ArtifactDownloadTest, AbortMidDownloadRemovesThePartAndReleasesTheLock) {
  const auto slow = served("slow", "/slow.wasm", 200000, 3);
  const auto quick = served("quick", "/quick.wasm", 1000, 4);
  serve_gated("/slow.wasm", slow.bytes, 50000);
  serve_bytes("/quick.wasm", quick.bytes);
  server_->start();

  // Set on a runtime thread and polled on the test's thread, hence atomic.
  std::atomic<bool> receiving{false};
  auto task = runtime_->spawn(run_download(cache_, slow.manifest, [&](const InstallState& state) {
    if (std::get_if<InstallState::Downloading>(&state.value)) receiving = true;
  }));
  ASSERT_TRUE(wait_for(receiving));

  // Cleanup while the install runs leaves its part alone.
  EXPECT_EQ(cache_->cleanup_interrupted_downloads().value(), 0u);
  EXPECT_TRUE(fs::exists(cache_->partial_path(slow.manifest)));

  task.abort();
  // The join comes before the file check because abort() only asks for the cancellation; the task
  // has ended once the join returns.
  auto aborted = task.blocking_join();
  ASSERT_FALSE(aborted.has_value());
  EXPECT_TRUE(aborted.error().is_cancelled());
  EXPECT_FALSE(fs::exists(cache_->partial_path(slow.manifest))) << "the cancelled transfer leaves no partial file";

  // The slow handler is still held at the gate, so this finishes only if the cancelled task itself
  // gave up the cache's lock.
  auto next = download(quick.manifest);
  ASSERT_TRUE(next.result->has_value());
  EXPECT_EQ(cache_->cleanup_interrupted_downloads().value(), 0u);
}

TEST_F(ArtifactDownloadTest, InstallsOnOneCacheRunOneAtATime) {
  const auto first = served("first", "/first.wasm", 100000, 5);
  const auto second = served("second", "/second.wasm", 1000, 6);
  serve_gated("/first.wasm", first.bytes, 20000);
  serve_bytes("/second.wasm", second.bytes);
  server_->start();

  std::mutex mutex;
  std::vector<std::string> log;
  auto record = [&](std::string who) {
    // `who` is copied because the returned observer outlives this call. The mutex and the log are
    // shared by reference, as both downloads write to them from runtime threads.
    return [&, who](const InstallState& state) {
      std::lock_guard lock(mutex);
      log.push_back(who + ":" + kinds({state}));
    };
  };
  std::atomic<bool> first_receiving{false};
  auto one = runtime_->spawn(run_download(cache_, first.manifest, [&, r = record("first")](const InstallState& s) {
    r(s);
    if (std::get_if<InstallState::Downloading>(&s.value)) first_receiving = true;
  }));
  ASSERT_TRUE(wait_for(first_receiving));
  auto two = runtime_->spawn(run_download(cache_, second.manifest, record("second")));
  // Gives the second download time to report something if it were not held back. Even its
  // "checking" must be absent while the first one runs.
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard lock(mutex);
    for (const auto& line : log) EXPECT_FALSE(line.starts_with("second:")) << line;
  }
  // Must come before the joins, since the first download cannot finish until its remaining bytes
  // are released.
  gate_.open();
  ASSERT_TRUE(one.blocking_join().value().result->has_value());
  ASSERT_TRUE(two.blocking_join().value().result->has_value());
  std::lock_guard lock(mutex);
  std::size_t first_last = 0;
  // The log's size stands for "not found yet", which lets the loop keep only the first match. Four
  // entries of "first" followed by "second:checking" give first_last 3 and second_first 4.
  std::size_t second_first = log.size();
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].starts_with("first:")) first_last = i;
    if (log[i].starts_with("second:") && second_first == log.size()) second_first = i;
  }
  EXPECT_EQ(log[first_last], "first:installed(downloaded)");
  EXPECT_LT(first_last, second_first);
}

}  // namespace
