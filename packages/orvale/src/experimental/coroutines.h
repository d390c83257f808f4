#pragma once

// Secondary futures polled once per frame after the main future, with the framework waker.

#include <any>
#include <optional>
#include <variant>

#include "orvale/exec.h"
#include "orvale/experimental/coroutines/generational_storage.h"

namespace orvale::experimental::coroutines {

struct Running {
  exec::BoxFuture<std::any> future;
  bool manual_poll = false;  // polled by its owner, not by the frame loop
  bool keep_value = false;   // keep the value once finished, instead of freeing the slot
};

struct Finished {
  std::any value;
};

struct Nothing {};

using CoroutineState = std::variant<Running, Finished, Nothing>;

struct CoroutinesContext {
  generational_storage::GenerationalStorage<CoroutineState> coroutines;
  std::optional<double> active_coroutine_now;
  std::optional<double> active_coroutine_delta;

  // Polls every running coroutine that is not manually polled once; a finished one keeps its
  // value or frees its slot.
  void update();
};

}  // namespace orvale::experimental::coroutines
