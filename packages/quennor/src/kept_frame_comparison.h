#pragma once

// How a kept frame is compared with the last one: each draw is known by a digest of everything it
// reads and by the box of pixels it can reach; the draws the two frames do not share, by the
// longest common subsequence of their digests, give the boxes to draw again, which are joined into
// a few rectangles; the boxes of all a frame's draws, joined differently, tell where its picture
// lies.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "tarnel/pixel_rect.h"

namespace quennor::nvgimpl {

// Rectangles of the target in whole device pixels from its top left.
using tarnel::native::PixelRect;

// A 128-bit-state digest of bytes, two lanes of multiply-folds: fast enough to run over every
// vertex of a frame, and wide enough that two different draws meeting on one value is not a
// concern.
class Digest {
 public:
  void add(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (; size >= 16; p += 16, size -= 16) {
      std::uint64_t x, y;
      std::memcpy(&x, p, 8);
      std::memcpy(&y, p + 8, 8);
      a_ = fold(a_ ^ x, 0x9E3779B97F4A7C15ull);
      b_ = fold(b_ ^ y, 0xD6E8FEB86659FD93ull);
    }
    if (size > 0) {
      unsigned char tail[16] = {};
      std::memcpy(tail, p, size);
      tail[15] = static_cast<unsigned char>(size);
      add(tail, 16);
    }
  }
  template <class T>
  void add(const T& value) {
    add(&value, sizeof value);
  }
  template <class T>
  void add_span(std::span<const T> values) {
    add(values.data(), values.size_bytes());
    add(values.size());
  }
  [[nodiscard]] std::uint64_t value() const { return fold(a_ ^ std::rotl(b_, 29), 0xA0761D6478BD642Full); }

 private:
  static std::uint64_t fold(std::uint64_t x, std::uint64_t k) {
    const unsigned __int128 product = static_cast<unsigned __int128>(x) * k;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  }
  std::uint64_t a_ = 0x243F6A8885A308D3ull;
  std::uint64_t b_ = 0x13198A2E03707344ull;
};

// One draw of a kept frame as frames are compared: its digest and the pixels it reaches in the
// target (empty when none).
struct KeptDraw {
  std::uint64_t digest = 0;
  PixelRect box;
};

// The rectangles to draw again around changed draws: at most `most`, none overlapping another
// (boxes that overlap or come within a pixel are joined).
[[nodiscard]] std::vector<PixelRect> gathered(std::span<const PixelRect> boxes, std::size_t most);

// Where the frame's draws lie, in at most `most` boxes that cover them with few pixels more: boxes
// are joined where their bounding box adds few pixels (one within the other, side by side), and
// boxes that overlap by a part stay apart, so that a band and a panel over one end of it are two
// boxes rather than one around both. The boxes may overlap.
[[nodiscard]] std::vector<PixelRect> covering(std::span<const PixelRect> boxes, std::size_t most);

// Appends to `out` the boxes of the draws of `before` and `after` that the longest common
// subsequence of their digests leaves out (Myers' difference, with at most 128 insertions and
// deletions; past that, every draw between the frames' common first and last draws counts):
// outside them both frames draw the same draws in the same order.
void changed_boxes(std::span<const KeptDraw> before, std::span<const KeptDraw> after, std::vector<PixelRect>& out);

}  // namespace quennor::nvgimpl
