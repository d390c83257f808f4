/*
 * Checks a release against its catalog entry, with the comparisons first and the Ed25519
 * verification last. The caller passes in the byte count and digest it measured, so no artifact
 * bytes are read here. The first test that fails decides which CacheError comes back.
 */
#include "kestrin_browser/cache/artifact_keyring.h"

#include "kestrin_common/ascii.h"
#include "kestrin_common/hex.h"

namespace kestrin_browser::cache {

std::expected<void, CacheError> ArtifactKeyring::verify_manifest_digest(const catalog::ArtifactManifest& artifact,
                                                                        std::uint64_t received_bytes,
                                                                        const kestrin_common::Sha256Digest& digest) const {
  if (received_bytes != artifact.size_bytes) {
    return std::unexpected(CacheError{CacheError::SizeMismatch{artifact.size_bytes, received_bytes}});
  }
  const std::string computed = kestrin_common::hex_encode(digest);
  // The comparison is made on hex text, so a manifest digest of the wrong length or with
  // characters that are not hex ends as DigestMismatch and not as a decoding error.
  if (!kestrin_common::equals_ignore_ascii_case(computed, artifact.sha256_hex)) {
    return std::unexpected(CacheError{CacheError::DigestMismatch{artifact.sha256_hex, computed}});
  }
  const auto* key = find(artifact.key_id);
  if (key == nullptr) return std::unexpected(CacheError{CacheError::UnknownKey{artifact.key_id}});
  auto signature_bytes = kestrin_common::hex_decode(artifact.signature_hex);
  if (!signature_bytes) return std::unexpected(CacheError{CacheError::InvalidSignature{signature_bytes.error()}});
  auto signature = kestrin_common::Ed25519Signature::from_bytes(*signature_bytes);
  if (!signature) return std::unexpected(CacheError{CacheError::InvalidSignature{signature.error()}});
  // The signature is checked over the digest passed in, which the comparison above has already
  // tied to the manifest.
  if (!kestrin_common::ed25519_verify(*key, digest, *signature)) {
    return std::unexpected(CacheError{CacheError::InvalidSignature{"signature did not verify"}});
  }
  return {};
}

}  // namespace kestrin_browser::cache
