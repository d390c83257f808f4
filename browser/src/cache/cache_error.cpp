/*
 * Gives each cache error its message by visiting the variant, and builds the Io alternative from
 * an operating-system error.
 */
#include "kestrin_browser/cache/cache_error.h"


namespace kestrin_browser::cache {

namespace {
// std::visit needs a call operator for each alternative, so adding one to CacheError::Variant
// without an overload here stops the build.
struct Display {
  std::string operator()(const CacheError::PlatformDirectoryUnavailable&) const {
    return "platform cache directory is unavailable";
  }
  std::string operator()(const CacheError::InsecureUrl& e) const { return "remote artifact URL must use HTTPS: " + e.url; }
  std::string operator()(const CacheError::UnknownKey& e) const { return "unknown artifact signing key: " + e.key_id; }
  std::string operator()(const CacheError::InvalidSignature& e) const { return "invalid artifact signature: " + e.message; }
  std::string operator()(const CacheError::SizeMismatch& e) const {
    return "artifact size mismatch: expected " + std::to_string(e.expected) + ", received " + std::to_string(e.received);
  }
  // ArtifactKeyring fills these with the manifest's digest text as it was spelled there, then the
  // digest computed from the received data; the two may differ in letter case as well.
  std::string operator()(const CacheError::DigestMismatch& e) const {
    return "artifact digest mismatch: expected " + e.expected + ", received " + e.received;
  }
  std::string operator()(const CacheError::InvalidMetadata& e) const { return "invalid cache metadata: " + e.message; }
  std::string operator()(const CacheError::DownloadFailed& e) const { return "artifact download failed: " + e.message; }
  std::string operator()(const CacheError::Io& e) const {
    return "cache I/O failed for " + e.path.string() + ": " + e.message;
  }
};
}  // namespace

std::string display_text(const CacheError& error) { return std::visit(Display{}, error.value); }

// Only the path and the text are kept, not the numeric code, so a caller that must tell one system
// error from another has to look at the error_code before converting it.
CacheError io_error(const std::filesystem::path& path, const std::error_code& error) {
  return CacheError{CacheError::Io{path, error.message()}};
}

}  // namespace kestrin_browser::cache
