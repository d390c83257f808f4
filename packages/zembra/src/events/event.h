#pragma once

#include <any>
#include <memory>
#include <utility>

namespace zembra::events {

// An event's payload as the platform made it, opaque to the framework. The document bridge wraps
// its own payload copies in it; the installed converter (converter.h) turns it into the typed data a
// handler asks for. One payload is shared by every element an event is dispatched to.
class PlatformEventData {
 public:
  template <class T>
  [[nodiscard]] static PlatformEventData wrap(T payload) {
    return PlatformEventData(std::make_shared<const std::any>(std::in_place_type<T>, std::move(payload)));
  }

  // The payload when it is a T, else null.
  template <class T>
  [[nodiscard]] const T* get() const noexcept {
    return payload_ ? std::any_cast<T>(payload_.get()) : nullptr;
  }

 private:
  explicit PlatformEventData(std::shared_ptr<const std::any> payload) : payload_(std::move(payload)) {}
  std::shared_ptr<const std::any> payload_;
};

// The mutable part of one dispatch, shared by the dispatcher and the handler that receives the event:
// whether the event goes on to the next element of its path, and whether its default action is off.
struct EventMetadata {
  bool propagates = true;
  bool prevent_default = false;
};

// What a listener receives: the payload (typed, or the platform's own for raw listeners) and the
// dispatch's metadata cell. Copies share both.
template <class T>
class Event {
 public:
  Event(std::shared_ptr<const T> data, std::shared_ptr<EventMetadata> metadata)
      : data_(std::move(data)), metadata_(std::move(metadata)) {}

  [[nodiscard]] const T& data() const noexcept { return *data_; }
  const T* operator->() const noexcept { return data_.get(); }
  [[nodiscard]] const std::shared_ptr<const T>& shared_data() const noexcept { return data_; }

  // Keeps the event from the elements further along its path.
  void stop_propagation() const noexcept { metadata_->propagates = false; }
  [[nodiscard]] bool propagates() const noexcept { return metadata_->propagates; }
  // Keeps the document from running the event's default action.
  void prevent_default() const noexcept { metadata_->prevent_default = true; }
  [[nodiscard]] bool default_prevented() const noexcept { return metadata_->prevent_default; }

  [[nodiscard]] const std::shared_ptr<EventMetadata>& metadata() const noexcept { return metadata_; }

 private:
  std::shared_ptr<const T> data_;
  std::shared_ptr<EventMetadata> metadata_;
};

using PlatformEvent = Event<PlatformEventData>;

// A fresh event for one dispatch: the shared payload and a new metadata cell.
[[nodiscard]] inline PlatformEvent make_platform_event(std::shared_ptr<const PlatformEventData> payload, bool propagates) {
  return PlatformEvent(std::move(payload), std::make_shared<EventMetadata>(EventMetadata{propagates, false}));
}

}  // namespace zembra::events
