#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin_common/ed25519.h"

namespace kestrin_browser::configuration {

struct TrustedKey {
  std::string key_id;          // the id signed documents name in their own keyId
  std::string public_key_hex;  // 32-byte Ed25519 public key, 64 hexadecimal digits
};

// The keys trusted to sign catalogs and artifacts, fixed when the program is built.
struct TrustManifest {
  std::vector<TrustedKey> catalog_keys;
  std::vector<TrustedKey> artifact_keys;
};

// Strict reader of the trust manifest document; the error is the JSON reader's text.
[[nodiscard]] std::expected<TrustManifest, std::string> read_trust_manifest(std::string_view json);

// An Ed25519 public key from hexadecimal digits (either case): 32 bytes that are a valid point.
[[nodiscard]] std::expected<kestrin_common::Ed25519PublicKey, std::string> parse_key(std::string_view hex);

// The trust manifest compiled into the program from the build's KESTRIN_BROWSER_TRUSTED_KEYS_JSON
// ("{}", no keys, when the build gave none).
[[nodiscard]] std::string_view compiled_trust_manifest();

// The build's default catalog URL: https://<host>/native-releases/browser/catalog.json for the host
// the build chose, or empty when it chose none.
[[nodiscard]] std::string_view default_catalog_url();

}  // namespace kestrin_browser::configuration
