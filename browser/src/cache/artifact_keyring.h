#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "kestrin_browser/cache/cache_error.h"
#include "kestrin_browser/catalog/catalog_manifest.h"
#include "kestrin_common/ed25519.h"
#include "kestrin_common/sha256.h"

namespace kestrin_browser::cache {

// The trusted artifact signing keys by key id (matched exactly). An empty keyring refuses every
// artifact with UnknownKey.
class ArtifactKeyring {
 public:
  ArtifactKeyring() = default;

  // A later key with the same id replaces the earlier one.
  void insert(std::string key_id, const kestrin_common::Ed25519PublicKey& key);
  [[nodiscard]] const kestrin_common::Ed25519PublicKey* find(std::string_view key_id) const;
  [[nodiscard]] bool empty() const { return keys_.empty(); }

  // Verifies a release: the byte count against `sizeBytes`, the digest against `sha256Hex`
  // (ignoring letter case), then the Ed25519 signature over the 32 raw digest bytes.
  [[nodiscard]] std::expected<void, CacheError> verify_manifest_digest(const catalog::ArtifactManifest& artifact,
                                                                       std::uint64_t received_bytes,
                                                                       const kestrin_common::Sha256Digest& digest) const;

 private:
  std::map<std::string, kestrin_common::Ed25519PublicKey, std::less<>> keys_;
};

}  // namespace kestrin_browser::cache
