#pragma once

// The layer's file-loading error.

#include <string>
#include <system_error>

namespace tarnel::fs {

class Error {
 public:
  enum class Kind { IOError, DownloadFailed, AndroidAssetLoadingError, IOSAssetNoSuchFile, IOSAssetNoData };

  [[nodiscard]] static Error io(std::error_code error) { return Error(Kind::IOError, error); }
  explicit Error(Kind kind) : kind_(kind) {}

  [[nodiscard]] Kind kind() const { return kind_; }
  // The system I/O error of an `IOError`.
  [[nodiscard]] std::error_code io_error() const { return io_error_; }

 private:
  Error(Kind kind, std::error_code error) : kind_(kind), io_error_(error) {}

  Kind kind_;
  std::error_code io_error_;
};

// The variant name; an `IOError` adds the system's text in parentheses.
[[nodiscard]] std::string to_string(const Error& error);

}  // namespace tarnel::fs
