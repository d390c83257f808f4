// The compute benchmark's work, compiled natively and to wasm32 from this one source: a xorshift
// stream scattered into a table, with dependent loads, so neither compiler can vectorise it away.
#include "compute_kernel.h"

static unsigned table[4096];

unsigned compute(unsigned n) {
  unsigned x = 2463534242u;
  unsigned acc = 0;
  for (unsigned i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const unsigned slot = x & 4095u;
    table[slot] = table[slot] * 31u + (x >> 7);
    acc += table[(slot * 7u) & 4095u] ^ (acc >> 3);
  }
  return acc;
}
