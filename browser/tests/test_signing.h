#pragma once

// Keys and signed catalogs made by the tests themselves; no private key lives in the program.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kestrin_common/ed25519.h"

namespace kestrin_browser::testing {

class TestKey {
 public:
  // A fresh random key pair.
  TestKey();
  // The key pair of a fixed 32-byte seed (RFC 8032), for inputs that must verify across runs.
  explicit TestKey(const std::array<std::uint8_t, 32>& seed);

  [[nodiscard]] kestrin_common::Ed25519PublicKey public_key() const;
  [[nodiscard]] std::string public_hex() const;
  [[nodiscard]] std::string sign_hex(std::string_view message) const;

 private:
  std::array<std::uint8_t, 32> public_{};
  std::array<std::uint8_t, 64> secret_{};
};

// A valid catalog experience and manifest, for tests to modify.
[[nodiscard]] nlohmann::ordered_json valid_experience(std::string_view id);
[[nodiscard]] nlohmann::ordered_json valid_manifest(std::uint64_t revision = 1);

// The envelope, compact JSON, signing the payload bytes as given.
[[nodiscard]] std::string signed_envelope(std::string_view payload, std::string_view key_id, const TestKey& key);
[[nodiscard]] std::string signed_manifest(const nlohmann::ordered_json& manifest, std::string_view key_id,
                                          const TestKey& key);

}  // namespace kestrin_browser::testing
