/*
 * Turns the free space on one axis into offsets. One function places a single subject, while the
 * other returns the extra space before one subject, so a caller adds the values up in index order
 * to get positions.
 */
#include "tavrin/alignment.h"

namespace tavrin {

float align_offset(PhysicalAlign align, float free_space) {
  switch (align) {
    case PhysicalAlign::Start:
      return 0.0f;
    case PhysicalAlign::Center:
      return free_space / 2.0f;
    case PhysicalAlign::End:
      return free_space;
  }
  return 0.0f;
}

float distribution_offset(Distribution distribution, float free_space, std::size_t count, std::size_t index) {
  if (count == 0) return 0.0f;
  const auto n = static_cast<float>(count);
  // Turning a lone space-between into start also keeps the division by n - 1 below from dividing
  // by zero.
  if (free_space < 0.0f || (count == 1 && distribution == Distribution::SpaceBetween)) {
    if (distribution == Distribution::SpaceBetween) distribution = Distribution::Start;
    if (distribution == Distribution::SpaceAround || distribution == Distribution::SpaceEvenly) {
      distribution = Distribution::Center;
    }
  }
  const bool first = index == 0;
  switch (distribution) {
    case Distribution::Start:
      return 0.0f;
    case Distribution::End:
      return first ? free_space : 0.0f;
    case Distribution::Center:
      return first ? free_space / 2.0f : 0.0f;
    case Distribution::SpaceBetween:
      return first ? 0.0f : free_space / (n - 1.0f);
    case Distribution::SpaceAround:
      // With 60 free and 3 subjects, 10 goes before the first and 20 before each later one,
      // leaving 10 at the end.
      return first ? free_space / n / 2.0f : free_space / n;
    case Distribution::SpaceEvenly:
      return free_space / (n + 1.0f);
  }
  return 0.0f;
}

}  // namespace tavrin
