#pragma once

// Window requests: what code on any thread asks of the event loop, which owns the window. A
// request is a small plain value; the channel is unbounded, has many senders and one receiver,
// and keeps the order of sending. Every send also signals an eventfd that the loop waits on, so a
// request from another thread wakes an idle loop.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "tarnel/cursor_icon.h"

namespace tarnel::native {

struct ScheduleUpdate {};
struct SetCursorGrab {
  bool grab;
};
struct ShowMouse {
  bool shown;
};
struct SetMouseCursor {
  CursorIcon icon;
};
// Points; the top edge of the window stays where it is.
struct SetWindowSize {
  std::uint32_t width;
  std::uint32_t height;
};
struct SetWindowPosition {
  std::int32_t x;
  std::int32_t y;
};
struct SetFullscreen {
  bool fullscreen;
};
// Kind 7: no function sends it and the loop ignores it.
struct UnusedRequest {};
struct SetImeEnabled {
  bool enabled;
};
// Points, origin at the top left of the view.
struct SetImeCursorArea {
  float x;
  float y;
  float width;
  float height;
};

// The alternatives are in kind order: `Request::index()` is the request's kind.
using Request = std::variant<ScheduleUpdate, SetCursorGrab, ShowMouse, SetMouseCursor, SetWindowSize,
                             SetWindowPosition, SetFullscreen, UnusedRequest, SetImeEnabled,
                             SetImeCursorArea>;

namespace detail {
struct RequestQueue;
}

// The sending end; copies share one channel.
class RequestSender {
 public:
  explicit RequestSender(std::shared_ptr<detail::RequestQueue> queue) : queue_(std::move(queue)) {}
  // Queues the request and wakes the loop. Once the receiving end is gone the request is dropped:
  // nobody is left to handle it.
  void send(const Request& request) const;
  // Wakes the loop without a request (its next turn then looks at the quit flags).
  void wake() const;

 private:
  std::shared_ptr<detail::RequestQueue> queue_;
};

// The receiving end, owned by the event loop.
class RequestReceiver {
 public:
  explicit RequestReceiver(std::shared_ptr<detail::RequestQueue> queue) : queue_(std::move(queue)) {}
  RequestReceiver(RequestReceiver&& other) noexcept = default;
  RequestReceiver& operator=(RequestReceiver&& other) noexcept;
  ~RequestReceiver() { close(); }

  // Drops the receiving end: queued requests are discarded and later sends are dropped.
  void close();

  // The oldest request, without waiting.
  [[nodiscard]] std::optional<Request> try_receive();
  // Readable while a send or wake has not been acknowledged; for poll().
  [[nodiscard]] int wake_fd() const;
  // Acknowledges the wake-ups so far.
  void clear_wake();

 private:
  std::shared_ptr<detail::RequestQueue> queue_;
};

[[nodiscard]] std::pair<RequestSender, RequestReceiver> request_channel();

}  // namespace tarnel::native
