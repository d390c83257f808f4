#pragma once

#include <array>
#include <atomic>
#include <cmath>

#include "kestrin_browser/ui/root_contexts.h"

// How the chrome shares the window with the guest below it: the band it covers at the top, the
// colour the shell clears to, and which input it takes.
namespace kestrin_browser::ui {

// The height of the chrome's header; the guest is drawn below it.
inline constexpr double chrome_content_top = 78.0;
// While the address field is edited the chrome takes the pointer down to here, over its suggestions.
inline constexpr double chrome_suggestions_bottom = 380.0;
// rgb(54, 43, 85), opaque: the header's colour, shown where neither the chrome nor a guest draws.
inline constexpr std::array<float, 4> chrome_clear_color{54.0f / 255.0f, 43.0f / 255.0f, 85.0f / 255.0f, 1.0f};

// Whether a pointer event at height `y` (window pixels from the top) goes to the chrome; x does not
// matter. A y that is not a number goes to neither.
[[nodiscard]] inline bool chrome_takes_pointer(const BrowserInputState& input, double y) {
  if (std::isnan(y)) return false;
  if (y <= chrome_content_top) return true;
  return input.address_active->load(std::memory_order_relaxed) && y <= chrome_suggestions_bottom;
}

// Whether the keyboard goes to the chrome: while its address field is edited.
[[nodiscard]] inline bool chrome_takes_keyboard(const BrowserInputState& input) {
  return input.address_active->load(std::memory_order_relaxed);
}

}  // namespace kestrin_browser::ui
