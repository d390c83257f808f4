#include "kestrin_browser/ui/open_delivery.h"

namespace kestrin_browser::ui {

namespace {
bool is_in_flight(const session::BrowserLoadTracker& tracker, std::uint64_t generation, std::uint64_t tab) {
  return tracker.experience_id && tracker.generation == generation && tracker.tab == tab;
}
}  // namespace

cache::ProgressCallback install_progress_callback(sarvo::UnboundedSender<cache::InstallState> sender, WakeUp wake) {
  return [sender = std::move(sender), wake = std::move(wake)](cache::InstallState state) {
    (void)sender.send(std::move(state));
    if (wake) wake();
  };
}

DeliveryWorker spawn_delivery_worker(const sarvo::Handle& runtime, const library::PublishedExperience& entry,
                                     const delivery::BrowserDelivery& delivery, WakeUp wake) {
  auto [sender, receiver] = sarvo::unbounded_channel<cache::InstallState>();
  auto join = runtime.spawn(delivery::delivery_task(entry, delivery, install_progress_callback(std::move(sender), std::move(wake))));
  return DeliveryWorker{std::move(join), std::move(receiver)};
}

session::AbortHandle tracker_abort_handle(sarvo::AbortHandle task) {
  return session::AbortHandle([task = std::move(task)] { task.abort(); });
}

bool attach_worker(session::BrowserLoadTracker& tracker, std::uint64_t generation, std::uint64_t tab, sarvo::AbortHandle worker) {
  if (is_in_flight(tracker, generation, tab)) {
    tracker.abort_handle = tracker_abort_handle(std::move(worker));
    return true;
  }
  worker.abort();
  return false;
}

void finish_load(session::BrowserLoadTracker& tracker, std::uint64_t generation, std::uint64_t tab) {
  if (!is_in_flight(tracker, generation, tab)) return;
  tracker.experience_id.reset();
  tracker.abort_handle.reset();
}

void cancel_load(session::BrowserLoadTracker& tracker) {
  if (auto handle = std::exchange(tracker.abort_handle, std::nullopt)) handle->abort();
  tracker.experience_id.reset();
}

}  // namespace kestrin_browser::ui
