#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "kestrin_common/bytes.h"

namespace kestrin_common {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Streaming SHA-256 (FIPS 180-4) on OpenSSL's libcrypto, which picks the CPU's SHA extensions where
// they exist. Feed the data in pieces of any size, then take the digest once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(ByteView bytes);
  void update(std::string_view text) { update(as_bytes(text)); }

  // The digest of everything fed so far; the object starts over afterwards.
  [[nodiscard]] Sha256Digest finish();

  [[nodiscard]] static Sha256Digest digest(ByteView bytes);
  [[nodiscard]] static Sha256Digest digest(std::string_view text) { return digest(as_bytes(text)); }

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace kestrin_common
