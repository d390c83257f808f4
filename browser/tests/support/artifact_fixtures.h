#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "kestrin_browser/catalog/catalog_manifest.h"
#include "test_signing.h"

namespace kestrin_browser::testing {

// Artifact bytes and a catalog entry that names them: size, SHA-256 and the Ed25519 signature over
// the raw digest, made with a test key.
struct SignedArtifact {
  std::string bytes;
  catalog::ExperienceManifest manifest;
};

[[nodiscard]] SignedArtifact make_artifact(std::string_view id, std::string_view version, std::string bytes,
                                           const TestKey& key, std::string_view key_id, std::string_view url);

// The catalog entry of a signed artifact, curated so that its tile shows on the start page.
[[nodiscard]] nlohmann::ordered_json catalog_entry(const catalog::ExperienceManifest& m);

// Deterministic filler bytes.
[[nodiscard]] std::string artifact_bytes(std::size_t size, std::uint8_t seed = 1);

}  // namespace kestrin_browser::testing
