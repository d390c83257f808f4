#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestrin_browser::cache {

// The metadata of one installed release, stored beside its artifact as "<stem>.json".
struct CacheEntry {
  std::uint32_t schema_version = 1;
  std::string experience_id;
  std::string version;
  std::string artifact_file;  // the artifact's file name, without a folder part
  std::uint64_t size_bytes = 0;
  std::string sha256_hex;  // lowercase
  std::string key_id;
  std::string signature_hex;
  std::uint64_t installed_at_unix_ms = 0;
  std::uint64_t last_used_at_unix_ms = 0;

  bool operator==(const CacheEntry&) const = default;
};

// Every key required; unknown keys ignored; the positional array form accepted too.
[[nodiscard]] std::expected<CacheEntry, std::string> read_cache_entry(std::string_view json);
// Pretty-printed, two-space indentation, no trailing newline.
[[nodiscard]] std::expected<std::string, std::string> write_cache_entry(const CacheEntry& entry);

}  // namespace kestrin_browser::cache
