/*
 * Builds signed test artifacts and the catalog entries that describe them. make_artifact hashes
 * the bytes, signs the digest and fills in a manifest; catalog_entry turns that manifest into
 * JSON, and artifact_bytes supplies repeatable content.
 */
#include "artifact_fixtures.h"

#include "kestrin_common/hex.h"
#include "kestrin_common/sha256.h"

namespace kestrin_browser::testing {

SignedArtifact make_artifact(std::string_view id, std::string_view version, std::string bytes, const TestKey& key,
                             std::string_view key_id, std::string_view url) {
  // Taken from the bytes before they are moved into the result below.
  const auto digest = kestrin_common::Sha256::digest(bytes);
  SignedArtifact out;
  out.manifest.id = std::string(id);
  out.manifest.version = std::string(version);
  out.manifest.title = "Test " + std::string(id);
  out.manifest.summary = "A test experience.";
  out.manifest.category = catalog::ExperienceCategory::Application;
  out.manifest.artifact.url = std::string(url);
  out.manifest.artifact.size_bytes = bytes.size();
  out.manifest.artifact.sha256_hex = kestrin_common::hex_encode(digest);
  out.manifest.artifact.key_id = std::string(key_id);
  // Signs the raw digest bytes, not their hexadecimal text, so a verifier has to decode sha256_hex
  // first.
  out.manifest.artifact.signature_hex =
      key.sign_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  out.bytes = std::move(bytes);
  return out;
}

// The category text is fixed and matches the value that make_artifact sets.
nlohmann::ordered_json catalog_entry(const catalog::ExperienceManifest& m) {
  return {
      {"id", m.id},
      {"version", m.version},
      {"title", m.title},
      {"summary", m.summary},
      {"category", "application"},
      {"artifact",
       {{"url", m.artifact.url},
        {"sizeBytes", m.artifact.size_bytes},
        {"sha256Hex", m.artifact.sha256_hex},
        {"keyId", m.artifact.key_id},
        {"signatureHex", m.artifact.signature_hex}}},
      {"tags", {"test"}},
      {"curated", true},
  };
}

std::string artifact_bytes(std::size_t size, std::uint8_t seed) {
  std::string bytes(size, '\0');
  // Adding 1 keeps the starting state from being zero for seed 0.
  std::uint32_t state = 0x9e3779b9u * (seed + 1u);
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte, because the low bits of such a generator repeat after short periods.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace kestrin_browser::testing
