// The demo experiences animate with the seconds since they started, whatever the date: each runs
// as a real guest with the wall clock set to dates from today to 2100, and its picture follows the
// time that passed (the lanterns' stars and caret, the fountain's wandering source, the serpent's
// glowing seed).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "demo_guest.h"
#include "fake_wall_clock.h"

namespace {

using demo_test::FakeWallClock;
using tarnel_egl_test_support::Image;

constexpr std::uint32_t width = 320;
constexpr std::uint32_t height = 200;
constexpr double pi = std::numbers::pi;

constexpr std::int64_t second = 1'000'000'000;
// Today, 2036, the last second a signed 32-bit count holds (2038) and 2100, with a fraction.
constexpr std::int64_t epochs[] = {1'797'500'000 * second + second / 4, 2'100'000'000 * second + second / 4,
                                   2'147'483'647 * second + second / 4, 4'102'444'800 * second + second / 4};

std::expected<pontrel::Game, std::string> start(const std::string& id) {
  return demo_test::start_experience(id, width, height);
}

Image picture(pontrel::Game& game) { return demo_test::frame_picture(game, width, height); }

int distance(tarnel_egl_test_support::Rgba p, tarnel_egl_test_support::Rgba q) {
  return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
}

// How many pixels of the top `rows` rows differ between two pictures by more than a few levels.
std::size_t changed_pixels(const Image& a, const Image& b, std::uint32_t rows = height) {
  std::size_t changed = 0;
  for (std::uint32_t y = 0; y < rows; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) changed += distance(a.pixel(x, y), b.pixel(x, y)) > 24;
  }
  return changed;
}

class DemoAnimation : public pontrel_test::GlTest {};

TEST_F(DemoAnimation, TheProcessReadsTheTestsWallClock) {
  const double epoch_seconds = static_cast<double>(epochs[0]) / 1e9;
  const auto read = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  {
    FakeWallClock clock(epochs[0]);
    EXPECT_NEAR(read(), epoch_seconds, 1e-3);
    clock.at(2.5);
    EXPECT_NEAR(read(), epoch_seconds + 2.5, 1e-3);
  }
  EXPECT_GT(std::abs(read() - epoch_seconds), 10.0);
}

// The caret is 4 x 28 pixels at the start of the empty line, 80 pixels above the bottom.
bool caret_shown(const Image& picture) { return picture.pixel(42, height - 66)[0] > 200; }

TEST_F(DemoAnimation, LetterLanternsTwinklesAndBlinksWithTheSecondsSinceItStarted) {
  pontrel_test::RecordingWindow window;  // the lanterns ask for text input
  // The caret shows in the first half of every second. The stars, in the top half of the picture,
  // twinkle at 2 radians a second: after pi seconds they look as before, after half of that they
  // look different.
  struct Frame {
    double seconds;
    bool caret;
  };
  const Frame frames[] = {{0.1, true},  {0.35, true},          {0.6, false}, {1.1, true},
                          {1.6, false}, {0.1 + pi / 2, false}, {0.1 + pi, true}};
  constexpr std::uint32_t sky = 100;
  std::vector<Image> first_epoch;
  for (const auto epoch : epochs) {
    SCOPED_TRACE(testing::Message() << "clock at " << epoch / second << " s");
    FakeWallClock clock(epoch);
    auto game = start("letter-lanterns");
    ASSERT_TRUE(game) << game.error();
    std::vector<Image> pictures;
    for (const auto& frame : frames) {
      clock.at(frame.seconds);
      pictures.push_back(picture(*game));
      EXPECT_EQ(caret_shown(pictures.back()), frame.caret) << frame.seconds << " s after the start";
    }
    game->shutdown();

    EXPECT_GT(changed_pixels(pictures[0], pictures[1], sky), 40u);
    EXPECT_GT(changed_pixels(pictures[0], pictures[5], sky), 40u);
    EXPECT_EQ(changed_pixels(pictures[0], pictures[6], sky), 0u);
    // The same seconds since the start give the same picture on every date.
    if (first_epoch.empty()) first_epoch = pictures;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_EQ(changed_pixels(first_epoch[i], pictures[i]), 0u) << frames[i].seconds << " s after the start";
    }
    if (HasFailure()) static_cast<void>(tarnel_egl_test_support::write_png(pictures[0], "letter-lanterns-clock.png"));
  }
}

TEST_F(DemoAnimation, EmberFountainsSourceWandersWithTheSecondsSinceItStarted) {
  // With no pointer the sparks rise from a point on the bottom that swings 0.3 of the width either
  // side of the middle at 0.7 radians a second. A new fountain's first frame shows only the sparks
  // it has just thrown, a few pixels around that point: in the middle, at the right, at the left.
  const double frames[] = {0.1, pi / 2 / 0.7, 3 * pi / 2 / 0.7};
  for (const auto epoch : epochs) {
    SCOPED_TRACE(testing::Message() << "clock at " << epoch / second << " s");
    for (const double seconds : frames) {
      FakeWallClock clock(epoch);
      auto game = start("ember-fountain");
      ASSERT_TRUE(game) << game.error();
      clock.at(seconds);
      const Image p = picture(*game);
      game->shutdown();

      const double source_x = width * (0.5 + 0.3 * std::sin(0.7 * seconds));
      const std::uint32_t sky_x = source_x < width / 2 ? width - 1 : 0;  // far from the sparks
      std::size_t sparks = 0;
      double left = width, right = 0;
      for (std::uint32_t y = height / 2; y < height; ++y) {  // below the title
        for (std::uint32_t x = 0; x < width; ++x) {
          if (distance(p.pixel(x, y), p.pixel(sky_x, y)) <= 24) continue;
          ++sparks;
          left = std::min(left, double(x));
          right = std::max(right, double(x));
        }
      }
      EXPECT_GT(sparks, 20u) << seconds << " s after the start";
      EXPECT_GE(left, source_x - 24) << seconds << " s after the start";
      EXPECT_LE(right, source_x + 24) << seconds << " s after the start";
    }
  }
}

TEST_F(DemoAnimation, GridSerpentsSeedGlowsWithTheSecondsSinceItStarted) {
  // The seed is the one square of full red: its blue is 0.2 and its green 0.8 times a glow that
  // swings between 0.5 and 1 at 6 radians a second.
  const double frames[] = {0.1, 0.2, 0.3, 0.45, 0.6, 0.8, 1.0};
  for (const auto epoch : epochs) {
    SCOPED_TRACE(testing::Message() << "clock at " << epoch / second << " s");
    FakeWallClock clock(epoch);
    auto game = start("grid-serpent");
    ASSERT_TRUE(game) << game.error();
    for (const double seconds : frames) {
      clock.at(seconds);
      const Image p = picture(*game);
      int green = -1;
      for (std::uint32_t y = 0; y < height && green < 0; ++y) {
        for (std::uint32_t x = 0; x < width && green < 0; ++x) {
          const auto c = p.pixel(x, y);
          if (c[0] >= 240 && c[2] >= 40 && c[2] <= 62) green = c[1];
        }
      }
      EXPECT_NEAR(green, 255 * 0.8 * (0.75 + 0.25 * std::sin(6 * seconds)), 3) << seconds << " s after the start";
    }
    game->shutdown();
  }
}

}  // namespace
