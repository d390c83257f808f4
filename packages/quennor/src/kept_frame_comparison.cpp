#include "quennor/kept_frame_comparison.h"

#include <algorithm>

namespace quennor::nvgimpl {
namespace {

// Whether two boxes overlap or come within `slack` pixels of each other.
bool near(const PixelRect& a, const PixelRect& b, int slack) {
  return a.x0 < b.x1 + slack && b.x0 < a.x1 + slack && a.y0 < b.y1 + slack && b.y0 < a.y1 + slack;
}

// The pixels the bounding box of two boxes adds to what they cover together.
long long added_area(const PixelRect& a, const PixelRect& b) {
  return bounds(a, b).area() - (a.area() + b.area() - overlap(a, b).area());
}

// Boxes joined into at most `most`: a box and one that `joins` it become their bounding box (which
// may then join others), and past `most` boxes the pair whose bounding box adds the fewest pixels
// is joined, until few enough are left.
template <class Joins>
std::vector<PixelRect> joined(std::span<const PixelRect> boxes, std::size_t most, Joins joins) {
  std::vector<PixelRect> out;
  const auto add = [&](PixelRect grown) {
    for (bool absorbed = true; absorbed;) {
      absorbed = false;
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (joins(out[i], grown)) {
          grown = bounds(grown, out[i]);
          out[i] = out.back();
          out.pop_back();
          absorbed = true;
          break;
        }
      }
    }
    out.push_back(grown);
  };
  for (const PixelRect& box : boxes) {
    if (box.empty()) continue;
    add(box);
    while (out.size() > most) {
      std::size_t best_i = 0, best_j = 1;
      long long best = -1;
      for (std::size_t i = 0; i < out.size(); ++i) {
        for (std::size_t j = i + 1; j < out.size(); ++j) {
          const long long extra = added_area(out[i], out[j]);
          if (best < 0 || extra < best) best = extra, best_i = i, best_j = j;
        }
      }
      const PixelRect merged = bounds(out[best_i], out[best_j]);
      out.erase(out.begin() + std::ptrdiff_t(best_j));
      out.erase(out.begin() + std::ptrdiff_t(best_i));
      add(merged);
    }
  }
  return out;
}

}  // namespace

std::vector<PixelRect> gathered(std::span<const PixelRect> boxes, std::size_t most) {
  return joined(boxes, most, [](const PixelRect& a, const PixelRect& b) { return near(a, b, 1); });
}

std::vector<PixelRect> covering(std::span<const PixelRect> boxes, std::size_t most) {
  return joined(boxes, most, [](const PixelRect& a, const PixelRect& b) {
    const long long extra = added_area(a, b);
    return extra <= 1024 || 16 * extra <= bounds(a, b).area();
  });
}

void changed_boxes(std::span<const KeptDraw> before, std::span<const KeptDraw> after, std::vector<PixelRect>& out) {
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head].digest == after[head].digest) ++head;
  std::size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail].digest == after[after.size() - 1 - tail].digest) {
    ++tail;
  }
  const std::span<const KeptDraw> a = before.subspan(head, before.size() - head - tail);
  const std::span<const KeptDraw> b = after.subspan(head, after.size() - head - tail);
  const int n = int(a.size()), m = int(b.size());
  const auto all_of_the_middle = [&] {
    for (const KeptDraw& d : a) out.push_back(d.box);
    for (const KeptDraw& d : b) out.push_back(d.box);
  };
  if (n == 0 || m == 0) {
    all_of_the_middle();
    return;
  }
  constexpr int most_edits = 128;
  const int limit = std::min(n + m, most_edits);
  // v[k + offset]: the furthest x reached on diagonal k; one copy per edit count for the way back.
  const int offset = limit + 1;
  std::vector<std::vector<int>> trace;
  std::vector<int> v(std::size_t(2 * offset + 1), 0);
  int found = -1;
  for (int d = 0; d <= limit && found < 0; ++d) {
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[k - 1 + offset] < v[k + 1 + offset])) ? v[k + 1 + offset]
                                                                              : v[k - 1 + offset] + 1;
      int y = x - k;
      while (x < n && y < m && a[std::size_t(x)].digest == b[std::size_t(y)].digest) ++x, ++y;
      v[k + offset] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
    trace.push_back(v);
  }
  if (found < 0) {
    all_of_the_middle();
    return;
  }
  // Back from the end: each edit is a draw only one frame has.
  int x = n, y = m;
  for (int d = found; d > 0; --d) {
    const std::vector<int>& prev = trace[std::size_t(d - 1)];
    const int k = x - y;
    const bool down = k == -d || (k != d && prev[k - 1 + offset] < prev[k + 1 + offset]);
    const int prev_k = down ? k + 1 : k - 1;
    const int prev_x = prev[prev_k + offset];
    const int prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) --x, --y;  // the matched run
    if (down) {
      out.push_back(b[std::size_t(prev_y)].box);  // only the new frame draws it
    } else {
      out.push_back(a[std::size_t(prev_x)].box);  // only the last frame drew it
    }
    x = prev_x;
    y = prev_y;
  }
}

}  // namespace quennor::nvgimpl
