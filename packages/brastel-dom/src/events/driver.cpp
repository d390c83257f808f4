#include "brastel_dom/events/driver.h"

#include "brastel_dom/document/document.h"

namespace brastel_dom::events::driver {

void run_ui_event(document::Document& document, EventHandler&, brastel_traits::events::UiEvent) {
  // Every event falls back to the root element as its target; a document without any element has
  // no target at all, so the event is dropped rather than dispatched.
  if (!document.inner()->try_root_element()) return;
  // Turning the event into document events and their default actions is not built yet; the event
  // is consumed here.
}

}  // namespace brastel_dom::events::driver
