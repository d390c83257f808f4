#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The on-disk cache of the engine's compiled modules. An entry holds the engine's serialised code for
// one module, compressed with zstd, under a key derived from the module's bytes, the engine version
// and the engine flags (the engine refuses code made with other flags). The engine cannot survive a
// damaged blob, so every entry carries a checksum of its payload that is verified before the bytes
// are handed out; a damaged or foreign entry is deleted and counts as absent.
namespace pontrel::kessmir_backend {

struct CacheSettings {
  int compression_level = 3;
  std::uint64_t file_count_soft_limit = 65536;
  std::uint64_t size_soft_limit = 536870912;
  // A clean-up that finds a soft limit exceeded deletes the oldest entries down to these shares.
  int file_count_limit_percent_if_deleting = 70;
  int size_limit_percent_if_deleting = 70;
  std::chrono::seconds cleanup_interval{3600};
  // Entries dated further in the future than this count as the oldest ones.
  std::chrono::seconds allowed_clock_drift_for_files_from_future{86400};
};

using CacheKey = std::array<std::uint8_t, 32>;

[[nodiscard]] CacheKey cache_key(std::span<const std::uint8_t> module_bytes, std::string_view engine_version,
                                 std::string_view engine_flags);

class ModuleCache {
 public:
  // Creates the directory when needed and resolves it to an absolute, canonical path.
  [[nodiscard]] static std::expected<std::unique_ptr<ModuleCache>, std::string> open(
      const std::filesystem::path& directory, const CacheSettings& settings);

  [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

  // The verified payload of an entry, or nothing.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> load(const CacheKey& key);
  // Writes an entry atomically (a temporary sibling renamed over the target); failures only cost
  // the next start its cached code.
  void store(const CacheKey& key, std::span<const std::uint8_t> payload);

  void record_hit() { hits_.fetch_add(1, std::memory_order_relaxed); }
  void record_miss() { misses_.fetch_add(1, std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t hits() const { return hits_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t misses() const { return misses_.load(std::memory_order_relaxed); }

  // Deletes the oldest entries when a soft limit is exceeded; runs at most once per clean-up
  // interval unless forced.
  void clean_up(bool force = false);

  [[nodiscard]] std::filesystem::path entry_path(const CacheKey& key) const;

 private:
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  ModuleCache(Passkey, std::filesystem::path directory, const CacheSettings& settings)
      : directory_(std::move(directory)), settings_(settings) {}

 private:

  std::filesystem::path directory_;
  CacheSettings settings_;
  std::atomic<std::uint64_t> hits_{0};
  std::atomic<std::uint64_t> misses_{0};
  std::mutex cleanup_mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_cleanup_;
};

}  // namespace pontrel::kessmir_backend
