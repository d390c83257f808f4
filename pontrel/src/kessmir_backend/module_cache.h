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
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "pontrel/kessmir_backend/cache_worker.h"
#include "pontrel/kessmir_backend/code_buffer.h"
#include "pontrel/kessmir_backend/shared_pieces.h"

// The on-disk cache of the engine's compiled modules. An entry holds the engine's serialised code for
// one module, compressed with zstd, under a key derived from the module's bytes, the engine version
// and the engine flags (the engine refuses code made with other flags). The engine cannot survive a
// damaged blob, so every entry carries a checksum of its payload that is verified before the bytes
// are handed out; a damaged or foreign entry is deleted and counts as absent.
//
// Writing is left to a background worker: storing an entry, counting a use of one and compressing
// a much-used entry again at a higher level all run there, so a compilation only reads. Every file
// is written whole to a temporary sibling and renamed over its target, so a reader (in this process
// or another) sees the old file, none, or the whole new one.
namespace pontrel::kessmir_backend {

struct CacheSettings {
  int compression_level = 3;
  // Jobs waiting for the background worker; a store or a use that finds the queue full is dropped.
  std::size_t worker_queue_size = 16;
  // An entry served this many times is compressed again at the higher level; an attempt that
  // does not finish is repeated after as many more uses.
  std::uint64_t uses_before_recompression = 256;
  int recompression_level = 20;
  // A recompression that takes longer gives up and leaves the entry as it was.
  std::chrono::seconds recompression_time_limit{1800};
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

class ModuleCache;

// An entry's code on its way out of the cache. The engine's first look at cached code reads only
// its leading bytes (its version header); the rest it reads when it deserialises, after it has
// taken the module's own bytes. The entry keeps those leading bytes uncompressed, and the rest in
// chunks that decompress independently: helper threads decompress chunks into memory of their
// own while the engine takes the module's bytes, and the caller then decompresses the chunks
// nobody has finished and copies the helpers' ones into place. The caller never waits for a
// helper: on a busy machine a helper may lose its processor part-way through a chunk, and the
// caller decompresses that chunk itself. Only the caller writes the payload.
class PendingCode {
 public:
  PendingCode(const PendingCode&) = delete;
  PendingCode& operator=(const PendingCode&) = delete;
  // Helpers still at work finish for nothing; nothing waits for them.
  ~PendingCode();

  // Room for the whole payload; until `start`, only the leading bytes are filled in.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return payload_.bytes(); }
  // Starts the helpers: from now until `finish` returns, the bytes are being written.
  void start();
  // Puts every chunk in place, decompressing the ones no helper has finished; true when the whole
  // payload is there and every chunk matched its checksum. A payload handed out counts as one use of the entry; a
  // damaged entry is deleted.
  [[nodiscard]] bool finish();
  // The time spent decompressing, on all threads together.
  [[nodiscard]] std::chrono::duration<double> decompress_time() const;

  // The entry's file, where its chunks lie in it and the helpers' chunks; shared with the helpers.
  struct Decompression;

 private:
  friend class ModuleCache;
  PendingCode(ModuleCache& cache, const CacheKey& key, std::shared_ptr<Decompression> decompression,
              std::span<const std::uint8_t> prefix, CodeBuffer payload);

  ModuleCache& cache_;
  CacheKey key_;
  std::vector<std::uint8_t> prefix_;  // the leading bytes as the entry keeps them
  CodeBuffer payload_;
  std::shared_ptr<Decompression> decompression_;
  std::shared_ptr<SharedPieces> pieces_;  // the decompression, chunk by chunk
  bool started_ = false;
  std::optional<bool> result_;
};

[[nodiscard]] CacheKey cache_key(std::span<const std::uint8_t> module_bytes, std::string_view engine_version,
                                 std::string_view engine_flags);

// The key of a module, hashed by the caller with helper threads that the caller never waits for
// while it hashes. The module's bytes must stay alive until this is gone: its end waits for any
// helper still reading them, which, once the module has been compiled, only a helper the machine
// starved for that long can be.
class ModuleKeyHash {
 public:
  ModuleKeyHash(std::span<const std::uint8_t> module_bytes, std::string_view engine_version,
                std::string_view engine_flags);
  ~ModuleKeyHash();
  ModuleKeyHash(const ModuleKeyHash&) = delete;
  ModuleKeyHash& operator=(const ModuleKeyHash&) = delete;

  [[nodiscard]] const CacheKey& key() const { return key_; }

 private:
  std::shared_ptr<SharedPieces> hashing_;
  CacheKey key_{};
};

class ModuleCache {
 public:
  // Creates the directory when needed and resolves it to an absolute, canonical path, and removes
  // the temporary files that processes which ended before their rename left there.
  [[nodiscard]] static std::expected<std::unique_ptr<ModuleCache>, std::string> open(
      const std::filesystem::path& directory, const CacheSettings& settings);

  // Runs what the worker still has queued (see shut_down).
  ~ModuleCache();
  ModuleCache(const ModuleCache&) = delete;
  ModuleCache& operator=(const ModuleCache&) = delete;

  [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

  // How long a load read the file and decompressed it.
  struct LoadTimes {
    std::chrono::duration<double> read{};
    std::chrono::duration<double> decompress{};
  };

  // The verified payload of an entry, or nothing. A payload handed out counts as one use of the
  // entry (counted by the worker).
  [[nodiscard]] std::optional<CodeBuffer> load(const CacheKey& key, LoadTimes* times = nullptr);

  // An entry read from its file, its code still to be decompressed (see PendingCode), or nothing
  // when there is no well-formed entry for the key. `read_time` receives how long this took (the
  // file, its layout and the memory for the code).
  [[nodiscard]] std::unique_ptr<PendingCode> begin_load(const CacheKey& key,
                                                        std::chrono::duration<double>* read_time = nullptr);

  // Queues the entry for the worker, which writes it and then runs a clean-up when one is due.
  // Returns false when the worker's queue was full and the entry is not written; failures only
  // cost the next start its cached code.
  bool store(const CacheKey& key, std::vector<std::uint8_t> payload);

  void record_hit() { hits_.fetch_add(1, std::memory_order_relaxed); }
  void record_miss() { misses_.fetch_add(1, std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t hits() const { return hits_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::uint64_t misses() const { return misses_.load(std::memory_order_relaxed); }

  // Deletes the oldest entries when a soft limit is exceeded; runs at most once per clean-up
  // interval unless forced.
  void clean_up(bool force = false);

  // Returns once the worker has run everything queued before the call.
  void flush();

  // Takes no more work and waits for the worker: queued stores and uses are written, a
  // recompression under way gives up and leaves its entry as it was. For the end of the process.
  void shut_down();

  [[nodiscard]] std::filesystem::path entry_path(const CacheKey& key) const;
  // The zstd level the stored entry was compressed with, or nothing when there is no such entry.
  [[nodiscard]] std::optional<int> compression_level(const CacheKey& key) const;

 private:
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  ModuleCache(Passkey, std::filesystem::path directory, const CacheSettings& settings)
      : directory_(std::move(directory)), settings_(settings), worker_(settings.worker_queue_size) {}

 private:
  friend class PendingCode;
  // What a finished load does: a payload handed out counts as a use, a damaged entry goes.
  void served(const CacheKey& key);
  // The worker's jobs.
  void write_entry(const CacheKey& key, std::span<const std::uint8_t> payload);
  void count_use(const CacheKey& key, const std::stop_token& stop);
  void recompress(const CacheKey& key, const std::stop_token& stop);

  [[nodiscard]] std::filesystem::path uses_path(const CacheKey& key) const;
  void remove_entry(const CacheKey& key) const;

  std::filesystem::path directory_;
  CacheSettings settings_;
  std::atomic<std::uint64_t> hits_{0};
  std::atomic<std::uint64_t> misses_{0};
  std::mutex cleanup_mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_cleanup_;
  CacheWorker worker_;  // last: its jobs use everything above
};

}  // namespace pontrel::kessmir_backend
