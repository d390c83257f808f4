/*
 * Prints exactly the view's length, so messages need no NUL terminator.
 */
#include "tarnel/log.h"

#include <cstdio>

namespace tarnel::log {

void __private_api_log_lit(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace tarnel::log
