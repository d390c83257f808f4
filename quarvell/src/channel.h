#pragma once

// Ordinary (not asynchronous) channels between threads: sending never waits on an unbounded
// channel, and the receiver takes values without waiting. The shell drains its command channel
// once per frame and polls a compile result the same way; neither ever blocks the frame loop.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace quarvell::channel {

// The text of a send whose receiver is gone.
inline constexpr std::string_view closed_channel_text = "sending on a closed channel";

// A value that could not be sent, handed back to the sender.
template <class T>
struct SendError {
  T value;
};

enum class TryRecvError { Empty, Disconnected };

namespace detail {

template <class T>
struct State {
  explicit State(std::size_t capacity) : capacity(capacity) {}
  std::mutex lock;
  std::condition_variable space;
  std::deque<T> queue;
  const std::size_t capacity;  // 0: unbounded
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      const std::lock_guard guard(state_->lock);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() {
    if (!state_) return;
    const std::lock_guard guard(state_->lock);
    --state_->senders;
  }

  // Queues the value; on a bounded channel waits while it is full and the receiver lives. Fails,
  // handing the value back, once the receiver is gone.
  std::expected<void, SendError<T>> send(T value) const {
    std::unique_lock guard(state_->lock);
    if (state_->capacity != 0) {
      state_->space.wait(guard, [this] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; });
    }
    if (!state_->receiver_alive) return std::unexpected(SendError<T>{std::move(value)});
    state_->queue.push_back(std::move(value));
    return {};
  }

 private:
  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // The oldest value; Empty while senders remain, Disconnected once none does.
  std::expected<T, TryRecvError> try_recv() {
    const std::lock_guard guard(state_->lock);
    if (state_->queue.empty()) {
      return std::unexpected(state_->senders == 0 ? TryRecvError::Disconnected : TryRecvError::Empty);
    }
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    state_->space.notify_all();
    return value;
  }

 private:
  // Later sends fail and queued values are dropped (outside the lock: they may own anything).
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      const std::lock_guard guard(state_->lock);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_->space.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::State<T>> state_;
};

// A channel without a bound: sending never waits.
template <class T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto state = std::make_shared<detail::State<T>>(0);
  return {Sender<T>(state), Receiver<T>(state)};
}

// A channel holding at most `capacity` (at least 1) values.
template <class T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto state = std::make_shared<detail::State<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quarvell::channel
