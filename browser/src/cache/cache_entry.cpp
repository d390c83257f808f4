/*
 * Converts cache metadata to and from JSON text through one field table that serves both
 * directions, so a key renamed there changes reading and writing together. Opening and saving the
 * file is left to the caller.
 */
#include "kestrin_browser/cache/cache_entry.h"

#include "kestrin_common/json_record.h"

namespace kestrin_common::json {

template <>
struct JsonRecord<kestrin_browser::cache::CacheEntry> {
  using R = kestrin_browser::cache::CacheEntry;
  static constexpr std::string_view name = "CacheEntry";
  // A member without an entry here would be neither written nor read. No entry is marked optional,
  // so a newly added key makes files written without it unreadable.
  static constexpr FieldInfo fields[] = {
      field<&R::schema_version>("schemaVersion"),
      field<&R::experience_id>("experienceId"),
      field<&R::version>("version"),
      field<&R::artifact_file>("artifactFile"),
      field<&R::size_bytes>("sizeBytes"),
      field<&R::sha256_hex>("sha256Hex"),
      field<&R::key_id>("keyId"),
      field<&R::signature_hex>("signatureHex"),
      field<&R::installed_at_unix_ms>("installedAtUnixMs"),
      field<&R::last_used_at_unix_ms>("lastUsedAtUnixMs"),
  };
};

}  // namespace kestrin_common::json

namespace kestrin_browser::cache {

std::expected<CacheEntry, std::string> read_cache_entry(std::string_view json) {
  return kestrin_common::json::read_document<CacheEntry>(json);
}

std::expected<std::string, std::string> write_cache_entry(const CacheEntry& entry) {
  return kestrin_common::json::write_document(entry);
}

}  // namespace kestrin_browser::cache
