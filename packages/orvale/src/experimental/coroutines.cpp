/*
 * Polls stored coroutines within the storage's retain pass, where answering false frees the slot.
 */
#include "orvale/experimental/coroutines.h"

namespace orvale::experimental::coroutines {

void CoroutinesContext::update() {
  const exec::Waker waker = exec::waker();
  exec::TaskContext cx(waker);
  coroutines.retain([&](CoroutineState& state) {
    auto* running = std::get_if<Running>(&state);
    if (running == nullptr || running->manual_poll) return true;
    auto value = running->future->poll(cx);
    if (!value) return true;
    if (running->keep_value) {
      // Destroys the Running that `running` points to, its future included, so the pointer is dead
      // from here on.
      state = Finished{std::move(*value)};
      return true;
    }
    return false;
  });
}

}  // namespace orvale::experimental::coroutines
