#include "kestrin_browser/ui/browser_open_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>

#include "kestrin_browser/ui/browser_services.h"
#include "sarvo/select.h"

namespace kestrin_browser::ui {

namespace {

using cache::InstallState;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The version an installed state names: "bundled" for an entry that ships its own artifact.
std::string installed_version(const library::PublishedExperience& entry, const delivery::PreparedExperience& prepared) {
  if (std::holds_alternative<library::ExperienceSource::Bundled>(entry.source.value)) return "bundled";
  if (prepared.version) return *prepared.version;
  return std::get<library::ExperienceSource::Catalog>(entry.source.value).manifest.version;
}

void set_install_state(const BrowserCells& cells, const std::string& id, InstallState state) {
  cells.install_states.update([&](auto& states) { states.insert_or_assign(id, std::move(state)); });
}

// Whether the user is still at the experience: its tab is the active one and shows it.
bool still_shown(const BrowserCells& cells, const std::string& id, std::uint64_t tab) {
  if (cells.active_tab.peek() != tab) return false;
  const auto& tabs = cells.tabs.peek();
  const auto it = std::find_if(tabs.begin(), tabs.end(), [&](const session::BrowserTab& t) { return t.id == tab; });
  return it != tabs.end() && it->experience_id == id;
}

}  // namespace

BrowserOpenContext::BrowserOpenContext(zembra::Scope& scope, Services services, library::BrowserLibrary library, BrowserCells cells)
    : scope_(&scope), services_(std::move(services)), library_(std::move(library)), cells_(std::move(cells)) {}

void BrowserOpenContext::open(const std::string& experience_id, std::uint64_t tab) const {
  const auto* found = library_.get(experience_id);
  if (found == nullptr) {
    cells_.error.set("Experience is not in the browser catalog");
    return;
  }
  library::PublishedExperience entry = *found;
  const std::optional<std::string> superseded = cells_.load_tracker.peek().experience_id;
  std::optional<std::uint64_t> generation;
  cells_.load_tracker.update([&](session::BrowserLoadTracker& tracker) { generation = tracker.begin(tab, experience_id); });
  if (!generation) return;  // this experience is already loading in this tab
  if (superseded != experience_id) {
    // The same experience from another tab keeps the state from before its first open.
    if (superseded) restore_prior_state(*superseded);
    const auto& states = cells_.install_states.peek();
    const auto prior = states.find(experience_id);
    cells_.load_prior_state.set(prior == states.end() ? std::nullopt : std::optional(prior->second));
  }
  set_install_state(cells_, experience_id, InstallState{InstallState::Checking{}});
  cells_.load_progress.set(AddressLoadProgress::shown(8));
  cells_.error.set(std::nullopt);
  scope_->spawn(open_task(*this, std::move(entry), experience_id, tab, *generation));
}

bool BrowserOpenContext::is_current(std::uint64_t generation, std::uint64_t tab) const {
  const auto& tracker = cells_.load_tracker.peek();
  return tracker.experience_id && tracker.generation == generation && tracker.tab == tab;
}

bool BrowserOpenContext::attach_worker(std::uint64_t generation, std::uint64_t tab, sarvo::AbortHandle worker) const {
  if (!is_current(generation, tab)) {
    worker.abort();
    return false;
  }
  // An earlier handle is released without aborting its worker.
  cells_.load_tracker.update([&](session::BrowserLoadTracker& tracker) { tracker.abort_handle = tracker_abort_handle(std::move(worker)); });
  return true;
}

void BrowserOpenContext::finish_load(std::uint64_t generation, std::uint64_t tab) const {
  if (!is_current(generation, tab)) return;
  cells_.load_tracker.update([](session::BrowserLoadTracker& tracker) {
    tracker.experience_id.reset();
    tracker.abort_handle.reset();
  });
}

void BrowserOpenContext::cancel_load() const {
  std::optional<std::string> cancelled;
  cells_.load_tracker.update([&](session::BrowserLoadTracker& tracker) {
    if (auto handle = std::exchange(tracker.abort_handle, std::nullopt)) handle->abort();
    cancelled = std::exchange(tracker.experience_id, std::nullopt);
  });
  if (cancelled) restore_prior_state(*cancelled);
  cells_.load_progress.set(AddressLoadProgress::hidden());
}

void BrowserOpenContext::restore_prior_state(const std::string& experience_id) const {
  // Its worker is aborted and its late messages are dropped: a label of its progress would stand
  // for the rest of the run.
  std::optional<InstallState> prior = cells_.load_prior_state.peek();
  cells_.load_prior_state.set(std::nullopt);
  cells_.install_states.update([&](auto& states) {
    if (prior) {
      states.insert_or_assign(experience_id, std::move(*prior));
    } else {
      states.erase(experience_id);
    }
  });
}

sarvo::Task<void> BrowserOpenContext::open_task(BrowserOpenContext self, library::PublishedExperience entry, std::string id,
                                                std::uint64_t tab, std::uint64_t generation) {
  const BrowserCells& cells = self.cells_;
  auto worker = spawn_delivery_worker(self.services_.runtime, entry, self.services_.delivery, self.services_.wake);
  if (!self.attach_worker(generation, tab, worker.join.abort_handle())) co_return;

  // Progress until the worker ends; what is still queued then is dropped unread.
  std::optional<sarvo::JoinHandle<DeliveryOutcome>::Result> outcome;
  bool listening = true;
  while (!outcome) {
    if (!listening) {
      outcome = co_await worker.join;
      break;
    }
    auto next = co_await sarvo::select(worker.join, worker.progress.recv());
    if (next.index() == 0) {
      outcome = std::move(std::get<0>(next));
      break;
    }
    auto state = std::move(std::get<1>(next));
    if (!state) {
      listening = false;
      continue;
    }
    if (!self.is_current(generation, tab)) continue;
    cells.load_progress.set(AddressLoadProgress::shown(install_progress_percent(*state)));
    set_install_state(cells, id, std::move(*state));
  }

  std::optional<std::string> failure;
  if (!*outcome) {
    failure = "experience delivery worker failed: " + sarvo::to_string(outcome->error());
  } else if (!**outcome) {
    failure = (*outcome)->error();
  }
  if (!self.is_current(generation, tab)) co_return;  // superseded: its results change nothing
  if (failure) {
    set_install_state(cells, id, InstallState{InstallState::Failed{*failure, true}});
    cells.load_progress.set(AddressLoadProgress::hidden());
    cells.error.set(*failure);
    self.finish_load(generation, tab);
    co_return;
  }
  const auto& prepared = ***outcome;
  set_install_state(cells, id, InstallState{InstallState::Installed{prepared.path, installed_version(entry, prepared), false}});
  cells.installed_ids.update([&](auto& ids) { ids.insert(id); });
  cells.load_progress.set(AddressLoadProgress::shown(82));
  if (cells.active_tab.peek() != tab) {
    // The user has moved to another tab: nothing goes to the shell, and the bar, which belongs to
    // this load, is not left standing at 82 %.
    cells.load_progress.set(AddressLoadProgress::hidden());
    self.finish_load(generation, tab);
    co_return;
  }
  self.hand_to_shell(id, tab, generation, prepared.path.string());
}

void BrowserOpenContext::hand_to_shell(const std::string& id, std::uint64_t tab, std::uint64_t generation,
                                       const std::string& path) const {
  auto [sender, receiver] = sarvo::unbounded_channel<GuestLoadState>();
  auto on_state = std::make_shared<const std::function<void(GuestLoadState)>>(
      [sender = std::move(sender), wake = services_.wake](GuestLoadState state) {
        (void)sender.send(std::move(state));
        if (wake) wake();
      });
  auto sent = services_.host.send_load ? services_.host.send_load(path, std::move(on_state))
                                       : std::expected<void, std::string>(std::unexpected("no shell"));
  if (!sent) {
    // The controller's own text stays out of the chrome; the receiver closes with this scope.
    cells_.load_progress.set(AddressLoadProgress::hidden());
    cells_.error.set("Browser runtime is unavailable");
    finish_load(generation, tab);
    return;
  }
  scope_->spawn(follow_load_states(std::move(receiver), cells_, id, tab));
  std::string address;
  cells_.tabs.update([&](std::vector<session::BrowserTab>& tabs) {
    auto it = std::find_if(tabs.begin(), tabs.end(), [&](const session::BrowserTab& t) { return t.id == tab; });
    if (it == tabs.end()) return;
    it->open_experience(id);
    address = it->address();
  });
  if (address.empty()) address = "kestrin://experience/" + id;
  cells_.address.set(std::move(address));
  cells_.address_editing.set(false);
  // The keyboard now belongs to the experience, as a page gets it after a navigation from the
  // address bar: the field's caret goes.
  if (services_.leave_address_field) services_.leave_address_field();
  cells_.error.set(std::nullopt);
  finish_load(generation, tab);
  note_browser_open(cells_.preference_snapshot, services_.preferences, id, services_.persistence);
}

sarvo::Task<void> follow_load_states(sarvo::UnboundedReceiver<GuestLoadState> states, BrowserCells cells, std::string id,
                                     std::uint64_t tab) {
  while (auto state = co_await states.recv()) {
    // What the shell still says of an experience the user has left is no news of the page in view:
    // a guest that hung while the user went back is ended by the watchdog only later, and its
    // failure must not stand over the start page (one that failed before the user left is cleared
    // by the leaving).
    if (!still_shown(cells, id, tab)) continue;
    switch (state->kind) {
      case GuestLoadState::Kind::Preparing:
        cells.load_progress.set(AddressLoadProgress::shown(84));
        break;
      case GuestLoadState::Kind::Instantiating:
        cells.load_progress.set(AddressLoadProgress::shown(94));
        break;
      case GuestLoadState::Kind::Running:
        cells.load_progress.set(AddressLoadProgress::hidden());
        break;
      case GuestLoadState::Kind::Failed:
        cells.load_progress.set(AddressLoadProgress::hidden());
        cells.error.set(std::move(state->failure));
        break;
      case GuestLoadState::Kind::Cancelled:
        break;
    }
  }
}

sarvo::Task<void> launch_address_task(BrowserOpenContext context, std::string experience_id) {
  context.open(experience_id, 1);
  co_return;
}

std::uint8_t install_progress_percent(const InstallState& state) {
  return std::visit(Overloaded{
                        [](const InstallState::Checking&) -> std::uint8_t { return 8; },
                        [](const InstallState::Downloading& d) -> std::uint8_t {
                          if (!d.total || *d.total == 0) return 18;
                          const double share = std::min(static_cast<double>(d.received) / static_cast<double>(*d.total), 1.0);
                          return static_cast<std::uint8_t>(std::round(12.0 + 58.0 * share));
                        },
                        [](const InstallState::Verifying&) -> std::uint8_t { return 76; },
                        [](const InstallState::Installed&) -> std::uint8_t { return 82; },
                        [](const InstallState::Failed&) -> std::uint8_t { return 0; },
                    },
                    state.value);
}

namespace {

// printf rounds an exact half to even, as the labels want.
std::string formatted(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string received_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes >= 1048576) return formatted("%.1f MB", static_cast<double>(bytes) / 1048576.0);
  return formatted("%.1f KB", static_cast<double>(bytes) / 1024.0);
}

}  // namespace

std::optional<std::string> browser_install_label(const std::optional<InstallState>& state) {
  if (!state) return std::nullopt;
  return std::visit(Overloaded{
                        [](const InstallState::Checking&) -> std::string { return "Checking release..."; },
                        [](const InstallState::Downloading& d) -> std::string {
                          if (d.total && *d.total != 0) {
                            const double percent =
                                std::clamp(100.0 * static_cast<double>(d.received) / static_cast<double>(*d.total), 0.0, 100.0);
                            return formatted("Downloading %.0f%%", percent);
                          }
                          return "Downloading " + received_size(d.received);
                        },
                        [](const InstallState::Verifying&) -> std::string { return "Verifying release..."; },
                        [](const InstallState::Installed&) -> std::string { return "Installed"; },
                        [](const InstallState::Failed& f) -> std::string {
                          return f.retryable ? "Download failed - click to retry" : "Release unavailable";
                        },
                    },
                    state->value);
}

}  // namespace kestrin_browser::ui
