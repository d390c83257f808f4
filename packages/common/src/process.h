#pragma once

#include <sys/types.h>

namespace kestrin_common {

// Whether a process of that id runs: a process of another user counts (it answers EPERM), only
// "no such process" does not. Files named by a process's id (temporaries, lock holders) are
// another process's own while it runs.
[[nodiscard]] bool process_exists(pid_t pid);

}  // namespace kestrin_common
