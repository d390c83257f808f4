#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "sarvo/waker.h"

namespace sarvo {

// The value of a send whose receiver is gone, handed back to the sender.
template <class T>
struct SendError {
  T value;
  [[nodiscard]] std::string message() const { return "sending on a closed channel"; }
};

enum class TryRecvError { Empty, Disconnected };

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  Waker waiter;
};
}  // namespace detail

template <class T>
class UnboundedReceiver;

// A sending end of an unbounded channel. Copies are further senders; sending never blocks and may
// happen on any thread. The channel closes when the last sender is gone.
template <class T>
class UnboundedSender {
 public:
  explicit UnboundedSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  UnboundedSender(const UnboundedSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  UnboundedSender(UnboundedSender&& other) noexcept : state_(std::move(other.state_)) {}
  UnboundedSender& operator=(UnboundedSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~UnboundedSender() { release(); }

  std::expected<void, SendError<T>> send(T value) const {
    Waker waiter;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return std::unexpected(SendError<T>{std::move(value)});
      state_->queue.push_back(std::move(value));
      waiter = std::move(state_->waiter);
    }
    waiter.wake();
    return {};
  }

  [[nodiscard]] bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  void release() noexcept {
    if (!state_) return;
    Waker waiter;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) waiter = std::move(state_->waiter);
    }
    waiter.wake();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The one receiving end. recv() is a waitable yielding the next value, or nothing once every sender
// is gone and the queue is empty. A recv that loses a select, or whose task is aborted, takes
// nothing: the value stays queued.
template <class T>
class UnboundedReceiver {
 public:
  class Recv {
   public:
    explicit Recv(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    bool ready() {
      std::lock_guard lock(state_->mutex);
      return !state_->queue.empty() || state_->senders == 0;
    }
    bool park(Waker waker) {
      std::lock_guard lock(state_->mutex);
      if (!state_->queue.empty() || state_->senders == 0) return false;
      state_->waiter = std::move(waker);
      return true;
    }
    void cancel() noexcept {
      Waker dropped;
      std::lock_guard lock(state_->mutex);
      dropped = std::move(state_->waiter);
    }
    std::optional<T> take() {
      std::lock_guard lock(state_->mutex);
      if (state_->queue.empty()) return std::nullopt;
      std::optional<T> value(std::move(state_->queue.front()));
      state_->queue.pop_front();
      return value;
    }

   private:
    std::shared_ptr<detail::ChannelState<T>> state_;
  };

  explicit UnboundedReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
  UnboundedReceiver& operator=(UnboundedReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~UnboundedReceiver() { close(); }

  [[nodiscard]] Recv recv() { return Recv(state_); }

  std::expected<T, TryRecvError> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) {
      return std::unexpected(state_->senders == 0 ? TryRecvError::Disconnected : TryRecvError::Empty);
    }
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

 private:
  void close() noexcept {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped = std::move(state_->queue);
      state_->queue.clear();
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {UnboundedSender<T>(state), UnboundedReceiver<T>(state)};
}

}  // namespace sarvo
