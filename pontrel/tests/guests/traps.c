// A guest whose frame uses 36 KiB of its shadow stack and, once armed (key 1), traps at the deepest
// point. The stack pointer stays where the trap left it unless the host puts it back, and a few
// such traps would run the stack out of its 64 KiB.
#include "guest.h"

static int armed;

__attribute__((noinline)) static int deep(int n, volatile char* previous) {
  volatile char frame[4096];
  frame[0] = (char)n;
  frame[4095] = previous ? previous[0] : 0;
  if (n == 0) {
    if (armed) __builtin_trap();
    return frame[0] + frame[4095];
  }
  return deep(n - 1, frame) + frame[0];
}

EXPORT(mavik_init) void mavik_init(void) {}

EXPORT(mavik_key_down) void mavik_key_down(int key, int modifiers, int repeat) {
  (void)modifiers;
  (void)repeat;
  armed = key == 1;
}

EXPORT(mavik_frame) int mavik_frame(void) {
  deep(8, 0);
  return -1;
}
