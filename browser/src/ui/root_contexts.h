#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zembra/events/mounted.h"
#include "zembra/vnode.h"

// The small values the chrome's root scope carries besides the services, found by their type.
namespace kestrin_browser::ui {

// Launch settings: an experience to open in tab 1 on the first render (none in the normal start),
// and the number of tabs to start with (1 to 50).
struct BrowserLaunchConfig {
  std::optional<std::string> initial_address;
  std::uint32_t initial_tab_count = 1;
};

// The configuration error that made the browser start without a catalog source, for the error box.
struct BrowserStartupState {
  std::optional<std::string> notice;
};

// Shared with the shell's input capture: `address_active` is true while the address field is
// being edited (its list is open), and `open_list` is that list's element (the suggestions, or the
// line saying nothing matches), so that the chrome takes the pointer over all of the list as it is
// laid out. Copies share both. The flag's loads and stores are relaxed (a value one frame old is
// harmless); the list is set and read on the main thread only.
struct BrowserInputState {
  std::shared_ptr<std::atomic<bool>> address_active = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::shared_ptr<const zembra::events::MountedData>> open_list =
      std::make_shared<std::shared_ptr<const zembra::events::MountedData>>();
};

// The component the chrome places in its developer-tools slot: the shell's developer tools. The
// chrome leaves the slot empty when no such context is provided.
struct DeveloperToolsSlot {
  zembra::Component component = nullptr;
};

}  // namespace kestrin_browser::ui
