// The demo experiences' random numbers. Their generator, compiled natively, is PCG32 and gives
// numbers in [0, 1) whose successive pairs fill the unit square evenly, also from generators seeded
// a moment apart; Grid Serpent, started at many moments through the guest runtime, places its
// first seed all over its grid.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

extern "C" {
#include "demo_random.h"
}

#include "demo_guest.h"
#include "fake_wall_clock.h"

namespace {

// Pearson's chi-squared statistic of counts that should all be `expected`.
double chi_squared(const auto& counts, double expected) {
  double sum = 0;
  for (const auto count : counts) sum += (count - expected) * (count - expected) / expected;
  return sum;
}

TEST(DemoRandom, StepsAsThePublishedPcg32) {
  // The first outputs of the PCG32 reference demonstration, whose generator starts from the state 42
  // on the sequence 54 (the reference seeding: the increment set, a step, the state added, a step).
  demo_generator g{0, (54u << 1) | 1};
  static_cast<void>(demo_generator_next(&g));
  g.state += 42;
  static_cast<void>(demo_generator_next(&g));
  for (const std::uint32_t expected : {0xa15c02b7u, 0x7b47f409u, 0xba1d3330u, 0x83d2f293u, 0xbfa4784bu, 0xcbed606eu}) {
    EXPECT_EQ(demo_generator_next(&g), expected);
  }
}

TEST(DemoRandom, SuccessivePairsFillTheUnitSquare) {
  // Each source gives numbers; successive pairs of them are counted in a 16 x 16 grid over the unit
  // square. Numbers that are uniform and independent of the one before fill it evenly: with 256
  // pairs a cell expected, the chi-squared statistic (255 degrees of freedom) lies within six
  // standard deviations of 255. Numbers that follow the one before (as the host's `rand` read
  // twice in a row) fill a band along the diagonal, far beyond.
  struct Source {
    const char* name;
    std::function<float()> next;
  };
  const auto one_generator = [](std::uint64_t seed) {
    demo_generator g;
    demo_generator_seed(&g, seed);
    return [g]() mutable { return demo_generator_unit(&g); };
  };
  // Generators seeded with consecutive numbers, as starts a moment apart seed them.
  const auto first_of_each = [](int per_generator) {
    return [per_generator, g = demo_generator{}, seed = std::uint64_t{0x41DAC9C4'00000000u}, used = 0]() mutable {
      if (used++ % per_generator == 0) demo_generator_seed(&g, ++seed);
      return demo_generator_unit(&g);
    };
  };
  const Source sources[] = {
      {"one generator seeded with 0", one_generator(0)},
      {"one generator seeded with all ones", one_generator(~std::uint64_t{0})},
      {"one generator seeded with a clock reading", one_generator(0x41DAC9C4'7F3A1B00u)},
      {"the first number of each of generators seeded one apart", first_of_each(1)},
      {"the first two numbers of each of generators seeded one apart", first_of_each(2)},
  };
  constexpr int side = 16;
  constexpr int pairs = side * side * 256;
  const double degrees = side * side - 1;
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    std::array<int, side * side> counts{};
    int outside = 0;
    for (int i = 0; i < pairs; ++i) {
      const float u = source.next(), v = source.next();
      if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) {
        ++outside;
        continue;
      }
      ++counts[static_cast<int>(u * side) * side + static_cast<int>(v * side)];
    }
    EXPECT_EQ(outside, 0);
    EXPECT_LT(chi_squared(counts, double(pairs) / (side * side)), degrees + 6 * std::sqrt(2 * degrees));
  }
}

class DemoRandomInGuest : public pontrel_test::GlTest {};

TEST_F(DemoRandomInGuest, GridSerpentPlacesItsSeedAllOverItsGrid) {
  // The experience starts at moments spread over the years from today to 2100, its wall clock set
  // by the test; the first frame shows the seed it placed at the start: the one square of full red
  // (its blue is 0.2). The grid's 32 x 20 cells are counted in 4 x 4 blocks of 8 x 5: seeds spread
  // evenly give about 6 a block and a chi-squared statistic (15 degrees of freedom) that exceeds
  // 40 by chance once in 2,000 sets of starts. Seeds taken from the clock's nanoseconds read twice
  // in a row fall in the diagonal blocks only.
  constexpr std::uint32_t canvas_width = 320, canvas_height = 200;
  constexpr int columns = 32, rows = 20, starts = 96;
  // The grid as the experience lays it out: below a 56-pixel band, centred, square cells.
  const double cell = std::min((canvas_width - 16.0) / columns, (canvas_height - 56.0 - 8.0) / rows);
  const double left = (canvas_width - cell * columns) / 2, top = 56;

  constexpr std::int64_t second = 1'000'000'000;
  const std::int64_t first = 1'797'500'000 * second, last = 4'102'444'800 * second;
  std::mt19937_64 moments(59);
  std::array<int, 16> blocks{};
  std::string seeds;
  for (int i = 0; i < starts; ++i) {
    const std::int64_t moment = first + static_cast<std::int64_t>(moments() % static_cast<std::uint64_t>(last - first));
    demo_test::FakeWallClock clock(moment);
    auto game = demo_test::start_experience("grid-serpent", canvas_width, canvas_height);
    ASSERT_TRUE(game) << game.error();
    clock.at(0.1);  // before the serpent's first step
    const auto picture = demo_test::frame_picture(*game, canvas_width, canvas_height);
    game->shutdown();

    double sum_x = 0, sum_y = 0;
    int found = 0;
    for (std::uint32_t y = 0; y < canvas_height; ++y) {
      for (std::uint32_t x = 0; x < canvas_width; ++x) {
        const auto c = picture.pixel(x, y);
        if (c[0] < 240 || c[2] < 40 || c[2] > 62) continue;
        sum_x += x + 0.5;
        sum_y += y + 0.5;
        ++found;
      }
    }
    ASSERT_GT(found, 0) << "no seed in the picture started at " << moment << " ns";
    const int column = static_cast<int>((sum_x / found - left) / cell);
    const int row = static_cast<int>((sum_y / found - top) / cell);
    ASSERT_TRUE(column >= 0 && column < columns && row >= 0 && row < rows) << column << ", " << row;
    ++blocks[row / 5 * 4 + column / 8];
    seeds += " (" + std::to_string(column) + "," + std::to_string(row) + ")";
  }
  EXPECT_LT(chi_squared(blocks, starts / 16.0), 40.0) << "seeds:" << seeds;
}

}  // namespace
