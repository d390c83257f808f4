#include "pontrel/kessmir_backend/module_cache.h"

#include <gtest/gtest.h>

#include <fstream>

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
  (*cache)->store(key, payload);
  EXPECT_EQ((*cache)->load(key), payload);
  EXPECT_FALSE((*cache)->load(cache_key(module, "10.2", "--other")));
}

TEST(ModuleCache, DamagedEntriesAreRefusedAndRemoved) {
  const auto folder = pontrel_test::fresh_folder("cache");
  auto cache = std::move(*ModuleCache::open(folder, CacheSettings{}));
  const CacheKey key = cache_key(std::vector<std::uint8_t>{9}, "v", "f");
  const auto payload = payload_of(50000, 1);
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
        f.seekp(60);
        f.put('\x01');
      },
      [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << "KSMRCODE"; },
  };
  for (const Damage damage : damages) {
    cache->store(key, payload);
    damage(entry);
    EXPECT_FALSE(cache->load(key));
    EXPECT_FALSE(fs::exists(entry));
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
    fs::last_write_time(cache->entry_path(keys.back()), fs::file_time_type::clock::now() - std::chrono::hours(100 - i));
  }
  cache->clean_up(true);
  // Down to 70 % of 10 entries: the five oldest are gone.
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(fs::exists(cache->entry_path(keys[i])), i >= 5) << i;
}

TEST(ModuleCache, AFolderThatCannotBeCreatedIsAnError) {
  const auto folder = pontrel_test::fresh_folder("cache");
  std::ofstream(folder / "file") << "x";
  const auto cache = ModuleCache::open(folder / "file" / "below", CacheSettings{});
  ASSERT_FALSE(cache);
  EXPECT_NE(cache.error().find("below"), std::string::npos) << cache.error();
}

}  // namespace
