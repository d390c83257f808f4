#pragma once

#include <cstdint>

namespace pontrel {

// The result of one guest frame. A non-negative value names the GL texture holding the guest's
// finished picture; a negative one means the guest has nothing to show yet.
struct GuestFrame {
  std::int32_t value = -1;
  bool rendered = false;

  [[nodiscard]] static GuestFrame from_value(std::int32_t value) { return GuestFrame{value, value >= 0}; }
  friend bool operator==(const GuestFrame&, const GuestFrame&) = default;
};

}  // namespace pontrel
