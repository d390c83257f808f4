#include "demo_random.h"

// The multiplier of Knuth's MMIX linear congruential generator, which PCG32 steps its state with.
#define MULTIPLIER 6364136223846793005ull

// SplitMix64's finaliser: every bit of the seed changes about half of the bits of the result.
static uint64_t spread(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

void demo_generator_seed(demo_generator* g, uint64_t seed) {
  const uint64_t initial_state = spread(seed);
  const uint64_t sequence = spread(initial_state);
  g->state = 0;
  g->increment = (sequence << 1) | 1;
  demo_generator_next(g);
  g->state += initial_state;
  demo_generator_next(g);
}

uint32_t demo_generator_next(demo_generator* g) {
  const uint64_t old = g->state;
  g->state = old * MULTIPLIER + g->increment;
  const uint32_t shifted = (uint32_t)(((old >> 18) ^ old) >> 27);
  const uint32_t rotation = (uint32_t)(old >> 59);
  return (shifted >> rotation) | (shifted << ((32 - rotation) & 31));
}

float demo_generator_unit(demo_generator* g) { return (float)(demo_generator_next(g) >> 8) * (1.0f / 16777216.0f); }
