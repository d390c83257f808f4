/*
 * Prints a last message and aborts, without unwinding the stack or running destructors.
 */
#include "kestrin_common/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace kestrin_common {

void fatal(std::string_view text) {
  // The precision bounds the read, as a string_view need not end in NUL.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kestrin_common
