#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "kestrin_browser/library/browser_library.h"
#include "kestrin_browser/preferences/preference_store.h"
#include "kestrin_browser/ui/browser_open_context.h"
#include "kestrin_browser/ui/host_link.h"
#include "kestrin_browser/ui/preference_persistence.h"
#include "kestrin_browser/ui/root_contexts.h"
#include "zembra/zembra.h"

// The chrome: the root component of the chrome document's UI. It owns the chrome's cells, starts
// the background tasks on its first render, and renders the header (navigation bar with the
// address field, tab strip), the start page while the active tab shows no experience, the error
// box and the developer tools' slot.
namespace kestrin_browser::ui {

// The start page's library section.
enum class BrowserLibrarySection : std::uint8_t { Curated = 0, Favourites = 1, Installed = 2, Recent = 3 };
inline constexpr BrowserLibrarySection all_library_sections[] = {BrowserLibrarySection::Curated, BrowserLibrarySection::Favourites,
                                                                 BrowserLibrarySection::Installed, BrowserLibrarySection::Recent};
// "Curated", "Favourites", "Installed", "Recent".
[[nodiscard]] std::string_view section_label(BrowserLibrarySection section);
// The text a section shows when it has no entries.
[[nodiscard]] std::string_view section_empty_text(BrowserLibrarySection section);

// The cells of the chrome besides those the open pipeline shares.
struct ChromeCells {
  BrowserCells open;
  zembra::Signal<std::optional<std::string>> catalog_notice;
  zembra::Signal<library::BrowserLibrary> library_state;
  // The library in use is one the run can go on with: there is no catalog source, the saved
  // catalog has been read, or the refresh has ended. Until then an empty section says nothing.
  zembra::Signal<bool> library_read;
  zembra::Signal<std::uint64_t> next_tab_id;
  zembra::Signal<BrowserLibrarySection> library_section;
};

// The tab strip's elements as laid out, from their "mounted" events: the strip, which a vertical
// wheel scrolls sideways, and each tab by its id, so that the active one is scrolled into view.
struct TabStripHandles {
  std::shared_ptr<const zembra::events::MountedData> strip;
  std::map<std::uint64_t, std::shared_ptr<const zembra::events::MountedData>> tabs;

  // Scrolls the strip by the least that shows the whole tab, once the strip is laid out again.
  void reveal(std::uint64_t tab) const;
};

// What one render of the chrome works with, handed to the parts it renders.
struct ChromeRender {
  BrowserOpenContext context;
  ChromeCells cells;
  library::BrowserLibrary library;
  std::vector<session::BrowserTab> tabs;
  std::uint64_t active = 0;
  std::optional<std::string> active_experience;
  bool is_favourite = false;
  std::vector<std::string> suggestions;
  BrowserInputState input;
  std::shared_ptr<TabStripHandles> tab_strip;
  // The address input's element once it is mounted.
  std::shared_ptr<std::shared_ptr<const zembra::events::MountedData>> address_input;

  [[nodiscard]] const HostLink& host() const { return context.services().host; }
};
// Handlers share their render's values.
using RenderRef = std::shared_ptr<const ChromeRender>;

// The experience ids of the selected section, in the section's order (Curated, Favourites and
// Installed in library order, Recent newest first); ids outside the library are left out.
[[nodiscard]] std::vector<std::string> section_entries(BrowserLibrarySection section, const library::BrowserLibrary& library,
                                                       const preferences::BrowserPreferences& preferences,
                                                       const std::set<std::string>& installed_ids);

// The chrome component. Its root contexts: HostLink, BrowserLaunchConfig, PreferenceStore,
// BrowserLibrary, BrowserDelivery, BrowserStartupState, BrowserMediaProvider, BrowserInputState.
// The asynchronous runtime must be entered on the UI thread.
zembra::Element browser(zembra::Scope& cx);

// The parts of the chrome's element tree (address_field.cpp, start_page.cpp).
[[nodiscard]] zembra::DynamicNode favourite_toggle(const RenderRef& render);
[[nodiscard]] zembra::DynamicNode load_progress_bar(const RenderRef& render);
[[nodiscard]] zembra::DynamicNode suggestion_list(const RenderRef& render);
[[nodiscard]] zembra::DynamicNode start_page(const RenderRef& render);
// The address input's handlers: its element kept once mounted, focus, blur, input, key down, and a
// press, which opens the list again when the field already has the focus (after Escape).
[[nodiscard]] std::vector<zembra::Attribute> address_input_handlers(const RenderRef& render);

// Shows the start page in the window: ends the load in flight and stops the guest.
void show_start_page(const BrowserOpenContext& context);

}  // namespace kestrin_browser::ui
