#include "kestrin_browser/catalog/catalog_keyring.h"

#include "kestrin_browser/catalog/validation.h"
#include "kestrin_common/base64.h"
#include "kestrin_common/hex.h"

namespace kestrin_browser::catalog {

std::expected<CatalogManifest, CatalogError> CatalogKeyring::verify_signed_catalog(std::string_view envelope) const {
  using E = CatalogError;
  const auto fail = [](E::Variant error) { return std::unexpected(CatalogError{std::move(error)}); };

  // 1. The size test comes before any parsing.
  if (envelope.size() > MAX_CATALOG_BYTES) return fail(E::TooLarge{envelope.size()});
  // 2. The envelope.
  auto signed_catalog = read_signed_catalog(envelope);
  if (!signed_catalog) return fail(E::InvalidEnvelope{std::move(signed_catalog.error())});
  // 3. The key, exactly as named.
  const auto* key = find(signed_catalog->key_id);
  if (!key) return fail(E::UnknownKey{signed_catalog->key_id});
  // 4. The payload bytes, from canonical Base64 only.
  const auto payload = kestrin_common::base64_decode(signed_catalog->payload_base64);
  if (!payload) return fail(E::InvalidEnvelope{payload.error()});
  // 5 and 6. The signature text and its conversion to a signature.
  const auto signature_bytes = kestrin_common::hex_decode(signed_catalog->signature_hex);
  if (!signature_bytes) return fail(E::InvalidSignature{signature_bytes.error()});
  const auto signature = kestrin_common::Ed25519Signature::from_bytes(*signature_bytes);
  if (!signature) return fail(E::InvalidSignature{signature.error()});
  // 7. The signature covers the payload bytes exactly as decoded.
  if (!kestrin_common::ed25519_verify(*key, *payload, *signature)) {
    return fail(E::InvalidSignature{"signature did not verify"});
  }
  // 8 and 9. Only now is the payload read, then validated.
  auto manifest = read_catalog_manifest(kestrin_common::as_text(*payload));
  if (!manifest) return fail(E::InvalidCatalog{std::move(manifest.error())});
  if (auto valid = validate_catalog(*manifest); !valid) return std::unexpected(std::move(valid.error()));
  return std::move(*manifest);
}

}  // namespace kestrin_browser::catalog
