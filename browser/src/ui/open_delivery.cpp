/*
 * Connects a delivery task on the runtime with its opener: the channel brings install states out
 * while the task runs, the join handle brings its result, and a small adapter turns the runtime's
 * abort handle into the tracker's type.
 */
#include "kestrin_browser/ui/open_delivery.h"

namespace kestrin_browser::ui {

cache::ProgressCallback install_progress_callback(sarvo::UnboundedSender<cache::InstallState> sender, WakeUp wake) {
  return [sender = std::move(sender), wake = std::move(wake)](cache::InstallState state) {
    (void)sender.send(std::move(state));
    // Waking after the send lets the woken loop find the state already in the channel; an empty
    // callback is skipped.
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

}  // namespace kestrin_browser::ui
