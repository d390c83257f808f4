/*
 * Carries window requests from many senders to one receiver through a shared, mutex-guarded queue
 * paired with an eventfd. Sending appends a request and signals the descriptor; the receiver polls
 * it, acknowledges the signal and pops requests until none are left.
 */
#include "tarnel/request.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "kestrin_common/fatal.h"

namespace tarnel::native {
namespace detail {

struct RequestQueue {
  RequestQueue() : wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_fd < 0) {
      kestrin_common::fatal(std::string("cannot create the window request eventfd: ") + std::strerror(errno));
    }
  }
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;
  ~RequestQueue() { close(wake_fd); }

  void signal() const {
    const std::uint64_t one = 1;
    // A full counter (never reached in practice) still leaves the descriptor readable.
    [[maybe_unused]] const auto written = write(wake_fd, &one, sizeof one);
  }

  std::mutex lock;
  std::deque<Request> requests;
  // Guarded by `lock`; once false it stays false, so a closed channel never queues again.
  bool receiver_alive = true;
  const int wake_fd;
};

}  // namespace detail

void RequestSender::send(const Request& request) const {
  const std::lock_guard guard(queue_->lock);
  if (!queue_->receiver_alive) return;
  queue_->requests.push_back(request);
  queue_->signal();
}

void RequestSender::wake() const {
  const std::lock_guard guard(queue_->lock);
  if (queue_->receiver_alive) queue_->signal();
}

RequestReceiver& RequestReceiver::operator=(RequestReceiver&& other) noexcept {
  if (this != &other) {
    // Closes the old channel first, or its senders would go on filling a queue nobody reads.
    close();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

void RequestReceiver::close() {
  // A moved-from receiver has no queue, and its destructor still calls this.
  if (!queue_) return;
  const std::lock_guard guard(queue_->lock);
  queue_->receiver_alive = false;
  queue_->requests.clear();
}

std::optional<Request> RequestReceiver::try_receive() {
  const std::lock_guard guard(queue_->lock);
  if (queue_->requests.empty()) return std::nullopt;
  Request request = queue_->requests.front();
  queue_->requests.pop_front();
  return request;
}

int RequestReceiver::wake_fd() const { return queue_->wake_fd; }

void RequestReceiver::clear_wake() {
  std::uint64_t count = 0;
  // One read resets the whole counter: three sends need one call. Call this before draining;
  // clearing afterwards could swallow the signal of a request that arrived in between. With
  // nothing pending the non-blocking read returns at once.
  [[maybe_unused]] const auto read_bytes = read(queue_->wake_fd, &count, sizeof count);
}

std::pair<RequestSender, RequestReceiver> request_channel() {
  auto queue = std::make_shared<detail::RequestQueue>();
  return {RequestSender(queue), RequestReceiver(queue)};
}

}  // namespace tarnel::native
