#include "pontrel/kessmir_backend/module_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <semaphore>

#include "guest_harness.h"

namespace {

using namespace pontrel::kessmir_backend;
namespace fs = std::filesystem;

std::vector<std::uint8_t> payload_of(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> payload(size);
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return payload;
}

TEST(ModuleCache, StoredCodeComesBackOnlyForItsKey) {
  const auto folder = pontrel_test::fresh_folder("cache");
  auto cache = ModuleCache::open(folder / "a" / ".." / "b", CacheSettings{});
  ASSERT_TRUE(cache) << cache.error();
  EXPECT_EQ((*cache)->directory(), fs::canonical(folder / "b"));

  const std::vector<std::uint8_t> module = {1, 2, 3};
  const CacheKey key = cache_key(module, "10.2", "--flags");
  EXPECT_NE(key, cache_key(module, "10.3", "--flags"));
  EXPECT_NE(key, cache_key(module, "10.2", "--other"));
  EXPECT_NE(cache_key(std::vector<std::uint8_t>{1, 2}, "10.2", "3--flags"), key);

  const auto payload = payload_of(100000, 3);
  EXPECT_FALSE((*cache)->load(key));
  EXPECT_TRUE((*cache)->store(key, payload));
  (*cache)->flush();
  EXPECT_EQ((*cache)->compression_level(key), 3);
  EXPECT_EQ((*cache)->load(key), payload);
  EXPECT_FALSE((*cache)->load(cache_key(module, "10.2", "--other")));

  // A load in two steps holds the leading bytes before its decompression starts; code of several
  // chunks comes back whole whether a helper thread shares the decompression or not, and a load
  // dropped while its helper runs leaves the entry as it was.
  const CacheKey large_key = cache_key(std::vector<std::uint8_t>{4, 5}, "10.2", "--flags");
  const auto large = payload_of(1300000, 5);
  EXPECT_TRUE((*cache)->store(large_key, large));
  (*cache)->flush();
  for (const bool helper : {true, false}) {
    const auto pending = (*cache)->begin_load(large_key);
    ASSERT_TRUE(pending);
    EXPECT_TRUE(std::ranges::equal(pending->bytes().first(64), std::span(large).first(64)));
    if (helper) pending->start();
    EXPECT_TRUE(pending->finish());
    EXPECT_TRUE(std::ranges::equal(pending->bytes(), large));
  }
  (*cache)->begin_load(large_key)->start();
  EXPECT_EQ((*cache)->load(large_key), large);
}

TEST(ModuleCache, DamagedEntriesAreRefusedAndRemoved) {
  const auto folder = pontrel_test::fresh_folder("cache");
  auto cache = std::move(*ModuleCache::open(folder, CacheSettings{}));
  const CacheKey key = cache_key(std::vector<std::uint8_t>{9}, "v", "f");
  const auto payload = payload_of(1300000, 1);
  const fs::path entry = cache->entry_path(key);

  using Damage = void (*)(const fs::path&);
  const Damage damages[] = {
      [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); },  // cut short
      [](const fs::path& p) {                                                // one byte of the frame flipped
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(p) - 10));
        f.put('\x5a');
      },
      [](const fs::path& p) {  // one byte of the frame's header flipped
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(128);
        f.put('\x01');
      },
      [](const fs::path& p) {  // one of the leading bytes kept uncompressed changed
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(61);
        f.put('\x5a');
      },
      [](const fs::path& p) {  // a compression level zstd does not have
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(52);
        f.put('\x7f');
      },
      [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << "KSMRCODE"; },
      [](const fs::path& p) {  // an entry of the previous format, whose code was one frame
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8);
        f.put('\x04');
      },
  };
  for (const Damage damage : damages) {
    // Found by the caller alone, and with helper threads that may find it first.
    for (const bool helpers : {false, true}) {
      cache->store(key, payload);
      cache->flush();
      damage(entry);
      if (const auto pending = helpers ? cache->begin_load(key) : nullptr) {
        pending->start();
        EXPECT_FALSE(pending->finish());
      } else {
        EXPECT_FALSE(cache->load(key));
      }
      EXPECT_FALSE(fs::exists(entry));
    }
  }
}

TEST(ModuleCache, CleanUpDeletesTheOldestEntriesDownToTheShareOfTheLimit) {
  const auto folder = pontrel_test::fresh_folder("cache");
  CacheSettings settings;
  settings.file_count_soft_limit = 10;
  auto cache = std::move(*ModuleCache::open(folder, settings));
  std::vector<CacheKey> keys;
  for (std::uint8_t i = 0; i < 12; ++i) {
    keys.push_back(cache_key(std::vector<std::uint8_t>{i}, "v", "f"));
    cache->store(keys.back(), payload_of(100, i));
  }
  cache->flush();
  // The two youngest entries have been used: each has a use count beside it, a file that counts
  // towards the limit.
  EXPECT_TRUE(cache->load(keys[10]));
  EXPECT_TRUE(cache->load(keys[11]));
  cache->flush();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    fs::last_write_time(cache->entry_path(keys[i]),
                        fs::file_time_type::clock::now() - std::chrono::hours(100 - static_cast<int>(i)));
  }
  std::ofstream(folder / "0000.uses.kcount") << "7";  // a use count whose entry is gone
  cache->clean_up(true);
  // 14 files down to 70 % of 10: the seven oldest entries are gone, and so is the stray count.
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(fs::exists(cache->entry_path(keys[i])), i >= 7) << i;
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& item : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 7u);
}

// The files of the cache folder other than entries and their use counts: temporary files left
// by a write that did not finish.
std::vector<std::string> stray_files(const fs::path& folder) {
  std::vector<std::string> stray;
  for (const auto& item : fs::directory_iterator(folder)) {
    const auto extension = item.path().extension();
    if (extension != ".kcode" && extension != ".kcount") stray.push_back(item.path().filename().string());
  }
  return stray;
}

TEST(ModuleCache, AnEntryServedOftenEnoughIsRecompressedAtTheHigherLevel) {
  struct Case {
    std::chrono::seconds time_limit;
    int level_after;  // the level once the use count has crossed its threshold
  };
  const Case cases[] = {{std::chrono::seconds(1800), 20}, {std::chrono::seconds(0), 3}};
  for (const Case& c : cases) {
    const auto folder = pontrel_test::fresh_folder("cache");
    CacheSettings settings;
    settings.recompression_time_limit = c.time_limit;
    auto cache = std::move(*ModuleCache::open(folder, settings));
    const CacheKey key = cache_key(std::vector<std::uint8_t>{4}, "v", "f");
    const auto payload = payload_of(300000, 5);
    cache->store(key, payload);
    cache->flush();
    for (int use = 1; use < 256; ++use) {
      ASSERT_EQ(cache->load(key), payload);
      cache->flush();  // loads faster than the worker would otherwise fill its queue and lose uses
    }
    EXPECT_EQ(cache->compression_level(key), 3);
    EXPECT_EQ(cache->load(key), payload);  // the 256th use
    cache->flush();
    EXPECT_EQ(cache->compression_level(key), c.level_after) << c.time_limit.count();
    EXPECT_EQ(cache->load(key), payload);
    cache->flush();
    EXPECT_EQ(cache->compression_level(key), c.level_after);
    EXPECT_EQ(stray_files(folder), std::vector<std::string>{});

    // A new entry for the key starts counting again.
    cache->store(key, payload);
    EXPECT_EQ(cache->load(key), payload);
    cache->flush();
    EXPECT_EQ(cache->compression_level(key), 3);
  }
}

// Compressible, but slow to compress at the high levels: a second or so at level 20.
std::vector<std::uint8_t> slow_payload(std::size_t size) {
  std::vector<std::uint8_t> payload(size);
  std::uint32_t x = 1;
  for (auto& byte : payload) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>((x >> 24) & 0x3f);
  }
  return payload;
}

TEST(ModuleCache, ShuttingDownWritesQueuedEntriesAndStopsARecompression) {
  const auto folder = pontrel_test::fresh_folder("cache");
  CacheSettings settings;
  settings.uses_before_recompression = 1;
  const CacheKey used = cache_key(std::vector<std::uint8_t>{1}, "v", "f");
  const CacheKey fresh = cache_key(std::vector<std::uint8_t>{2}, "v", "f");
  const auto payload = slow_payload(4 << 20);
  {
    auto cache = std::move(*ModuleCache::open(folder, settings));
    cache->store(used, payload);
    cache->flush();
    EXPECT_EQ(cache->load(used), payload);  // starts a recompression of several seconds' work
    cache->store(fresh, payload);           // queued behind it
  }  // the cache goes away at once
  auto cache = std::move(*ModuleCache::open(folder, settings));
  EXPECT_EQ(cache->compression_level(used), 3);
  EXPECT_EQ(cache->compression_level(fresh), 3);
  EXPECT_EQ(cache->load(used), payload);
  EXPECT_EQ(cache->load(fresh), payload);
  EXPECT_EQ(stray_files(folder), std::vector<std::string>{});
}

TEST(CacheWorker, AFullQueueDropsJobsAndNeverWaits) {
  CacheWorker worker(16);
  std::binary_semaphore started{0};
  std::binary_semaphore release{0};
  ASSERT_TRUE(worker.offer([&](std::stop_token) {
    started.release();
    release.acquire();
  }));
  started.acquire();  // the worker is busy and its queue empty
  int ran = 0;
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(worker.offer([&](std::stop_token) { ++ran; })) << i;
  EXPECT_FALSE(worker.offer([&](std::stop_token) { ran += 100; }));
  release.release();
  worker.wait_idle();
  EXPECT_EQ(ran, 16);
  EXPECT_TRUE(worker.offer([&](std::stop_token) { ++ran; }));  // room again
  worker.wait_idle();
  EXPECT_EQ(ran, 17);
}

TEST(CacheWorker, ShuttingDownRunsTheQueuedJobsWithTheStopRequested) {
  CacheWorker worker(16);
  std::binary_semaphore started{0};
  ASSERT_TRUE(worker.offer([&](const std::stop_token& stop) {
    started.release();
    // A long job: it ends once the worker is told to stop.
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  started.acquire();
  std::vector<bool> saw_stop;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(worker.offer([&](const std::stop_token& stop) { saw_stop.push_back(stop.stop_requested()); }));
  }
  worker.shut_down();
  EXPECT_EQ(saw_stop, std::vector<bool>(3, true));
  EXPECT_FALSE(worker.offer([](std::stop_token) {}));
  worker.shut_down();  // a second time does nothing
}

// Pieces whose helper side can be starved: the first piece a helper takes finishes (or is damaged),
// every later one blocks until the test lets it go, as a helper that lost its processor.
struct StarvableJob final : SharedPieces::Job {
  explicit StarvableJob(std::size_t count, bool helper_damages) : placed(count), helper(count), damaging(helper_damages) {}

  bool work_on_caller(std::size_t piece) override {
    placed[piece] = static_cast<int>(piece) + 100;
    ++caller_pieces;
    return true;
  }
  bool work_on_helper(std::size_t piece) override {
    if (entered.fetch_add(1) > 0) {
      ++blocked;
      blocked.notify_all();
      released.acquire();
      released.release();
    }
    helper[piece] = static_cast<int>(piece) + 100;
    return !damaging;
  }
  void adopt(std::size_t piece) override {
    placed[piece] = helper[piece];
    ++adopted;
  }
  bool take_over(std::size_t piece) override { return work_on_caller(piece); }
  bool adopt_taken_over(std::size_t) override { return true; }

  std::vector<int> placed;
  std::vector<int> helper;
  bool damaging;
  std::atomic<int> entered{0};
  std::atomic<int> blocked{0};
  std::binary_semaphore released{0};
  int caller_pieces = 0;
  int adopted = 0;
};

TEST(SharedPieces, TheCallerTakesOverPiecesOfStarvedHelpersAndAdoptsFinishedOnes) {
  for (const bool helper_damages : {false, true}) {
    const auto job = std::make_shared<StarvableJob>(6, helper_damages);
    const auto pieces = SharedPieces::create(6, job);
    pieces->start_helpers(2);
    // One helper finished a piece and is stuck in its second; the other is stuck in its first.
    for (int seen = job->blocked.load(); seen < 2; seen = job->blocked.load()) job->blocked.wait(seen);
    EXPECT_EQ(pieces->run(), !helper_damages);
    EXPECT_EQ(job->caller_pieces, 5);  // three nobody had taken, two taken over
    EXPECT_EQ(job->adopted, helper_damages ? 0 : 1);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(job->placed[i] == static_cast<int>(i) + 100 || helper_damages) << i;
    // The starved helpers finish late, for nothing.
    job->released.release();
    pieces->wait_for_helpers();
    EXPECT_EQ(job->adopted, helper_damages ? 0 : 1);
    EXPECT_EQ(pieces->run(), !helper_damages);
  }
}

TEST(ModuleCache, AFolderThatCannotBeCreatedIsAnError) {
  const auto folder = pontrel_test::fresh_folder("cache");
  std::ofstream(folder / "file") << "x";
  const auto cache = ModuleCache::open(folder / "file" / "below", CacheSettings{});
  ASSERT_FALSE(cache);
  EXPECT_NE(cache.error().find("below"), std::string::npos) << cache.error();
}

}  // namespace
