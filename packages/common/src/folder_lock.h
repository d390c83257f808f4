#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace kestrin_common {

// An exclusive advisory lock (flock) on the file "kestrin.lock" in a folder, held for as long as
// the object lives. The kernel drops it when the process ends in any way, a kill -9 included, so
// a lock never outlives its holder. The holder writes its process id into the file, for a later
// process that finds the folder taken to name it.
class FolderLock {
 public:
  // The folder is taken: the process that holds it, when its id could be read.
  struct InUse {
    std::optional<pid_t> holder;
  };
  // The folder cannot hold a lock (it cannot be made or written, or its file system has no
  // locks): why, in the operating system's words.
  struct Unavailable {
    std::string reason;
  };
  using Outcome = std::variant<FolderLock, InUse, Unavailable>;

  // Creates the folder and the lock file when missing and tries the lock without waiting. Nothing
  // else in the folder is touched; a taken folder is only read.
  [[nodiscard]] static Outcome try_lock(const std::filesystem::path& folder);

  [[nodiscard]] static std::filesystem::path file_in(const std::filesystem::path& folder);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // The lock file's device and inode: two folder names that reach the same file are one lock.
  [[nodiscard]] dev_t device() const { return device_; }
  [[nodiscard]] ino_t inode() const { return inode_; }

 private:
  FolderLock(int descriptor, dev_t device, ino_t inode) : descriptor_(descriptor), device_(device), inode_(inode) {}

  int descriptor_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace kestrin_common
