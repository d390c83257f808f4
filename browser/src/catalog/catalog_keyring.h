#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "kestrin_browser/catalog/catalog_error.h"
#include "kestrin_browser/catalog/catalog_manifest.h"
#include "kestrin_common/ed25519.h"

namespace kestrin_browser::catalog {

// The largest signed envelope accepted, 4 MiB.
inline constexpr std::uint64_t MAX_CATALOG_BYTES = 4194304;

// The trusted catalog signing keys by key id (matched exactly). Built once from the compiled-in
// trust manifest and read-only afterwards, so it may be used from any thread.
class CatalogKeyring {
 public:
  CatalogKeyring() = default;

  // A later key with the same id replaces the earlier one.
  void insert(std::string key_id, const kestrin_common::Ed25519PublicKey& key);
  [[nodiscard]] const kestrin_common::Ed25519PublicKey* find(std::string_view key_id) const;
  [[nodiscard]] bool empty() const { return keys_.empty(); }
  [[nodiscard]] std::size_t size() const { return keys_.size(); }

  // Turns the raw bytes of a signed envelope into a verified and validated manifest. Nothing of the
  // payload is parsed before its signature has been verified with a key of this keyring.
  [[nodiscard]] std::expected<CatalogManifest, CatalogError> verify_signed_catalog(std::string_view envelope) const;

 private:
  std::map<std::string, kestrin_common::Ed25519PublicKey, std::less<>> keys_;
};

}  // namespace kestrin_browser::catalog
