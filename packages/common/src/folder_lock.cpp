#include "kestrin_common/folder_lock.h"
#include "kestrin_common/process.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <system_error>
#include <string_view>
#include <thread>
#include <utility>

namespace kestrin_common {
namespace {

namespace fs = std::filesystem;

std::string error_text(int error) { return std::generic_category().message(error); }

std::optional<pid_t> read_pid(int descriptor) {
  char text[32] = {};
  const ssize_t length = ::pread(descriptor, text, sizeof text - 1, 0);
  if (length <= 0) return std::nullopt;
  std::string_view digits(text, static_cast<std::size_t>(length));
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) digits.remove_suffix(1);
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The holder writes its id right after it takes the lock, so a file read in between is empty or
// still names the holder before it, which has ended: it is read again for a moment.
std::optional<pid_t> read_holder(int descriptor) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (const auto pid = read_pid(descriptor); pid && process_exists(*pid)) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return std::nullopt;
}

}  // namespace

fs::path FolderLock::file_in(const fs::path& folder) { return folder / "kestrin.lock"; }

FolderLock::Outcome FolderLock::try_lock(const fs::path& folder) {
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Unavailable{"it cannot be made: " + error.message()};
  }
  const fs::path file = file_in(folder);
  // Never through a link: the holder empties and rewrites the file.
  bool writable = true;
  int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (descriptor < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    // A lock file that already stands in a read-only folder still takes a lock.
    writable = false;
    descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (descriptor < 0) return Unavailable{file.string() + ": " + error_text(errno)};
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    Unavailable unavailable{file.string() + ": " + error_text(errno)};
    ::close(descriptor);
    return unavailable;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return Unavailable{file.string() + ": not a regular file"};
  }
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      InUse in_use{read_holder(descriptor)};
      ::close(descriptor);
      return in_use;
    }
    Unavailable unavailable{file.string() + ": " + error_text(errno)};
    ::close(descriptor);
    return unavailable;
  }
  if (writable) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Only a help for whoever finds the folder taken; the lock holds without it.
    if (::ftruncate(descriptor, 0) == 0) (void)!::pwrite(descriptor, pid.data(), pid.size(), 0);
  }
  return FolderLock(descriptor, status.st_dev, status.st_ino);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), device_(other.device_), inode_(other.inode_) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

// Closing the only descriptor releases the lock; the file stays for the next holder.
FolderLock::~FolderLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace kestrin_common
