// Random numbers for the demo experiences: PCG32 (O'Neill's permuted congruential generator, the
// XSH RR output of a 64-bit linear congruential state). Free of host imports, so that a native test
// compiles it too.
#pragma once

#include <stdint.h>

typedef struct {
  uint64_t state;
  uint64_t increment;  // odd: selects one of the 2^63 sequences
} demo_generator;

// Starts a generator from any 64-bit seed. Seeds that differ in a few low bits (clock readings a
// moment apart) are spread first, so that their sequences have nothing in common.
void demo_generator_seed(demo_generator* g, uint64_t seed);
// The next 32 random bits.
uint32_t demo_generator_next(demo_generator* g);
// The next number in [0, 1), a multiple of 2^-24, so that every value is exact in a float.
float demo_generator_unit(demo_generator* g);
