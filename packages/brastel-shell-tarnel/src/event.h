#pragma once

#include <memory>
#include <utility>
#include <variant>

#include "brastel_dom/util/channel.h"

namespace brastel_shell_tarnel::event {

// A message for a document view: the document has work (Poll), wants a redraw (RequestRedraw), or
// anything else (Custom, released unread).
struct BrastelShellEvent {
  struct Poll {};
  struct RequestRedraw {};
  struct Custom {
    std::shared_ptr<const void> payload;
  };
  std::variant<Poll, RequestRedraw, Custom> value;
};

using BrastelShellSender = brastel_dom::util::Sender<BrastelShellEvent>;
using BrastelShellReceiver = brastel_dom::util::Receiver<BrastelShellEvent>;

struct BrastelShellProxy {
  // The two ends of a new unbounded channel; sending never blocks and works from any thread.
  [[nodiscard]] static std::pair<BrastelShellSender, BrastelShellReceiver> make() {
    return brastel_dom::util::unbounded_channel<BrastelShellEvent>();
  }
};

}  // namespace brastel_shell_tarnel::event
