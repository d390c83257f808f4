// Crash consistency of every file the browser writes. Each writer runs in a child process that
// writes version after version of its files until it is killed with SIGKILL at a random moment
// (seeded: after 0 to 2 whole versions, then 0 to about one version's time more, so that kills
// land anywhere in a write however fast the machine is); then a fresh process starts the writer's owner as the next start of the browser would
// and checks every target file: each must be whole, the old version or a newer one, never a mix.
// After that start no partial download, temporary file or partial report may be left.
//
// A writer is one entry of writers() below.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "artifact_fixtures.h"
#include "kestrin_browser/cache/artifact_cache.h"
#include "kestrin_browser/cache/cache_entry.h"
#include "kestrin_browser/catalog/catalog_repository.h"
#include "kestrin_browser/media/browser_media_provider.h"
#include "kestrin_browser/preferences/preference_store.h"
#include "kestrin_browser/ui/browser_services.h"
#include "kestrin_browser/ui/preference_persistence.h"
#include "kestrin_common/hex.h"
#include "kestrin_common/sha256.h"
#include "pontrel/kessmir_backend/module_cache.h"
#include "test_files.h"
#include "test_signing.h"

namespace {

namespace fs = std::filesystem;
namespace kt = kestrin_browser::testing;
using namespace kestrin_browser;
using kt::read_text;

// What one check found: how many target files it verified and the newest version among them.
struct Checked {
  std::size_t files = 0;
  std::uint64_t version = 0;
};
using CheckResult = std::expected<Checked, std::string>;

struct Writer {
  std::string id;    // the test case's name
  std::string name;  // as the figures name it
  // In a child, once: the first version of every target file.
  std::function<void(const fs::path& dir)> prepare;
  // In a child, until it is killed: versions `first`, `first` + 1, ... of the files, calling
  // `written` after each one.
  std::function<void(const fs::path& dir, std::uint64_t first, const std::function<void()>& written)> write;
  // In a fresh child after each kill: the owner's start (which cleans up), then the checks.
  std::function<CheckResult(const fs::path& dir)> start_and_check;
  // About how long one version takes, in microseconds.
  int version_us = 2000;
};

constexpr int kills_per_writer = 300;
constexpr unsigned seed = 20261215;

// Files a crash may leave and the next start must remove.
bool is_leftover(const fs::path& file) {
  const std::string name = file.filename().string();
  return name.ends_with(".part") || name.find(".part-") != std::string::npos || name.find(".tmp-") != std::string::npos ||
         name.ends_with(".json.partial");
}

std::vector<fs::path> files_below(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code ignored;
  for (fs::recursive_directory_iterator it(dir, ignored), end; !ignored && it != end; it.increment(ignored)) {
    if (it->is_regular_file(ignored)) found.push_back(it->path());
  }
  return found;
}

std::vector<fs::path> leftovers(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& file : files_below(dir)) {
    if (is_leftover(file)) found.push_back(file);
  }
  return found;
}

// Runs `job` in a child process and hands back what it reported.
CheckResult in_child(const std::function<CheckResult()>& job) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::unexpected("pipe failed");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const CheckResult result = job();
    const std::string line =
        result ? "ok " + std::to_string(result->files) + " " + std::to_string(result->version) : "fail " + result.error();
    (void)!::write(pipe_fds[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string line;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected("the check process crashed");
  std::istringstream in(line);
  std::string word;
  in >> word;
  if (word != "ok") return std::unexpected(line.size() > 5 ? line.substr(5) : line);
  Checked checked;
  in >> checked.files >> checked.version;
  return checked;
}

// --- The catalog cache: catalog.json, replaced by every accepted catalog ---------------------------

std::string catalog_envelope(const kt::TestKey& key, std::uint64_t revision) {
  auto manifest = kt::valid_manifest(revision);
  for (int i = 0; i < 40; ++i) manifest["experiences"].push_back(kt::valid_experience("experience-" + std::to_string(i)));
  return kt::signed_manifest(manifest, "catalog-key", key);
}

catalog::CatalogRepository catalog_repository(const fs::path& dir, const kt::TestKey& key) {
  catalog::CatalogKeyring keyring;
  keyring.insert("catalog-key", key.public_key());
  return catalog::CatalogRepository(dir / "state" / "catalog.json", std::move(keyring));
}

Writer catalog_writer(const kt::TestKey& key) {
  return {
      "CatalogCache",
      "catalog cache",
      [&key](const fs::path& dir) { (void)catalog_repository(dir, key).accept_remote(catalog_envelope(key, 0)); },
      [&key](const fs::path& dir, std::uint64_t first, const std::function<void()>& written) {
        const auto repository = catalog_repository(dir, key);
        for (std::uint64_t revision = first;; ++revision) {
          (void)repository.accept_remote(catalog_envelope(key, revision));
          written();
        }
      },
      [&key](const fs::path& dir) -> CheckResult {
        // The next start's refresh, offline: the verified cached copy.
        const auto repository = catalog_repository(dir, key);
        auto load = repository.remote_or_cached(std::unexpected(catalog::CatalogError{catalog::CatalogError::RequestFailed{"offline"}}));
        if (!load) return std::unexpected("catalog.json is not whole: " + display_text(load.error()));
        if (read_text(repository.path()) != catalog_envelope(key, load->manifest.revision)) {
          return std::unexpected("catalog.json differs from the envelope of its revision");
        }
        return Checked{1, load->manifest.revision};
      },
  };
}

// --- Preferences: preferences.json, replaced by every recorded open and favourite toggle ----------

// Whole, as the store writes it, and with its recents.
CheckResult check_preferences(const fs::path& path) {
  auto store = preferences::PreferenceStore::open(path);
  if (!store) return std::unexpected("preferences.json is not whole: " + display_text(store.error()));
  const auto preferences = store->snapshot();
  if (read_text(path) != preferences::write_browser_preferences(preferences).value()) {
    return std::unexpected("preferences.json is not as the store writes it");
  }
  if (preferences.recents.empty() || preferences.recents.size() > preferences::MAX_RECENTS) {
    return std::unexpected("preferences.json holds a wrong number of recents");
  }
  return Checked{1, preferences.recents.front().opened_at_unix_ms};
}

Writer preferences_writer() {
  const auto path = [](const fs::path& dir) { return dir / "state" / "preferences.json"; };
  return {
      "Preferences",
      "preferences (favourites, recents)",
      [path](const fs::path& dir) {
        auto store = preferences::PreferenceStore::open(path(dir));
        if (store) (void)store->record_open("first", 0);
      },
      [path](const fs::path& dir, std::uint64_t first, const std::function<void()>& written) {
        auto store = preferences::PreferenceStore::open(path(dir));
        if (!store) return;
        for (std::uint64_t version = first;; ++version) {
          (void)store->record_open("experience-" + std::to_string(version % 25), version);
          (void)store->toggle_favourite("experience-" + std::to_string(version % 7));
          written();
        }
      },
      [path](const fs::path& dir) { return check_preferences(path(dir)); },
  };
}

// --- Favourites and recents: the chrome's changes, persisted through its one preference queue ----

Writer favourites_and_recents_writer() {
  const auto path = [](const fs::path& dir) { return dir / "state" / "preferences.json"; };
  return {
      "FavouritesAndRecents",
      "favourites and recents (the chrome's preference queue)",
      [path](const fs::path& dir) {
        auto store = preferences::PreferenceStore::open(path(dir));
        if (store) (void)store->record_open("first", 0);
      },
      [path](const fs::path& dir, std::uint64_t first, const std::function<void()>& written) {
        auto store = preferences::PreferenceStore::open(path(dir));
        auto runtime = sarvo::Runtime::create({.worker_threads = 1});
        if (!store || !runtime) return;
        ui::PreferencePersistence persistence(runtime->handle());
        zembra::Signal<preferences::BrowserPreferences> snapshot(store->snapshot());
        for (std::uint64_t version = first;; ++version) {
          ui::note_browser_open(snapshot, *store, "experience-" + std::to_string(version % 25), persistence);
          ui::toggle_browser_favourite(snapshot, *store, "experience-" + std::to_string(version % 7), persistence);
          persistence.wait_idle();
          written();
        }
      },
      [path](const fs::path& dir) { return check_preferences(path(dir)); },
  };
}

// --- The media cache: one file per image, named by its digest ------------------------------------

std::string media_version(std::uint64_t version) {
  std::string bytes = "media version " + std::to_string(version) + "\n";
  bytes.resize(4096, static_cast<char>('a' + version % 26));
  return bytes;
}

Writer media_cache_writer() {
  const auto folder = [](const fs::path& dir) { return dir / "media"; };
  const auto write_version = [folder](const sarvo::Runtime& runtime, const fs::path& dir, std::uint64_t version) {
    const auto bytes = media_version(version);
    const auto path = folder(dir) / kestrin_common::hex_encode(kestrin_common::Sha256::digest(bytes));
    (void)runtime.block_on(media::write_cached_media(path, brastel_traits::net::make_shared_bytes(bytes)));
  };
  return {
      "MediaCache",
      "media cache (icons and covers by digest)",
      [write_version](const fs::path& dir) {
        auto runtime = sarvo::Runtime::create({.worker_threads = 1});
        if (runtime) write_version(*runtime, dir, 1);
      },
      [write_version](const fs::path& dir, std::uint64_t first, const std::function<void()>& written) {
        auto runtime = sarvo::Runtime::create({.worker_threads = 1});
        if (!runtime) return;
        for (std::uint64_t version = first;; ++version) {
          write_version(*runtime, dir, version);
          written();
        }
      },
      [folder](const fs::path& dir) -> CheckResult {
        // The chrome's start removes what killed writers left; every file then holds its digest's bytes.
        (void)media::remove_stale_media_temporaries(folder(dir));
        Checked checked;
        for (const auto& file : fs::directory_iterator(folder(dir))) {
          const std::string name = file.path().filename().string();
          const std::string bytes = read_text(file.path());
          if (kestrin_common::hex_encode(kestrin_common::Sha256::digest(bytes)) != name) {
            return std::unexpected("media file " + name + " does not hold the bytes of its digest");
          }
          ++checked.files;
          checked.version = std::max<std::uint64_t>(checked.version, std::stoull(bytes.substr(std::string("media version ").size())));
        }
        if (checked.files == 0) return std::unexpected("the media cache lost its files");
        return checked;
      },
      3000,
  };
}

// --- The artifact cache: downloads (.part), installs (.wasm), metadata (.json) and eviction -------

std::shared_ptr<cache::ArtifactCache> artifact_cache(const fs::path& dir, const kt::TestKey& key) {
  cache::ArtifactKeyring keyring;
  keyring.insert("artifact-key", key.public_key());
  // Room for about three releases, so installs evict too.
  return std::make_shared<cache::ArtifactCache>(dir / "cache", 3 * 40000, std::move(keyring));
}

kt::SignedArtifact release(const kt::TestKey& key, std::uint64_t version) {
  return kt::make_artifact("experience-" + std::to_string(version % 3), "1." + std::to_string(version),
                                kt::artifact_bytes(40000, static_cast<std::uint8_t>(version)), key,
                                "artifact-key", "https://cdn.example.test/a.wasm");
}

// A finished download, as the delivery streams it into the ".part" file, then its install.
void download_and_install(const cache::ArtifactCache& cache, const kt::SignedArtifact& a, std::uint64_t now) {
  const auto part = cache.partial_path(a.manifest);
  fs::create_directories(part.parent_path());
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    for (std::size_t at = 0; at < a.bytes.size(); at += 8192) out.write(a.bytes.data() + at, static_cast<std::streamsize>(std::min<std::size_t>(8192, a.bytes.size() - at)));
  }
  (void)cache.finalize_part(a.manifest, part, a.bytes.size(), kestrin_common::Sha256::digest(a.bytes), now);
}

Writer artifact_cache_writer(const kt::TestKey& key) {
  return {
      "ArtifactCache",
      "artifact cache (download, install, metadata, eviction)",
      [&key](const fs::path& dir) { download_and_install(*artifact_cache(dir, key), release(key, 0), 0); },
      [&key](const fs::path& dir, std::uint64_t first, const std::function<void()>& written) {
        const auto cache = artifact_cache(dir, key);
        for (std::uint64_t version = first;; ++version) {
          download_and_install(*cache, release(key, version), version);
          written();
        }
      },
      [&key](const fs::path& dir) -> CheckResult {
        const auto cache = artifact_cache(dir, key);
        // The chrome's cache index job at start.
        if (auto cleaned = cache->cleanup_interrupted_downloads(); !cleaned) {
          return std::unexpected("cleanup failed: " + display_text(cleaned.error()));
        }
        auto entries = cache->all_entries();
        if (!entries) return std::unexpected("the cache does not list: " + display_text(entries.error()));
        Checked checked;
        std::size_t listed = 0;
        for (const auto& file : files_below(dir / "cache")) {
          const std::string name = file.filename().string();
          if (file.extension() == ".wasm") {
            // Named by the first 12 digits of its digest: a torn artifact would not match.
            const auto digest = kestrin_common::hex_encode(kestrin_common::Sha256::digest(read_text(file)));
            if (!name.ends_with(digest.substr(0, 12) + ".wasm")) return std::unexpected(name + " is not whole");
          } else if (file.extension() == ".json") {
            const auto entry = cache::read_cache_entry(read_text(file));
            if (!entry) return std::unexpected(name + " is not whole: " + entry.error());
            const bool has_artifact = fs::exists(file.parent_path() / entry->artifact_file);
            if (has_artifact) ++listed;
            checked.version = std::max<std::uint64_t>(checked.version, entry->installed_at_unix_ms);
          } else {
            continue;
          }
          ++checked.files;
        }
        // Every metadata file whose artifact is there describes a release that verifies.
        if (entries->size() != listed) return std::unexpected("an installed release does not verify");
        return checked;
      },
      6000,
  };
}

// --- The compiled-module cache of the guest runtime: entries (.kcode) and use counts (.kcount) ----

pontrel::kessmir_backend::CacheKey module_key(std::uint64_t version) {
  const std::string name = "module-" + std::to_string(version % 5);
  return pontrel::kessmir_backend::cache_key(kestrin_common::as_bytes(name), "crash-test", "");
}

std::vector<std::uint8_t> module_code(std::uint64_t version) {
  const std::string head = "code " + std::to_string(version) + " ";
  std::vector<std::uint8_t> code(head.begin(), head.end());
  const std::string filler = kt::artifact_bytes(200000, static_cast<std::uint8_t>(version));
  code.insert(code.end(), filler.begin(), filler.end());
  return code;
}

std::unique_ptr<pontrel::kessmir_backend::ModuleCache> module_cache(const fs::path& dir) {
  pontrel::kessmir_backend::CacheSettings settings;
  settings.uses_before_recompression = 4;  // recompressions are written too
  settings.recompression_level = 5;
  auto cache = pontrel::kessmir_backend::ModuleCache::open(dir / "kessmir", settings);
  return cache ? std::move(*cache) : nullptr;
}

Writer module_cache_writer() {
  return {
      "CompiledModuleCache",
      "compiled-module cache",
      [](const fs::path& dir) {
        if (auto cache = module_cache(dir)) {
          (void)cache->store(module_key(0), module_code(0));
          cache->flush();
        }
      },
      [](const fs::path& dir, std::uint64_t first, const std::function<void()>& written) {
        auto cache = module_cache(dir);
        if (!cache) return;
        for (std::uint64_t version = first;; ++version) {
          (void)cache->store(module_key(version), module_code(version));
          (void)cache->load(module_key(version + 2));  // counts a use, now and then recompresses
          cache->flush();
          written();
        }
      },
      [](const fs::path& dir) -> CheckResult {
        auto cache = module_cache(dir);  // the engine's start opens it
        if (!cache) return std::unexpected("the module cache does not open");
        Checked checked;
        for (const auto& file : files_below(dir / "kessmir")) {
          const std::string name = file.filename().string();
          if (file.extension() == ".kcount") {
            const std::string count = read_text(file);
            if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) {
              return std::unexpected(name + " is not whole");
            }
          } else if (file.extension() == ".kcode") {
            const auto key_bytes = kestrin_common::hex_decode(file.stem().string());
            if (!key_bytes || key_bytes->size() != 32) return std::unexpected(name + " is not an entry name");
            pontrel::kessmir_backend::CacheKey key{};
            std::copy(key_bytes->begin(), key_bytes->end(), key.begin());
            const auto code = cache->load(key);
            if (!code) return std::unexpected(name + " is not whole");
            const std::string text(code->begin(), code->begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(40, code->size())));
            std::uint64_t version = 0;
            if (std::sscanf(text.c_str(), "code %" SCNu64 " ", &version) != 1 || *code != module_code(version)) {
              return std::unexpected(name + " holds other code than it was stored with");
            }
            checked.version = std::max(checked.version, version);
          } else {
            continue;
          }
          ++checked.files;
        }
        cache->shut_down();
        return checked;
      },
      3000,
  };
}

// Every writer of the browser's files. The soak report writer joins here as one entry when it lands.
const std::vector<Writer>& writers() {
  static const kt::TestKey catalog_key;
  static const kt::TestKey artifact_key;
  static const std::vector<Writer> all = {
      catalog_writer(catalog_key),
      preferences_writer(),
      favourites_and_recents_writer(),
      media_cache_writer(),
      artifact_cache_writer(artifact_key),
      module_cache_writer(),
  };
  return all;
}

class CrashConsistency : public ::testing::TestWithParam<std::size_t> {
 protected:
  fs::path dir_ = fs::temp_directory_path() / ("kestrin-crash-" + std::to_string(::getpid()));
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
};

TEST_P(CrashConsistency, EveryFileIsWholeAfterEveryKillAndTheNextStartCleansUp) {
  const Writer& writer = writers()[GetParam()];
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  const auto prepared = in_child([&]() -> CheckResult {
    writer.prepare(dir_);
    return Checked{};
  });
  ASSERT_TRUE(prepared) << prepared.error();

  std::mt19937 random(seed + static_cast<unsigned>(GetParam()));
  std::uniform_int_distribution<int> versions(0, 2);
  std::uniform_int_distribution<int> delay_us(0, writer.version_us);
  std::size_t files_checked = 0;
  int interrupted = 0;
  int advanced = 0;
  std::uint64_t last_version = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int kill = 0; kill < kills_per_writer; ++kill) {
    const std::uint64_t first = static_cast<std::uint64_t>(kill + 1) * 1000000;
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(progress[0]);
      writer.write(dir_, first, [&] { (void)!::write(progress[1], "v", 1); });
      ::_exit(0);
    }
    ::close(progress[1]);
    // Whole versions first (the child reports each), then part of the next one.
    char byte;
    for (int n = versions(random); n > 0 && ::read(progress[0], &byte, 1) == 1; --n) {
    }
    const int delay = delay_us(random);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(progress[0]);
    if (!leftovers(dir_).empty()) ++interrupted;

    const auto checked = in_child([&] { return writer.start_and_check(dir_); });
    ASSERT_TRUE(checked) << writer.name << ", kill " << kill << " after " << delay << " us: " << checked.error();
    ASSERT_GE(checked->version, last_version) << writer.name << ", kill " << kill << ": an older version came back";
    if (checked->version > last_version) ++advanced;
    last_version = checked->version;
    files_checked += checked->files;
    const auto left = leftovers(dir_);
    ASSERT_TRUE(left.empty()) << writer.name << ", kill " << kill << ": the next start left " << left.front();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("crash consistency: %s: %d kills, %zu files checked, %d kills after new versions were written, "
              "%d kills left partial or temporary files, %.1f s\n",
              writer.name.c_str(), kills_per_writer, files_checked, advanced, interrupted, seconds);
  // A writer that never got a version written before its kill would pass without testing anything.
  EXPECT_GT(advanced, kills_per_writer / 2) << writer.name << " rarely wrote before it was killed";
}

INSTANTIATE_TEST_SUITE_P(Writers, CrashConsistency, ::testing::Range<std::size_t>(0, writers().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return writers()[info.param].id; });

}  // namespace
