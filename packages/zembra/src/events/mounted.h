#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "zembra/events/deferred.h"
#include "zembra/events/event_data.h"

namespace zembra::events {

struct MountedError {
  enum class Kind : std::uint8_t { OperationFailed, NotSupported };
  Kind kind = Kind::OperationFailed;
  std::string message;  // OperationFailed only

  [[nodiscard]] static MountedError failed(std::string message) { return {Kind::OperationFailed, std::move(message)}; }
  [[nodiscard]] static MountedError not_supported() { return {Kind::NotSupported, {}}; }
};

template <class T>
using MountedResult = std::expected<T, MountedError>;

enum class ScrollBehavior : std::uint8_t { Instant, Smooth };
enum class ScrollLogicalPosition : std::uint8_t { Start, Center, End, Nearest };

struct ScrollToOptions {
  ScrollBehavior behavior = ScrollBehavior::Instant;
  ScrollLogicalPosition vertical = ScrollLogicalPosition::Start;
  ScrollLogicalPosition horizontal = ScrollLogicalPosition::Center;
};

// The payload of a "mounted" event: a live handle on the element that was just created. The handle
// may be kept; once the element is gone its queries fail.
class MountedData : public EventData {
 public:
  [[nodiscard]] virtual Deferred<MountedResult<Point>> get_scroll_offset() const = 0;
  [[nodiscard]] virtual Deferred<MountedResult<Size>> get_scroll_size() const = 0;
  [[nodiscard]] virtual Deferred<MountedResult<Rect>> get_client_rect() const = 0;
  [[nodiscard]] virtual Deferred<MountedResult<void>> scroll_to(ScrollToOptions options) const = 0;
  [[nodiscard]] virtual Deferred<MountedResult<void>> scroll(Point coordinates, ScrollBehavior behavior) const = 0;
  // true moves the focus to the element, false takes it away if the element has it.
  [[nodiscard]] virtual Deferred<MountedResult<void>> set_focus(bool focus) const = 0;
};

}  // namespace zembra::events
