#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "sarvo/task.h"

// Asynchronous file operations. Each runs as a job on the current runtime's blocking pool while the
// calling task waits; a job that could not run to its end gives std::errc::operation_canceled.
namespace sarvo::fs {

using Bytes = std::vector<std::uint8_t>;

// Reads a whole file.
Task<std::expected<Bytes, std::error_code>> read(std::filesystem::path path);

// Creates a folder and every missing parent.
Task<std::expected<void, std::error_code>> create_dir_all(std::filesystem::path path);

namespace detail {
struct FileDescriptor;
}

// An open file for writing. Closing happens when the last user is gone: the File object and any
// write still running on the blocking pool for it, so aborting a task mid-write is safe.
class File {
 public:
  // Opens the file for writing, creating it or cutting it to length 0.
  static Task<std::expected<File, std::error_code>> create(std::filesystem::path path);

  File(File&&) noexcept = default;
  File& operator=(File&&) noexcept = default;
  ~File();

  // Writes every byte; a write that accepts no bytes is an error (std::errc::io_error).
  Task<std::expected<void, std::error_code>> write_all(Bytes bytes);
  // Flushes data and metadata to stable storage (fsync).
  Task<std::expected<void, std::error_code>> sync_all();

 private:
  explicit File(std::shared_ptr<detail::FileDescriptor> fd) : fd_(std::move(fd)) {}
  std::shared_ptr<detail::FileDescriptor> fd_;
};

}  // namespace sarvo::fs
