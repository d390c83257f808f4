#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kestrin_browser/catalog/catalog_error.h"
#include "kestrin_browser/catalog/catalog_manifest.h"
#include "kestrin_common/ed25519_keyring.h"

namespace kestrin_browser::catalog {

// The largest signed envelope accepted, 4 MiB.
inline constexpr std::uint64_t MAX_CATALOG_BYTES = 4194304;

// The trusted catalog signing keys by key id (matched exactly). Built once from the compiled-in
// trust manifest and read-only afterwards, so it may be used from any thread.
class CatalogKeyring : public kestrin_common::Ed25519Keyring {
 public:
  // Turns the raw bytes of a signed envelope into a verified and validated manifest. Nothing of the
  // payload is parsed before its signature has been verified with a key of this keyring.
  [[nodiscard]] std::expected<CatalogManifest, CatalogError> verify_signed_catalog(std::string_view envelope) const;
};

}  // namespace kestrin_browser::catalog
