#pragma once

#include <functional>
#include <memory>

#include "kestrin_browser/preferences/persistence_tasks.h"
#include "sarvo/runtime.h"

namespace kestrin_browser::ui {

// The chrome's one queue for preference writes. Jobs run one at a time on the runtime's blocking
// pool, in the order they were queued, so the preferences file receives the chrome's changes in the
// order the chrome made them: two quick opens can never reach the file the other way round (each
// write stores the whole preferences, and the store applies the operations it is given, so a
// reordering would leave the recents in another order than the chrome shows). Copies share the
// queue. Jobs still queued when the last copy goes (the runtime shut down first) run then, on that
// thread, so no change is lost.
class PreferencePersistence {
 public:
  explicit PreferencePersistence(sarvo::Handle runtime);

  // Queues the job behind every job queued before it; any thread.
  void enqueue(std::move_only_function<void()> job) const;
  // The queue as the preference module's runner.
  [[nodiscard]] preferences::BlockingRunner runner() const;
  // Blocks until every job queued so far has run. For tests and shutdown; never on a runtime thread.
  void wait_idle() const;

 private:
  struct Shared;
  // Runs the queued jobs in order until the queue is empty; one drain at a time.
  static void drain(const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace kestrin_browser::ui
