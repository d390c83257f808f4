#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "kestrin_common/bytes.h"

namespace kestrin_common {

// An Ed25519 public key (RFC 8032) that passed the point check: the 32 bytes are the canonical
// encoding of a point of the main subgroup that is not of small order.
class Ed25519PublicKey {
 public:
  // Fails with "public key must be 32 bytes" for another length, or with the point check's message.
  [[nodiscard]] static std::expected<Ed25519PublicKey, std::string> from_bytes(ByteView bytes);

  [[nodiscard]] const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }
  bool operator==(const Ed25519PublicKey&) const = default;

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

class Ed25519Signature {
 public:
  // Fails for any length but 64 bytes.
  [[nodiscard]] static std::expected<Ed25519Signature, std::string> from_bytes(ByteView bytes);

  [[nodiscard]] const std::array<std::uint8_t, 64>& bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, 64> bytes_{};
};

// RFC 8032 verification of `signature` over `message` (libsodium, which also refuses non-canonical
// signatures).
[[nodiscard]] bool ed25519_verify(const Ed25519PublicKey& key, ByteView message, const Ed25519Signature& signature);

}  // namespace kestrin_common
