/*
 * Turns raw bytes into key and signature objects of fixed length and verifies detached signatures
 * with libsodium. A key also passes a point check when it is built, so verification has only a yes
 * or no to report. The functions that call libsodium go through ensure_sodium first, so callers
 * need no set-up step.
 */
#include "kestrin_common/ed25519.h"

#include <sodium.h>

#include <algorithm>

#include "kestrin_common/fatal.h"

namespace kestrin_common {

namespace {

// sodium_init returns 1 when the library was already initialised and -1 on failure, hence the test
// for >= 0.
void ensure_sodium() {
  // sodium_init is thread-safe and idempotent; the static makes it run once.
  static const bool ready = sodium_init() >= 0;
  if (!ready) fatal("libsodium could not be initialised");
}

}  // namespace

std::expected<Ed25519PublicKey, std::string> Ed25519PublicKey::from_bytes(ByteView bytes) {
  // The length must be settled first, because the point check reads 32 bytes from a bare pointer.
  if (bytes.size() != 32) return std::unexpected(std::string("public key must be 32 bytes"));
  ensure_sodium();
  if (crypto_core_ed25519_is_valid_point(bytes.data()) != 1) {
    return std::unexpected(std::string("public key is not a valid Ed25519 point"));
  }
  Ed25519PublicKey key;
  std::ranges::copy(bytes, key.bytes_.begin());
  return key;
}

// Only the length is checked here; a malformed signature shows up later as false from
// ed25519_verify.
std::expected<Ed25519Signature, std::string> Ed25519Signature::from_bytes(ByteView bytes) {
  if (bytes.size() != 64) {
    return std::unexpected("signature must be 64 bytes, got " + std::to_string(bytes.size()));
  }
  Ed25519Signature signature;
  std::ranges::copy(bytes, signature.bytes_.begin());
  return signature;
}

bool ed25519_verify(const Ed25519PublicKey& key, ByteView message, const Ed25519Signature& signature) {
  ensure_sodium();
  return crypto_sign_verify_detached(signature.bytes().data(), message.data(), message.size(),
                                     key.bytes().data()) == 0;
}

}  // namespace kestrin_common
