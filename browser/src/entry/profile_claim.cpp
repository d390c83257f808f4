/*
 * Takes the lock of the state folder, then of the cache folder, and gathers them into the claim
 * that the caller keeps. The first folder found in use ends the loop: hand_over tries to raise the
 * holder's window and its result becomes the exit status. A folder that cannot be locked is only
 * reported, so a claim may hold fewer locks than there are folders.
 */
#include "kestrin_browser/entry/profile_claim.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>

#include "kestrin_browser/configuration/browser_configuration.h"
#include "tarnel/native/macos.h"

namespace kestrin_browser::entry {
namespace {

using kestrin_common::FolderLock;

// A browser that has only just started may need a while before it shows its window.
constexpr std::chrono::seconds window_wait{20};

struct Folder {
  const char* kind;
  std::filesystem::path path;
};

// Returns the exit status for this start: 0 only when the holder's window was raised, 1 when the
// holder is unknown or raising it failed.
int hand_over(const Folder& folder, const FolderLock::InUse& in_use) {
  const std::string named = std::string("Kestrin is already running with the ") + folder.kind + " \"" +
                            folder.path.string() + "\" (process " +
                            (in_use.holder ? std::to_string(*in_use.holder) : std::string("unknown")) + ")";
  if (!in_use.holder) {
    std::fprintf(stderr, "%s, but its window could not be brought to the front: its process could not be read\n",
                 named.c_str());
    return 1;
  }
  if (auto raised = tarnel::native::macos::activate_running_instance(*in_use.holder, window_wait); !raised) {
    std::fprintf(stderr, "%s, but its window could not be brought to the front: %s\n", named.c_str(),
                 raised.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "%s: its window was brought to the front\n", named.c_str());
  return 0;
}

// The cache may be the state folder itself, or reach its lock file by another name.
bool held_already(const std::vector<FolderLock>& locks, const std::filesystem::path& folder) {
  struct stat status {};
  // Device and inode identify the file whatever path leads to it. When stat fails, for instance
  // because no lock file exists yet, the folder counts as not held and the caller goes on to try
  // the lock.
  if (::stat(FolderLock::file_in(folder).c_str(), &status) != 0) return false;
  for (const FolderLock& lock : locks) {
    if (lock.device() == status.st_dev && lock.inode() == status.st_ino) return true;
  }
  return false;
}

}  // namespace

std::expected<ProfileClaim, int> claim_profile() {
  const Folder folders[] = {{"state folder", configuration::state_dir_from_environment()},
                            {"cache folder", configuration::cache_root_from_environment()}};
  std::vector<FolderLock> locks;
  for (const Folder& folder : folders) {
    // With both settings naming one folder, the second round would otherwise ask for a lock this
    // process already has.
    if (held_already(locks, folder.path)) continue;
    auto outcome = FolderLock::try_lock(folder.path);
    if (auto* taken = std::get_if<FolderLock::InUse>(&outcome)) {
      // Returning here drops the locks gathered so far, so a state folder taken before a busy
      // cache folder is not kept.
      return std::unexpected(hand_over(folder, *taken));
    } else if (auto* unavailable = std::get_if<FolderLock::Unavailable>(&outcome)) {
      std::fprintf(stderr, "Kestrin cannot lock the %s \"%s\", so a second start on it is not kept out: %s\n",
                   folder.kind, folder.path.string().c_str(), unavailable->reason.c_str());
    } else {
      locks.push_back(std::move(std::get<FolderLock>(outcome)));
    }
  }
  return ProfileClaim(std::move(locks));
}

}  // namespace kestrin_browser::entry
