#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

namespace kestrin_browser::cache {

// The one error of the artifact cache and of artifact downloads.
struct CacheError {
  struct PlatformDirectoryUnavailable {};
  struct InsecureUrl {
    std::string url;
  };
  struct UnknownKey {
    std::string key_id;
  };
  struct InvalidSignature {
    std::string message;
  };
  struct SizeMismatch {
    std::uint64_t expected;
    std::uint64_t received;
  };
  struct DigestMismatch {
    std::string expected;
    std::string received;
  };
  struct InvalidMetadata {
    std::string message;
  };
  struct DownloadFailed {
    std::string message;
  };
  struct Io {
    std::filesystem::path path;
    std::string message;
  };

  using Variant = std::variant<PlatformDirectoryUnavailable, InsecureUrl, UnknownKey, InvalidSignature, SizeMismatch,
                               DigestMismatch, InvalidMetadata, DownloadFailed, Io>;
  Variant value;

  // DownloadFailed and Io may succeed when tried again; the others will not.
  [[nodiscard]] bool retryable() const {
    return std::holds_alternative<DownloadFailed>(value) || std::holds_alternative<Io>(value);
  }
};

// "artifact size mismatch: expected 10, received 9", "cache I/O failed for /x: No such file", ...
[[nodiscard]] std::string display_text(const CacheError& error);

// The Io variant for a path and an operating-system error, keeping the error's text.
[[nodiscard]] CacheError io_error(const std::filesystem::path& path, const std::error_code& error);

}  // namespace kestrin_browser::cache
