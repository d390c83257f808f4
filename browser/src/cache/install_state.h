#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace kestrin_browser::cache {

// The progress of preparing one experience, as the chrome shows it.
struct InstallState {
  // The install lock is held and the cache is being examined.
  struct Checking {};
  // One report per received chunk.
  struct Downloading {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
  };
  // The download is complete and flushed; it is being verified and installed.
  struct Verifying {};
  // The artifact is ready; `downloaded` only when this preparation downloaded it.
  struct Installed {
    std::filesystem::path path;
    std::string version;
    bool downloaded = false;
  };
  // The install attempt failed; retryable for download and I/O failures.
  struct Failed {
    std::string message;
    bool retryable = false;
  };

  using Variant = std::variant<Checking, Downloading, Verifying, Installed, Failed>;
  Variant value;
};

// Called from the delivery task, one call at a time, with each state in the order made.
using ProgressCallback = std::function<void(InstallState)>;

}  // namespace kestrin_browser::cache
