#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "sarvo/join_handle.h"
#include "sarvo/task.h"

namespace sarvo {

namespace detail {
class LocalScheduler;
}

// An executor whose tasks run only inside poll(), on the thread that polls it: the UI thread's
// executor. Tasks spawned here may wait on anything (runtime tasks, channels fed by workers,
// timers); when a worker wakes one, it is queued here and the wake-up callback runs, so that an
// idle event loop can be woken to poll again. The executor is used from one thread; spawn and the
// wake-ups may come from any thread.
class LocalExecutor {
 public:
  LocalExecutor();
  LocalExecutor(const LocalExecutor&) = delete;
  LocalExecutor& operator=(const LocalExecutor&) = delete;
  // Ends every task still alive: their frames are destroyed unfinished.
  ~LocalExecutor();

  template <class T>
  JoinHandle<T> spawn(Task<T> task) {
    return detail::spawn_on(scheduler(), std::move(task));
  }

  // Runs every task that is ready, and those that become ready while it runs, without waiting.
  // Returns the number of task steps run.
  std::size_t poll();

  // Called, on the waking thread, whenever a task becomes ready while none was queued. It must not
  // block; it is typically the window layer's redraw request.
  void set_wake_callback(std::function<void()> callback);

  [[nodiscard]] bool has_ready_tasks() const;

 private:
  [[nodiscard]] std::shared_ptr<detail::Scheduler> scheduler() const;
  std::shared_ptr<detail::LocalScheduler> scheduler_;
};

}  // namespace sarvo
