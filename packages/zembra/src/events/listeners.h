#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <utility>

#include "zembra/attribute.h"
#include "zembra/events/converter.h"

namespace zembra::on {

// Listener attributes for render functions. A handler takes the typed event (for example
// `const zembra::events::Event<zembra::events::MouseData>&`) or nothing:
//
//   zembra::on::click([count] { count.update([](int& n) { ++n; }); })
//
// The platform's payload is converted by the installed converter (events/converter.h) when the
// listener runs. Handlers run on the UI thread, in the scope of the component that rendered them.

// A listener of the event `name` ("click", "mounted") whose payload converts to D.
template <class D, class F>
[[nodiscard]] Attribute event(std::string name, F handler) {
  using events::Event;
  using events::PlatformEvent;
  Listener listener([handler = std::move(handler)](const PlatformEvent& platform) mutable {
    if constexpr (std::invocable<F&, const Event<D>&>) {
      std::shared_ptr<const D> data = events::convert_event_data<D>(platform.data());
      handler(Event<D>(std::move(data), platform.metadata()));
    } else {
      handler();
    }
  });
  return Attribute{"on" + std::move(name), std::nullopt, AttributeValue(std::move(listener))};
}

// A listener that receives the platform's own payload, unconverted.
template <class F>
[[nodiscard]] Attribute raw(std::string name, F handler) {
  return Attribute{"on" + std::move(name), std::nullopt, AttributeValue(Listener(std::move(handler)))};
}

#define ZEMBRA_LISTENER(function, event_name, Data)    \
  template <class F>                                   \
  [[nodiscard]] Attribute function(F handler) {         \
    return event<events::Data>(event_name, std::move(handler)); \
  }

ZEMBRA_LISTENER(click, "click", MouseData)
ZEMBRA_LISTENER(contextmenu, "contextmenu", MouseData)
ZEMBRA_LISTENER(dblclick, "dblclick", MouseData)
ZEMBRA_LISTENER(mousedown, "mousedown", MouseData)
ZEMBRA_LISTENER(mousemove, "mousemove", MouseData)
ZEMBRA_LISTENER(mouseup, "mouseup", MouseData)
ZEMBRA_LISTENER(mouseenter, "mouseenter", MouseData)
ZEMBRA_LISTENER(mouseleave, "mouseleave", MouseData)
ZEMBRA_LISTENER(mouseover, "mouseover", MouseData)
ZEMBRA_LISTENER(mouseout, "mouseout", MouseData)
ZEMBRA_LISTENER(pointerdown, "pointerdown", PointerData)
ZEMBRA_LISTENER(pointermove, "pointermove", PointerData)
ZEMBRA_LISTENER(pointerup, "pointerup", PointerData)
ZEMBRA_LISTENER(pointerenter, "pointerenter", PointerData)
ZEMBRA_LISTENER(pointerleave, "pointerleave", PointerData)
ZEMBRA_LISTENER(pointerover, "pointerover", PointerData)
ZEMBRA_LISTENER(pointerout, "pointerout", PointerData)
ZEMBRA_LISTENER(wheel, "wheel", WheelData)
ZEMBRA_LISTENER(scroll, "scroll", ScrollData)
ZEMBRA_LISTENER(keydown, "keydown", KeyboardData)
ZEMBRA_LISTENER(keyup, "keyup", KeyboardData)
ZEMBRA_LISTENER(keypress, "keypress", KeyboardData)
ZEMBRA_LISTENER(input, "input", FormData)
ZEMBRA_LISTENER(change, "change", FormData)
ZEMBRA_LISTENER(submit, "submit", FormData)
ZEMBRA_LISTENER(focus, "focus", FocusData)
ZEMBRA_LISTENER(blur, "blur", FocusData)
ZEMBRA_LISTENER(focusin, "focusin", FocusData)
ZEMBRA_LISTENER(focusout, "focusout", FocusData)
ZEMBRA_LISTENER(mounted, "mounted", MountedData)

#undef ZEMBRA_LISTENER

}  // namespace zembra::on
