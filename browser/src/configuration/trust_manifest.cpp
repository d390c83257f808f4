/*
 * Reads the trust manifest's JSON into plain structs and turns hexadecimal text into Ed25519 keys.
 * The two JsonRecord specialisations tell read_document which JSON name fills which field. Reading
 * the manifest leaves the key texts undecoded, so a bad key shows up only when parse_key is called
 * on it.
 */
#include "kestrin_browser/configuration/trust_manifest.h"

#include "kestrin_common/hex.h"
#include "kestrin_common/json_record.h"

namespace configuration = kestrin_browser::configuration;

namespace kestrin_common::json {

template <>
struct JsonRecord<configuration::TrustedKey> {
  using R = configuration::TrustedKey;
  static constexpr std::string_view name = "TrustedKey";
  static constexpr FieldInfo fields[] = {
      field<&R::key_id>("keyId"),
      field<&R::public_key_hex>("publicKeyHex"),
  };
};

// Both lists are optional, so "{}" is a valid manifest with no keys. The fields of a TrustedKey
// carry no such mark.
template <>
struct JsonRecord<configuration::TrustManifest> {
  using R = configuration::TrustManifest;
  static constexpr std::string_view name = "TrustManifest";
  static constexpr FieldInfo fields[] = {
      field<&R::catalog_keys>("catalogKeys", Presence::Optional),
      field<&R::artifact_keys>("artifactKeys", Presence::Optional),
  };
};

}  // namespace kestrin_common::json

namespace kestrin_browser::configuration {

std::expected<TrustManifest, std::string> read_trust_manifest(std::string_view json) {
  return kestrin_common::json::read_document<TrustManifest>(json);
}

std::expected<kestrin_common::Ed25519PublicKey, std::string> parse_key(std::string_view hex) {
  const auto bytes = kestrin_common::hex_decode(hex);
  // The decoder's own text is passed on unchanged, so the caller can add its context.
  if (!bytes) return std::unexpected(bytes.error());
  // Ed25519PublicKey refuses another length with "public key must be 32 bytes", then checks the point.
  return kestrin_common::Ed25519PublicKey::from_bytes(*bytes);
}

}  // namespace kestrin_browser::configuration
