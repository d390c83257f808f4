#include "orvale/frame_memory.h"

#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvale::frame_memory {

void keep_freed_memory() {
#if defined(__GLIBC__)
  // glibc's upper bound of its adaptive mapping threshold on 64-bit systems, and twice that for
  // trimming, as its adaptive rule sets them.
  constexpr std::size_t mapping_threshold = std::size_t{32} << 20;
  constexpr std::size_t trim_threshold = 2 * mapping_threshold;
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(mapping_threshold));
  (void)mallopt(M_TRIM_THRESHOLD, static_cast<int>(trim_threshold));
#endif
}

}  // namespace orvale::frame_memory
