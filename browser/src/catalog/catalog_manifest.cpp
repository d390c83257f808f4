/*
 * Binds the catalog types to their JSON keys and reads the two documents built from them. The
 * envelope is read first, and its decoded payload goes through the manifest reader only after
 * CatalogKeyring has verified the signature. The initials for an experience's tile are also worked
 * out here, from the parsed texts.
 */
#include "kestrin_browser/catalog/catalog_manifest.h"

#include <array>

#include "kestrin_common/ascii.h"
#include "kestrin_common/json_record.h"
#include "kestrin_common/utf8.h"
#include "kestrin_common/white_space.h"

namespace catalog = kestrin_browser::catalog;

namespace kestrin_common::json {

template <>
struct JsonEnum<catalog::ExperienceCategory> {
  static constexpr std::string_view name = "ExperienceCategory";
  // Names pair with enumerators by position: Character has the value 2 and so matches "character".
  // Reordering either list alone would silently change the category that is read.
  static constexpr std::array<std::string_view, 4> names = {"object", "place", "character", "application"};
};

template <>
struct JsonRecord<catalog::MediaAsset> {
  using R = catalog::MediaAsset;
  static constexpr std::string_view name = "MediaAsset";
  static constexpr FieldInfo fields[] = {
      field<&R::url>("url"),
      field<&R::size_bytes>("sizeBytes"),
      field<&R::sha256_hex>("sha256Hex"),
  };
};

template <>
struct JsonRecord<catalog::ArtifactManifest> {
  using R = catalog::ArtifactManifest;
  static constexpr std::string_view name = "ArtifactManifest";
  static constexpr FieldInfo fields[] = {
      field<&R::url>("url"),
      field<&R::size_bytes>("sizeBytes"),
      field<&R::sha256_hex>("sha256Hex"),
      field<&R::key_id>("keyId"),
      field<&R::signature_hex>("signatureHex"),
  };
};

// The artifact, icon and cover are nested records, so their specializations must be declared
// before this one is used to read a document.
template <>
struct JsonRecord<catalog::ExperienceManifest> {
  using R = catalog::ExperienceManifest;
  static constexpr std::string_view name = "ExperienceManifest";
  static constexpr FieldInfo fields[] = {
      field<&R::id>("id"),
      field<&R::version>("version"),
      field<&R::title>("title"),
      field<&R::summary>("summary"),
      field<&R::category>("category"),
      field<&R::artifact>("artifact"),
      field<&R::icon>("icon", Presence::Optional),
      field<&R::cover>("cover", Presence::Optional),
      field<&R::initials>("initials", Presence::Optional),
      field<&R::tags>("tags", Presence::Optional),
      field<&R::required_entitlements>("requiredEntitlements", Presence::Optional),
      field<&R::curated>("curated", Presence::Optional),
  };
};

// The allowedClientIds key may be left out. The set is then empty, which CatalogAudience treats as
// open to every client, so a catalog meant for some clients must carry the key.
template <>
struct JsonRecord<catalog::CatalogManifest> {
  using R = catalog::CatalogManifest;
  static constexpr std::string_view name = "CatalogManifest";
  static constexpr FieldInfo fields[] = {
      field<&R::schema_version>("schemaVersion"),
      field<&R::catalog_id>("catalogId"),
      field<&R::revision>("revision"),
      field<&R::generated_at_unix_ms>("generatedAtUnixMs"),
      field<&R::allowed_client_ids>("allowedClientIds", Presence::Optional),
      field<&R::experiences>("experiences"),
  };
};

// The payload travels as Base64 text inside the envelope, which lets the signature be checked over
// its exact bytes before they are parsed as JSON.
template <>
struct JsonRecord<catalog::SignedCatalog> {
  using R = catalog::SignedCatalog;
  static constexpr std::string_view name = "SignedCatalog";
  static constexpr FieldInfo fields[] = {
      field<&R::key_id>("keyId"),
      field<&R::payload_base64>("payloadBase64"),
      field<&R::signature_hex>("signatureHex"),
  };
};

}  // namespace kestrin_common::json

namespace kestrin_browser::catalog {

std::expected<SignedCatalog, std::string> read_signed_catalog(std::string_view json) {
  return kestrin_common::json::read_document<SignedCatalog>(json);
}

// Checks the JSON form only; the keyring passes the result to validate_catalog for the rules on
// its content.
std::expected<CatalogManifest, std::string> read_catalog_manifest(std::string_view json) {
  return kestrin_common::json::read_document<CatalogManifest>(json);
}

std::string ExperienceManifest::fallback_initials() const {
  using namespace kestrin_common;
  // Initials made only of white space count as absent and fall through to the title.
  if (const auto trimmed = trim_white_space(initials); !trimmed.empty()) {
    // The cut is made at a character boundary, not at three bytes: "Éa1b" gives "Éa1", which is
    // four bytes long.
    return std::string(trimmed.substr(0, utf8_prefix_bytes(trimmed, 3)));
  }
  std::string out;
  const auto words = split_white_space(title);
  for (std::size_t i = 0; i < words.size() && i < 3; ++i) {
    // The first character is taken by its UTF-8 length, so a multi-byte letter is never split. The
    // title "éclair shop" gives "éS": the two-byte é is left as it is and the s is raised. A title
    // without words gives an empty string.
    out += ascii_uppercase(words[i].substr(0, decode_utf8_scalar(words[i]).length));
  }
  return out;
}

}  // namespace kestrin_browser::catalog
