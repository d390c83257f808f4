// mavik_key_down(n, 0, 0) sets the work of every later frame: compute(n). The result is kept in
// memory so the work cannot be dropped.
#include "compute_kernel.h"

#define EXPORT(name) __attribute__((export_name(#name)))

static unsigned count;
static volatile unsigned result;
extern unsigned char __heap_base;

EXPORT(allocate_vec_u8) int allocate_vec_u8(int size) { (void)size; return (int)&__heap_base; }
EXPORT(mavik_init) void mavik_init(void) {}
EXPORT(mavik_key_down) void mavik_key_down(int n, int modifiers, int repeat) {
  (void)modifiers;
  (void)repeat;
  count = (unsigned)n;
}
EXPORT(mavik_frame) int mavik_frame(void) {
  result = compute(count);
  return -1;
}
