#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zembra/frame.h"

namespace zembra {

namespace detail {

// The subscribers of one reactive cell: the scopes whose latest render read it.
class Subscriptions {
 public:
  void subscribe_current();
  void notify();

 private:
  struct Record {
    std::weak_ptr<RuntimeShared> tree;
    ScopeId scope;
    std::uint64_t render = 0;
  };
  std::vector<Record> records_;
};

template <class T>
struct SignalCell {
  explicit SignalCell(T initial) : value(std::move(initial)) {}
  T value;
  Subscriptions subscribers;
};

}  // namespace detail

// A reactive cell. Reading it during a render subscribes the rendering component; writing it marks
// every subscribed component for a render at the next update. Signals are handles: copies share the
// cell, handlers and tasks capture them by value, and the cell lives as long as a handle does (a
// write after its component is gone renders nothing). Use them on the UI thread only; other threads
// send their results through channels or the scope's schedule_update callback.
template <class T>
class Signal {
 public:
  explicit Signal(T initial) : cell_(std::make_shared<detail::SignalCell<T>>(std::move(initial))) {}

  // The value, subscribing the rendering component. The reference stays valid until the next write.
  [[nodiscard]] const T& read() const {
    cell_->subscribers.subscribe_current();
    return cell_->value;
  }
  // The same as read(): `auto copy = signal();` copies, `signal().size()` does not.
  [[nodiscard]] const T& operator()() const { return read(); }
  // The value without subscribing.
  [[nodiscard]] const T& peek() const noexcept { return cell_->value; }

  void set(T value) const {
    cell_->value = std::move(value);
    cell_->subscribers.notify();
  }
  // Changes the value in place: f(T&).
  template <class F>
  void update(F&& f) const {
    std::forward<F>(f)(cell_->value);
    cell_->subscribers.notify();
  }

  friend bool operator==(const Signal& a, const Signal& b) noexcept { return a.cell_ == b.cell_; }

 private:
  std::shared_ptr<detail::SignalCell<T>> cell_;
};

}  // namespace zembra
