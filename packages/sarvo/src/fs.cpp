/*
 * File operations run as blocking system calls inside pool jobs, while the coroutine that started
 * them awaits the result. A job reports its own error code, and the join layer adds a second level
 * for jobs that did not complete; both are flattened into one before the caller sees them. An open
 * file is a shared descriptor that each write or sync job co-owns.
 */
#include "sarvo/fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "sarvo/runtime.h"

namespace sarvo::fs {
namespace detail {

// Copying is deleted because two owners would close the same descriptor number twice, possibly
// hitting an unrelated file that had reused it.
struct FileDescriptor {
  explicit FileDescriptor(int value) : fd(value) {}
  FileDescriptor(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

}  // namespace detail

namespace {

// Call it straight after the failed system call, before another call can overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

std::error_code job_error() { return std::make_error_code(std::errc::operation_canceled); }

// The job's own result, or operation_canceled when the job did not run to its end.
template <class T>
std::expected<T, std::error_code> job_outcome(std::expected<std::expected<T, std::error_code>, JoinError> outcome) {
  // Both kinds of JoinError end up as operation_canceled, so the text of a thrown exception is not
  // passed on.
  if (!outcome) return std::unexpected(job_error());
  return std::move(*outcome);
}

std::expected<Bytes, std::error_code> read_blocking(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  // On an error return, the error code is built before this destructor closes the descriptor, so
  // close cannot disturb errno first.
  detail::FileDescriptor owner(fd);
  Bytes bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    // A read may return less than asked, so only 0 ends the loop: 70000 bytes may arrive as 65536,
    // then 4464, then 0.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace

// Each operation first starts its blocking job and only then waits for it: the job owns copies of
// everything it uses, so an aborted task leaves nothing dangling behind it.

Task<std::expected<Bytes, std::error_code>> read(std::filesystem::path path) {
  auto job = spawn_blocking([path] { return read_blocking(path); });
  co_return job_outcome(co_await job);
}

Task<std::expected<void, std::error_code>> create_dir_all(std::filesystem::path path) {
  auto job = spawn_blocking([path]() -> std::expected<void, std::error_code> {
    std::error_code ec;
    // A folder that already exists leaves `ec` clear and counts as success.
    std::filesystem::create_directories(path, ec);
    if (ec) return std::unexpected(ec);
    return {};
  });
  co_return job_outcome(co_await job);
}

Task<std::expected<File, std::error_code>> File::create(std::filesystem::path path) {
  using Opened = std::shared_ptr<detail::FileDescriptor>;
  auto job = spawn_blocking([path]() -> std::expected<Opened, std::error_code> {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(last_error());
    // Ownership starts inside the job, so if the awaiting task is gone, discarding the result
    // still closes the file.
    return std::make_shared<detail::FileDescriptor>(fd);
  });
  auto opened = job_outcome(co_await job);
  if (!opened) co_return std::unexpected(opened.error());
  co_return File(std::move(*opened));
}

File::~File() = default;

Task<std::expected<void, std::error_code>> File::write_all(Bytes bytes) {
  auto job = spawn_blocking([fd = fd_, data = std::move(bytes)]() -> std::expected<void, std::error_code> {
    std::size_t done = 0;
    // A write may accept only part: if 6 of 10 bytes go out, the next call sends 4 from offset 6.
    // Empty input succeeds without a call, and after an error the bytes already written stay in
    // the file.
    while (done < data.size()) {
      const ssize_t n = ::write(fd->fd, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
      done += static_cast<std::size_t>(n);
    }
    return {};
  });
  co_return job_outcome(co_await job);
}

Task<std::expected<void, std::error_code>> File::sync_all() {
  // Await earlier writes first, since a write job still running on another pool thread may not be
  // covered by this sync.
  auto job = spawn_blocking([fd = fd_]() -> std::expected<void, std::error_code> {
    if (::fsync(fd->fd) != 0) return std::unexpected(last_error());
    return {};
  });
  co_return job_outcome(co_await job);
}

}  // namespace sarvo::fs
