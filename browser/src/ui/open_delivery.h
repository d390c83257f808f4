#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "kestrin_browser/cache/install_state.h"
#include "kestrin_browser/delivery/browser_delivery.h"
#include "kestrin_browser/library/published_experience.h"
#include "kestrin_browser/session/abort_handle.h"
#include "kestrin_browser/session/browser_load_tracker.h"
#include "sarvo/channel.h"
#include "sarvo/join_handle.h"
#include "sarvo/runtime.h"

// The delivery side of the chrome's open pipeline: the worker that prepares an experience, the
// channel its progress travels on, and the load tracker's transitions. Independent of the UI
// framework: the chrome's open task awaits the worker and the channel (for example with
// sarvo::select) on its main-thread executor.
namespace kestrin_browser::ui {

// Asks the window's event loop for a redraw from any thread (the window layer's schedule_update).
using WakeUp = std::function<void()>;

// Pushes each state into the open's channel (a state sent after the receiver is gone is dropped)
// and then wakes the event loop, in every case.
[[nodiscard]] cache::ProgressCallback install_progress_callback(sarvo::UnboundedSender<cache::InstallState> sender,
                                                               WakeUp wake);

// The worker's result: the artifact for the shell, or the delivery error's text.
using DeliveryOutcome = std::expected<delivery::PreparedExperience, std::string>;

struct DeliveryWorker {
  sarvo::JoinHandle<DeliveryOutcome> join;
  // Closes when the worker ends, since the worker owns the only sender.
  sarvo::UnboundedReceiver<cache::InstallState> progress;
};

// Creates the install-progress channel and spawns the delivery task on the runtime with copies of
// the entry and the delivery handle.
[[nodiscard]] DeliveryWorker spawn_delivery_worker(const sarvo::Handle& runtime, const library::PublishedExperience& entry,
                                                   const delivery::BrowserDelivery& delivery, WakeUp wake);

// The tracker's abort handle for a runtime task.
[[nodiscard]] session::AbortHandle tracker_abort_handle(sarvo::AbortHandle task);

// Stores the worker's abort handle when the load in flight has this generation and tab (an earlier
// handle is released without aborting); otherwise aborts the worker at once and answers false.
bool attach_worker(session::BrowserLoadTracker& tracker, std::uint64_t generation, std::uint64_t tab,
                   sarvo::AbortHandle worker);

// Ends the named load if it is the one in flight, releasing its handle without aborting.
void finish_load(session::BrowserLoadTracker& tracker, std::uint64_t generation, std::uint64_t tab);

// Aborts the worker of the load in flight, if any, and ends the load, whatever its tab or generation.
void cancel_load(session::BrowserLoadTracker& tracker);

}  // namespace kestrin_browser::ui
