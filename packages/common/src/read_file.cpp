/*
 * Reads a file through one descriptor in chunks until end of file. The size from fstat only
 * reserves memory, so a file that reports size 0 or grows meanwhile is still read to its end.
 */
#include "kestrin_common/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrin_common {

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  const auto fail = [] { return std::unexpected(std::error_code(errno, std::generic_category())); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail();
  // Closes on each return below; the returned error is built first, so close cannot overwrite
  // errno.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat info{};
  if (::fstat(fd, &info) != 0) return fail();
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  std::string content;
  if (info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    const auto got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // Interrupted by a signal before any data arrived, so the same read is repeated.
      if (errno == EINTR) continue;
      return fail();
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace kestrin_common
