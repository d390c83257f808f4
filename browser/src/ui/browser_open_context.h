#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kestrin_browser/cache/install_state.h"
#include "kestrin_browser/delivery/browser_delivery.h"
#include "kestrin_browser/library/browser_library.h"
#include "kestrin_browser/preferences/browser_preferences.h"
#include "kestrin_browser/preferences/preference_store.h"
#include "kestrin_browser/session/browser_load_tracker.h"
#include "kestrin_browser/session/browser_tab.h"
#include "kestrin_browser/ui/host_link.h"
#include "kestrin_browser/ui/open_delivery.h"
#include "kestrin_browser/ui/preference_persistence.h"
#include "sarvo/join_handle.h"
#include "sarvo/runtime.h"
#include "zembra/scope.h"
#include "zembra/signal.h"

// Opening an experience in a tab: the library lookup, the one load slot, the delivery worker with its
// install progress, the hand-over to the shell and the shell's load states, all reflected in the
// chrome's cells.
namespace kestrin_browser::ui {

// The thin bar under the address field: hidden, or shown at a percentage (0 to 100).
struct AddressLoadProgress {
  bool visible = false;
  std::uint8_t percent = 0;

  [[nodiscard]] static AddressLoadProgress shown(std::uint8_t percent) { return {true, percent}; }
  [[nodiscard]] static AddressLoadProgress hidden() { return {}; }
  // The percentage means nothing while hidden.
  friend bool operator==(const AddressLoadProgress& a, const AddressLoadProgress& b) {
    return a.visible == b.visible && (!a.visible || a.percent == b.percent);
  }
};

// The chrome's cells that an open reads and writes; copies share the cells.
struct BrowserCells {
  zembra::Signal<std::vector<session::BrowserTab>> tabs;
  zembra::Signal<std::uint64_t> active_tab;
  zembra::Signal<std::string> address;
  zembra::Signal<bool> address_editing;
  zembra::Signal<std::optional<std::string>> error;
  zembra::Signal<preferences::BrowserPreferences> preference_snapshot;
  zembra::Signal<std::map<std::string, cache::InstallState>> install_states;
  zembra::Signal<std::set<std::string>> installed_ids;
  zembra::Signal<AddressLoadProgress> load_progress;
  zembra::Signal<session::BrowserLoadTracker> load_tracker;
  // While a load is in flight: the install state its experience had before the open (none when
  // it had none), which its tile shows again when the load is superseded or cancelled.
  zembra::Signal<std::optional<cache::InstallState>> load_prior_state;
};

// A cloneable handle on the services and cells of the chrome's open pipeline. Every operation runs
// on the UI thread; tasks go into the chrome component's scope and end with it.
class BrowserOpenContext {
 public:
  struct Services {
    HostLink host;
    delivery::BrowserDelivery delivery;
    preferences::PreferenceStore preferences;
    PreferencePersistence persistence;
    sarvo::Handle runtime;
    // The window layer's redraw request, callable from any thread.
    WakeUp wake;
    // Takes the keyboard focus off the address field, if it has it.
    std::function<void()> leave_address_field;
  };

  BrowserOpenContext(zembra::Scope& scope, Services services, library::BrowserLibrary library, BrowserCells cells);

  [[nodiscard]] const BrowserCells& cells() const { return cells_; }
  [[nodiscard]] const library::BrowserLibrary& library() const { return library_; }
  [[nodiscard]] const Services& services() const { return services_; }

  // Starts opening the experience in the tab; every outcome is reported through the cells. An id
  // that is not in the library sets the error; the experience already loading in that tab is left
  // to its load. A load of another experience that this one supersedes gives that experience's
  // tile back the state it had before its open.
  void open(const std::string& experience_id, std::uint64_t tab) const;

  // Keeps the delivery worker's abort handle when the load of this generation and tab is still the
  // current one; otherwise aborts the worker and answers false.
  bool attach_worker(std::uint64_t generation, std::uint64_t tab, sarvo::AbortHandle worker) const;
  // Ends the named load if it is the current one, without aborting its worker.
  void finish_load(std::uint64_t generation, std::uint64_t tab) const;
  // Aborts and ends whatever load is current, gives its experience's tile back the state it had
  // before the open, and hides the progress.
  void cancel_load() const;

 private:
  // The coroutine owns its copy of the context.
  static sarvo::Task<void> open_task(BrowserOpenContext self, library::PublishedExperience entry, std::string id,
                                     std::uint64_t tab, std::uint64_t generation);
  [[nodiscard]] bool is_current(std::uint64_t generation, std::uint64_t tab) const;
  // The superseded load's experience shows its state from before that open again.
  void restore_prior_state(const std::string& experience_id) const;
  void hand_to_shell(const std::string& id, std::uint64_t tab, std::uint64_t generation, const std::string& path) const;

  zembra::Scope* scope_;
  Services services_;
  library::BrowserLibrary library_;
  BrowserCells cells_;
};

// The bar's percentage for an install-progress message: Checking 8, Downloading 12 to 70 by the
// received share (18 without a total), Verifying 76, Installed 82, Failed 0.
[[nodiscard]] std::uint8_t install_progress_percent(const cache::InstallState& state);

// The start-page tile's label for an experience's last install state; none without a state.
[[nodiscard]] std::optional<std::string> browser_install_label(const std::optional<cache::InstallState>& state);

// The shell's load states for one load of experience `id` in tab `tab`, until the shell lets go of
// its callback: Preparing 84, Instantiating 94, Running hides the bar, Failed hides it and shows
// the text, Cancelled nothing. States that arrive once the user has left the experience (its tab
// is no longer the active one or no longer shows it) change nothing.
sarvo::Task<void> follow_load_states(sarvo::UnboundedReceiver<GuestLoadState> states, BrowserCells cells, std::string id,
                                     std::uint64_t tab);

// Opens the launch configuration's experience in tab 1, once.
sarvo::Task<void> launch_address_task(BrowserOpenContext context, std::string experience_id);

}  // namespace kestrin_browser::ui
