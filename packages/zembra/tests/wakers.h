#pragma once

#include <atomic>
#include <memory>

#include "sarvo/waker.h"

namespace zembra_test {

// A waker that counts its wake-ups, from whatever thread they come.
struct CountingWaker {
  struct Target final : sarvo::Wakeable {
    std::atomic<int> wakes{0};
    void wake(unsigned) noexcept override { wakes.fetch_add(1); }
  };
  std::shared_ptr<Target> target = std::make_shared<Target>();

  [[nodiscard]] sarvo::Waker waker() const { return sarvo::Waker(target, 1); }
  [[nodiscard]] int wakes() const { return target->wakes.load(); }
};

}  // namespace zembra_test
