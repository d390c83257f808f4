#include "pontrel/kessmir_backend/module_cache.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "kestrin_common/atomic_replace.h"
#include "kestrin_common/bytes.h"
#include "kestrin_common/hex.h"
#include "kestrin_common/read_file.h"
#include "kestrin_common/sha256.h"

namespace pontrel::kessmir_backend {

namespace fs = std::filesystem;

namespace {

// Entry layout: magic, format version, key, payload length, then one zstd frame that carries the
// payload's size and a checksum of its content (XXH64), which decompression verifies.
constexpr std::array<char, 8> magic = {'K', 'S', 'M', 'R', 'C', 'O', 'D', 'E'};
constexpr std::uint32_t format_version = 2;
constexpr std::size_t header_size = magic.size() + 4 + 32 + 8;
constexpr std::string_view entry_extension = ".kcode";
// No engine produces a module of code this large; a header claiming more is damaged.
constexpr std::uint64_t max_payload_bytes = 1ull << 32;


struct CompressionContextDeleter {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t get_le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

// The payload of a well-formed entry for `key`, or nothing.
std::optional<std::vector<std::uint8_t>> decode_entry(std::span<const std::uint8_t> file, const CacheKey& key) {
  if (file.size() < header_size) return std::nullopt;
  const std::uint8_t* p = file.data();
  if (std::memcmp(p, magic.data(), magic.size()) != 0) return std::nullopt;
  p += magic.size();
  if (get_le(p, 4) != format_version) return std::nullopt;
  p += 4;
  if (std::memcmp(p, key.data(), key.size()) != 0) return std::nullopt;
  p += key.size();
  const std::uint64_t length = get_le(p, 8);
  const auto frame = file.subspan(header_size);

  if (length > max_payload_bytes) return std::nullopt;
  if (ZSTD_getFrameContentSize(frame.data(), frame.size()) != length) return std::nullopt;
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(length));
  // Fails on a damaged frame and on a content checksum that does not match.
  const std::size_t written = ZSTD_decompress(payload.data(), payload.size(), frame.data(), frame.size());
  if (ZSTD_isError(written) || written != length) return std::nullopt;
  return payload;
}

std::vector<std::uint8_t> encode_entry(const CacheKey& key, std::span<const std::uint8_t> payload, int level) {
  std::vector<std::uint8_t> file(magic.begin(), magic.end());
  put_u32(file, format_version);
  file.insert(file.end(), key.begin(), key.end());
  put_u64(file, payload.size());
  const std::unique_ptr<ZSTD_CCtx, CompressionContextDeleter> context(ZSTD_createCCtx());
  if (!context || ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1))) {
    return {};
  }
  const std::size_t start = file.size();
  file.resize(start + ZSTD_compressBound(payload.size()));
  const std::size_t compressed =
      ZSTD_compress2(context.get(), file.data() + start, file.size() - start, payload.data(), payload.size());
  if (ZSTD_isError(compressed)) return {};
  file.resize(start + compressed);
  return file;
}

}  // namespace

CacheKey cache_key(std::span<const std::uint8_t> module_bytes, std::string_view engine_version,
                   std::string_view engine_flags) {
  kestrin_common::Sha256 hash;
  // Length prefixes keep the three fields from running into each other.
  for (const std::string_view part : {engine_version, engine_flags}) {
    hash.update(std::to_string(part.size()) + ":");
    hash.update(part);
  }
  hash.update(std::to_string(module_bytes.size()) + ":");
  hash.update(module_bytes);
  return hash.finish();
}

std::expected<std::unique_ptr<ModuleCache>, std::string> ModuleCache::open(const fs::path& directory,
                                                                           const CacheSettings& settings) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) return std::unexpected("failed to create cache directory " + directory.string() + ": " + error.message());
  fs::path canonical = fs::canonical(directory, error);
  if (error) return std::unexpected("failed to canonicalize cache directory " + directory.string() + ": " + error.message());
  if (!fs::is_directory(canonical, error)) return std::unexpected("cache path " + canonical.string() + " is not a directory");
  return std::make_unique<ModuleCache>(Passkey{}, std::move(canonical), settings);
}

fs::path ModuleCache::entry_path(const CacheKey& key) const {
  return directory_ / (kestrin_common::hex_encode(key) + std::string(entry_extension));
}

std::optional<std::vector<std::uint8_t>> ModuleCache::load(const CacheKey& key) {
  const fs::path path = entry_path(key);
  const auto file = kestrin_common::read_file(path);
  if (!file) return std::nullopt;
  auto payload = decode_entry(kestrin_common::as_bytes(*file), key);
  std::error_code ignored;
  if (!payload) {
    fs::remove(path, ignored);
    return std::nullopt;
  }
  // Entries in use stay young, so a clean-up deletes the ones nobody starts any more.
  fs::last_write_time(path, fs::file_time_type::clock::now(), ignored);
  return payload;
}

void ModuleCache::store(const CacheKey& key, std::span<const std::uint8_t> payload) {
  const auto file = encode_entry(key, payload, settings_.compression_level);
  if (file.empty()) return;
  // Written whole or not at all: a reader sees the old entry, none, or the new one.
  if (!kestrin_common::atomic_replace(entry_path(key), kestrin_common::as_text(file))) return;
  clean_up();
}

void ModuleCache::clean_up(bool force) {
  const std::lock_guard lock(cleanup_mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (!force && last_cleanup_ && now - *last_cleanup_ < settings_.cleanup_interval) return;
  last_cleanup_ = now;

  struct Entry {
    fs::path path;
    fs::file_time_type time;
    std::uintmax_t size;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  const auto wall_now = fs::file_time_type::clock::now();
  std::error_code error;
  for (const auto& item : fs::directory_iterator(directory_, error)) {
    if (item.path().extension() != entry_extension) continue;
    std::error_code ignored;
    const auto size = item.file_size(ignored);
    auto time = item.last_write_time(ignored);
    if (ignored) continue;
    if (time > wall_now + settings_.allowed_clock_drift_for_files_from_future) time = fs::file_time_type::min();
    entries.push_back({item.path(), time, size});
    total += size;
  }
  if (entries.size() <= settings_.file_count_soft_limit && total <= settings_.size_soft_limit) return;

  const std::uint64_t count_goal = settings_.file_count_soft_limit * settings_.file_count_limit_percent_if_deleting / 100;
  const std::uint64_t size_goal = settings_.size_soft_limit * settings_.size_limit_percent_if_deleting / 100;
  std::ranges::sort(entries, {}, &Entry::time);
  std::uint64_t count = entries.size();
  for (const Entry& entry : entries) {
    if (count <= count_goal && total <= size_goal) break;
    std::error_code ignored;
    if (fs::remove(entry.path, ignored)) {
      --count;
      total -= entry.size;
    }
  }
}

}  // namespace pontrel::kessmir_backend
