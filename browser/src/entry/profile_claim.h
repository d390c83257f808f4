#pragma once

// One browser per state folder. X11, unlike a desktop that starts an application only once, lets
// a second start run beside the first on the same files; each writes the preferences whole from
// its own memory and cleans up what it takes for leftovers, so the two would undo each other's
// changes. A start therefore takes its folders first, and a start that finds them taken hands
// over to the browser that has them.

#include <expected>
#include <vector>

#include "kestrin_common/folder_lock.h"

namespace kestrin_browser::entry {

// The folders this process holds for as long as the claim lives: the state folder and the
// artifact cache (the media and compiled-module caches name each temporary by its process and
// need no holder).
class ProfileClaim {
 public:
  explicit ProfileClaim(std::vector<kestrin_common::FolderLock> locks) : locks_(std::move(locks)) {}

 private:
  std::vector<kestrin_common::FolderLock> locks_;
};

// Claims the folders before anything reads or cleans them. When another browser holds one, this
// start opens nothing and changes nothing: it brings that browser's window to the front and says so
// in one line on stderr; the status to end with is the error (0 when the window came forward). A
// folder that cannot hold a lock is named on stderr with the reason, and the start goes on.
[[nodiscard]] std::expected<ProfileClaim, int> claim_profile();

}  // namespace kestrin_browser::entry
