#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brastel_dom::util {

template <typename T>
class Sender;
template <typename T>
class Receiver;

namespace detail {
template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> queue;
  bool receiver_alive = true;
  std::size_t senders = 0;
};
}  // namespace detail

// An unbounded multi-producer, single-consumer channel. Messages arrive in the order they were sent.
template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel();

// The sending end; copies share the channel and may be used from any thread.
template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { add_sender(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      release();
      state_ = other.state_;
      add_sender();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Queues a message; false (and the message is dropped) when the receiving end is gone.
  bool send(T message) const {
    const std::scoped_lock lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(message));
    return true;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> unbounded_channel<T>();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { add_sender(); }
  void add_sender() {
    const std::scoped_lock lock(state_->mutex);
    ++state_->senders;
  }
  void release() {
    if (!state_) return;
    const std::scoped_lock lock(state_->mutex);
    --state_->senders;
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The receiving end; dropping it makes later sends fail and discards what is queued.
template <typename T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The next message without waiting, or nothing when the queue is empty.
  [[nodiscard]] std::optional<T> try_recv() {
    const std::scoped_lock lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    // GCC 12 wrongly warns that a message holding a std::variant with a std::shared_ptr may be moved
    // uninitialized: the queue's front is a constructed message.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    T message = std::move(state_->queue.front());
#pragma GCC diagnostic pop
    state_->queue.pop_front();
    return message;
  }

  // True when the queue is empty and no sender is left.
  [[nodiscard]] bool is_disconnected() const {
    const std::scoped_lock lock(state_->mutex);
    return state_->queue.empty() && state_->senders == 0;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> unbounded_channel<T>();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      const std::scoped_lock lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace brastel_dom::util
