#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "sarvo/waker.h"

namespace zembra::events {

// A future that completes on its first poll: it computes its value when it is awaited (inside a
// sarvo task) or when get() is called, not when it is made. Queries of the live document return
// these, so that they read the document at the moment the caller asks.
template <class T>
class Deferred {
 public:
  explicit Deferred(std::move_only_function<T()> compute) : compute_(std::move(compute)) {}
  [[nodiscard]] static Deferred of(T value) {
    return Deferred([value = std::move(value)]() mutable { return std::move(value); });
  }

  // Computes the value; a Deferred yields it once.
  T get() { return std::exchange(compute_, nullptr)(); }

  // Waitable protocol (sarvo/waker.h): always ready.
  bool ready() noexcept { return true; }
  bool park(sarvo::Waker) noexcept { return false; }
  void cancel() noexcept {}
  T take() { return get(); }

 private:
  std::move_only_function<T()> compute_;
};

// A stream that yields one item and then ends.
template <class T>
class OnceStream {
 public:
  explicit OnceStream(Deferred<T> item) : item_(std::move(item)) {}

  // The item on the first call, nothing afterwards.
  Deferred<std::optional<T>> next() {
    auto item = std::exchange(item_, std::nullopt);
    return Deferred<std::optional<T>>([item = std::move(item)]() mutable -> std::optional<T> {
      if (!item) return std::nullopt;
      return item->get();
    });
  }

 private:
  std::optional<Deferred<T>> item_;
};

}  // namespace zembra::events
