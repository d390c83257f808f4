/*
 * Sends signal 0, which delivers nothing and only checks the id.
 */
#include "kestrin_common/process.h"

#include <signal.h>

#include <cerrno>

namespace kestrin_common {

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace kestrin_common
