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
// rgb(54, 43, 85), opaque: the header's colour, shown where neither the chrome nor a guest draws.
inline constexpr std::array<float, 4> chrome_clear_color{54.0f / 255.0f, 43.0f / 255.0f, 85.0f / 255.0f, 1.0f};

// Whether the point lies on the address field's open list as it is laid out (its border box in the
// last layout); false while no list is open.
[[nodiscard]] inline bool over_open_list(const BrowserInputState& input, double x, double y) {
  const auto& list = *input.open_list;
  if (!list || !input.address_active->load(std::memory_order_relaxed)) return false;
  const auto box = list->get_client_rect().get();
  return box && x >= box->x && x <= box->x + box->width && y >= box->y && y <= box->y + box->height;
}

// Whether a pointer event at (x, y) (window pixels from the top left) goes to the chrome: over the
// header, and over every pixel of the address field's list while it is open. A point that is not a
// number goes to neither.
[[nodiscard]] inline bool chrome_takes_pointer(const BrowserInputState& input, double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return false;
  return y <= chrome_content_top || over_open_list(input, x, y);
}

// Whether the keyboard goes to the chrome besides while one of its text fields has the focus
// (which the shell asks the chrome's view itself): while its address field is edited.
[[nodiscard]] inline bool chrome_takes_keyboard(const BrowserInputState& input) {
  return input.address_active->load(std::memory_order_relaxed);
}

}  // namespace kestrin_browser::ui
