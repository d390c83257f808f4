/*
 * Replaces files by way of a temporary sibling and clears away siblings that ended processes left
 * behind. atomic_replace creates the folder, writes the sibling and renames it, and stops at the
 * first failing step, returning that step with its path and error text. The process id in the
 * sibling's name links both halves: remove_stale_temporaries filters a folder by stem, and
 * is_stale_temporary reads the id back to ask whether its process still exists.
 */
#include "kestrin_common/atomic_replace.h"
#include "kestrin_common/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>

namespace kestrin_common {

namespace {

std::string os_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Writes all bytes to a new or truncated file; returns 0 or the errno of the failing step.
int write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // No progress on a non-empty request could loop forever, so it counts as an I/O error.
    if (written == 0) {
      error = EIO;
      break;
    }
    // write() may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // A close error can report a failed delayed write (NFS, full quota): the file is incomplete.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// Includes the dot because extension() returns it; replace_extension() adds it by itself.
constexpr std::string_view temporary_prefix = ".tmp-";

}  // namespace

std::filesystem::path sibling_temporary_path(const std::filesystem::path& target) {
  auto temporary = target;
  temporary.replace_extension("tmp-" + std::to_string(::getpid()));
  return temporary;
}

std::expected<void, AtomicReplaceError> atomic_replace(const std::filesystem::path& target, std::string_view bytes) {
  using Step = AtomicReplaceError::Step;
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(AtomicReplaceError{Step::CreateFolder, folder, ec.message()});

  const auto temporary = sibling_temporary_path(target);
  if (const int error = write_whole_file(temporary, bytes)) {
    return std::unexpected(AtomicReplaceError{Step::WriteTemporary, temporary, os_text(error)});
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    return std::unexpected(AtomicReplaceError{Step::Rename, target, os_text(errno)});
  }
  return {};
}

bool is_stale_temporary(const std::filesystem::path& file) {
  const std::string extension = file.extension().string();
  if (!extension.starts_with(temporary_prefix)) return false;
  const std::string_view digits = std::string_view(extension).substr(temporary_prefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The whole rest must be one positive number: "42x" stops at the x and is refused, as are no
  // digits and a number too large for pid_t.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return false;
  if (pid == ::getpid()) return false;
  return !process_exists(pid);
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder, std::string_view stem) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return 0;
  std::size_t removed = 0;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const auto& path = entries->path();
    // "catalog.tmp-4242" has the stem "catalog", the same as its target "catalog.json".
    if (!stem.empty() && path.stem() != stem) continue;
    std::error_code ignored;
    if (entries->is_regular_file(ignored) && is_stale_temporary(path) && std::filesystem::remove(path, ignored)) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace kestrin_common
