#include "kestrin_browser/entry/huge_page_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace kestrin_browser {

namespace {

constexpr int mebibyte = 1 << 20;
// The largest threshold the allocator takes.
constexpr int mapping_threshold = 32 * mebibyte;
constexpr int heap_stretch = 256 * mebibyte;
constexpr int trim_threshold = 1024 * mebibyte;

std::uintptr_t page_rounded_up(std::uintptr_t address) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return (address + page - 1) & ~(page - 1);
}

}  // namespace

void back_heap_with_huge_pages() {
  if (mallopt(M_MMAP_THRESHOLD, mapping_threshold) == 0 || mallopt(M_TRIM_THRESHOLD, trim_threshold) == 0 ||
      mallopt(M_TOP_PAD, heap_stretch) == 0) {
    return;
  }
  // A block larger than the heap's free top makes the allocator grow the heap by the stretch now,
  // from the break on.
  const auto break_before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  void* volatile probe = std::malloc(mallinfo2().keepcost + mebibyte);
  std::free(probe);
  const auto break_after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t from = page_rounded_up(break_before);
  // A refusal leaves ordinary pages: nothing depends on it.
  if (break_after > from) static_cast<void>(madvise(reinterpret_cast<void*>(from), break_after - from, MADV_HUGEPAGE));
}

}  // namespace kestrin_browser
