#pragma once

#include <pthread.h>

#include <cstddef>

namespace plovek_net_test {

// From now on no new thread of this process can start: the default stack size is set beyond the
// address space, so every std::thread fails to start. Only for the child process of a death test.
inline void refuse_new_threads() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t{1} << 48);
  pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
}

}  // namespace plovek_net_test
