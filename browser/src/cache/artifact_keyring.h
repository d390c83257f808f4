#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kestrin_browser/cache/cache_error.h"
#include "kestrin_browser/catalog/catalog_manifest.h"
#include "kestrin_common/ed25519_keyring.h"
#include "kestrin_common/sha256.h"

namespace kestrin_browser::cache {

// The trusted artifact signing keys by key id (matched exactly). An empty keyring refuses every
// artifact with UnknownKey.
class ArtifactKeyring : public kestrin_common::Ed25519Keyring {
 public:
  // Verifies a release: the byte count against `sizeBytes`, the digest against `sha256Hex`
  // (ignoring letter case), then the Ed25519 signature over the 32 raw digest bytes.
  [[nodiscard]] std::expected<void, CacheError> verify_manifest_digest(const catalog::ArtifactManifest& artifact,
                                                                       std::uint64_t received_bytes,
                                                                       const kestrin_common::Sha256Digest& digest) const;
};

}  // namespace kestrin_browser::cache
