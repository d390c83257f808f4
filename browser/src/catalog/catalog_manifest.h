#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin_browser::catalog {

enum class ExperienceCategory : std::uint8_t { Object, Place, Character, Application };

// An icon or cover image.
struct MediaAsset {
  std::string url;
  std::uint64_t size_bytes = 0;
  std::string sha256_hex;

  bool operator==(const MediaAsset&) const = default;
};

// An experience's WebAssembly release.
struct ArtifactManifest {
  std::string url;
  std::uint64_t size_bytes = 0;
  std::string sha256_hex;     // 64 hexadecimal digits, either case
  std::string key_id;         // the artifact signing key
  std::string signature_hex;  // Ed25519 signature, 128 hexadecimal digits

  bool operator==(const ArtifactManifest&) const = default;
};

// One catalog entry. Texts compare byte for byte, lists element by element, sets as sets.
struct ExperienceManifest {
  std::string id;
  std::string version;
  std::string title;
  std::string summary;
  ExperienceCategory category = ExperienceCategory::Object;
  ArtifactManifest artifact;
  std::optional<MediaAsset> icon;
  std::optional<MediaAsset> cover;
  std::string initials;
  std::vector<std::string> tags;  // order and repeats kept
  std::set<std::string> required_entitlements;
  bool curated = false;

  bool operator==(const ExperienceManifest&) const = default;

  // Tile initials: the first three characters of the trimmed `initials`, or else the first
  // character of each of the title's first three words with ASCII letters in upper case.
  [[nodiscard]] std::string fallback_initials() const;
};

// The signed payload: the list of experiences.
struct CatalogManifest {
  std::uint32_t schema_version = 0;
  std::string catalog_id;
  std::uint64_t revision = 0;
  std::uint64_t generated_at_unix_ms = 0;
  std::set<std::string> allowed_client_ids;  // empty admits every client
  std::vector<ExperienceManifest> experiences;

  bool operator==(const CatalogManifest&) const = default;
};

// The envelope: the whole catalog file or HTTP body. Its own JSON is not signed.
struct SignedCatalog {
  std::string key_id;
  std::string payload_base64;
  std::string signature_hex;
};

// Strict readers of the two documents; the error is the JSON reader's text.
[[nodiscard]] std::expected<SignedCatalog, std::string> read_signed_catalog(std::string_view json);
[[nodiscard]] std::expected<CatalogManifest, std::string> read_catalog_manifest(std::string_view json);

}  // namespace kestrin_browser::catalog
