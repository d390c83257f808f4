/*
 * Builds the message for each catalog error by visiting its variant. The catalog size limit is
 * taken from the keyring's header, so the text follows the limit that is enforced.
 */
#include "kestrin_browser/catalog/catalog_error.h"

#include "kestrin_browser/catalog/catalog_keyring.h"

namespace kestrin_browser::catalog {

namespace {

using E = CatalogError;

struct Display {
  std::string operator()(const E::InvalidEnvelope& e) const { return "invalid catalog envelope: " + e.message; }
  std::string operator()(const E::UnknownKey& e) const { return "unknown catalog signing key: " + e.key_id; }
  std::string operator()(const E::InvalidSignature& e) const { return "invalid catalog signature: " + e.message; }
  std::string operator()(const E::InvalidCatalog& e) const { return "invalid catalog: " + e.message; }
  std::string operator()(const E::InvalidExperience& e) const {
    return "invalid experience " + e.id + ": " + e.message;
  }
  std::string operator()(const E::UnsupportedSchema& e) const {
    return "unsupported catalog schema: " + std::to_string(e.version);
  }
  // The count is the envelope's size when the keyring refuses it. From RemoteCatalogProvider it is
  // the declared length or the total at which reading stopped, so the real body may be larger.
  std::string operator()(const E::TooLarge& e) const {
    return "catalog is " + std::to_string(e.bytes) + " bytes; maximum is " + std::to_string(MAX_CATALOG_BYTES);
  }
  std::string operator()(const E::InsecureUrl& e) const { return "catalog URL must use HTTPS: " + e.url; }
  std::string operator()(const E::RequestFailed& e) const { return "catalog request failed: " + e.message; }
  std::string operator()(const E::Rollback& e) const {
    return "catalog rollback rejected: cached revision " + std::to_string(e.cached_revision) + ", received " +
           std::to_string(e.received_revision);
  }
  // Made when both manifests carry the same revision but differ in content, so one number
  // describes both.
  std::string operator()(const E::RevisionConflict& e) const {
    return "catalog revision " + std::to_string(e.revision) + " conflicts with the verified cached revision";
  }
  std::string operator()(const E::Io& e) const { return "catalog I/O failed for " + e.path.string() + ": " + e.message; }
};

}  // namespace

// Besides reporting a failure, CatalogRepository::remote_or_cached stores this text in its result
// when it falls back to the cached copy.
std::string display_text(const CatalogError& error) { return std::visit(Display{}, error.value); }

}  // namespace kestrin_browser::catalog
