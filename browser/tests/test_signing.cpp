/*
 * Makes Ed25519 keys with libsodium and uses them to sign catalog JSON for tests. A manifest is
 * dumped to text once, and that same text is both signed and base64-encoded into the envelope.
 * Tests that want a changed but correctly signed manifest must therefore edit the JSON before
 * signing it.
 */
#include "test_signing.h"

#include <sodium.h>

#include <stdexcept>

#include "kestrin_common/base64.h"
#include "kestrin_common/hex.h"

namespace kestrin_browser::testing {

TestKey::TestKey() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0 || crypto_sign_keypair(public_.data(), secret_.data()) != 0) {
    throw std::runtime_error("no test key");
  }
}

TestKey::TestKey(const std::array<std::uint8_t, 32>& seed) {
  if (sodium_init() < 0 || crypto_sign_seed_keypair(public_.data(), secret_.data(), seed.data()) != 0) {
    throw std::runtime_error("no test key");
  }
}

kestrin_common::Ed25519PublicKey TestKey::public_key() const {
  return kestrin_common::Ed25519PublicKey::from_bytes(public_).value();
}

std::string TestKey::public_hex() const { return kestrin_common::hex_encode(public_); }

std::string TestKey::sign_hex(std::string_view message) const {
  std::array<std::uint8_t, 64> signature{};
  // An Ed25519 signature is always 64 bytes, so the length output is not requested; the hex text
  // has 128 characters.
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_.data());
  return kestrin_common::hex_encode(signature);
}

// The digest and signature only have the right length, 64 and 128 hex digits for 32 and 64 bytes.
// They are not computed from any artifact.
nlohmann::ordered_json valid_experience(std::string_view id) {
  return {
      {"id", id},
      {"version", "1.0.0"},
      {"title", "Orbit Garden"},
      {"summary", "A small garden in orbit."},
      {"category", "place"},
      {"artifact",
       {{"url", "https://cdn.example.test/orbit.wasm"},
        {"sizeBytes", 1024},
        {"sha256Hex", std::string(64, 'a')},
        {"keyId", "artifact-key"},
        {"signatureHex", std::string(128, '0')}}},
  };
}

nlohmann::ordered_json valid_manifest(std::uint64_t revision) {
  return {
      {"schemaVersion", 1},
      {"catalogId", "kestrin-test"},
      {"revision", revision},
      {"generatedAtUnixMs", 1700000000000},
      {"experiences", nlohmann::ordered_json::array({valid_experience("orbit-garden")})},
  };
}

// The signature covers the raw payload, not its base64 text. The key_id is written as given and
// not compared with the key, so a test can pair them wrongly on purpose.
std::string signed_envelope(std::string_view payload, std::string_view key_id, const TestKey& key) {
  return nlohmann::ordered_json{
      {"keyId", key_id},
      {"payloadBase64", kestrin_common::base64_encode(kestrin_common::as_bytes(payload))},
      {"signatureHex", key.sign_hex(payload)},
  }
      .dump();
}

std::string signed_manifest(const nlohmann::ordered_json& manifest, std::string_view key_id, const TestKey& key) {
  return signed_envelope(manifest.dump(), key_id, key);
}

}  // namespace kestrin_browser::testing
