#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "kestrin_browser/cache/install_state.h"
#include "kestrin_browser/delivery/browser_delivery.h"
#include "kestrin_browser/library/published_experience.h"
#include "kestrin_browser/session/abort_handle.h"
#include "sarvo/channel.h"
#include "sarvo/join_handle.h"
#include "sarvo/runtime.h"

// The delivery side of the chrome's open pipeline: the worker that prepares an experience and the
// channel its progress travels on. The chrome's open task (browser_open_context.h) awaits both with
// sarvo::select on the UI thread and keeps the worker's abort handle in its load tracker.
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

}  // namespace kestrin_browser::ui
