/*
 * Separates listeners, which ask for event data by type, from the platform code that knows how to
 * read a payload. A call to convert_event_data with a data type selects a specialization, which
 * forwards to the matching virtual method of the installed converter. One macro list ties types to
 * methods and drives both the declarations here and the definitions, so a converter has to be
 * installed before the first conversion but callers never handle it themselves.
 */
#pragma once

#include <memory>

#include "zembra/events/event.h"
#include "zembra/events/event_data.h"
#include "zembra/events/form.h"
#include "zembra/events/mounted.h"

namespace zembra::events {

// Turns the platform's opaque payload of an event into the typed data a listener asks for. Each
// conversion returns a new object that the listener's event owns. The document bridge installs one
// process-wide with set_event_converter.
class HtmlEventConverter {
 public:
  // The slot owns the converter through a pointer to this base, so destroying a derived one needs
  // a virtual destructor.
  virtual ~HtmlEventConverter() = default;
  // Conversions run under a shared lock, so several threads may be in these methods at once; an
  // implementation that keeps mutable state has to synchronize it itself.
  [[nodiscard]] virtual std::unique_ptr<AnimationData> convert_animation_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<CancelData> convert_cancel_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<ClipboardData> convert_clipboard_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<CompositionData> convert_composition_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<DragData> convert_drag_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<FocusData> convert_focus_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<FormData> convert_form_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<ImageData> convert_image_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<KeyboardData> convert_keyboard_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<MediaData> convert_media_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<MountedData> convert_mounted_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<MouseData> convert_mouse_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<PointerData> convert_pointer_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<ResizeData> convert_resize_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<ScrollData> convert_scroll_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<SelectionData> convert_selection_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<ToggleData> convert_toggle_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<TouchData> convert_touch_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<TransitionData> convert_transition_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<VisibleData> convert_visible_data(const PlatformEventData&) const = 0;
  [[nodiscard]] virtual std::unique_ptr<WheelData> convert_wheel_data(const PlatformEventData&) const = 0;
};

// Installs the process-wide converter under the slot's write lock; the one installed before is
// destroyed. The last installation wins.
void set_event_converter(std::unique_ptr<HtmlEventConverter> converter);

// Converts a payload with the installed converter, under the slot's read lock. No converter
// installed stops the program.
template <class D>
[[nodiscard]] std::unique_ptr<D> convert_event_data(const PlatformEventData& payload);

// Pairs each data type with the middle part of its method's name: X(MouseData, mouse) makes
// convert_event_data<MouseData> call convert_mouse_data. A new kind needs an entry here and a pure
// virtual method of that name above. The list stays defined after this header because the
// definitions expand it again.
#define ZEMBRA_EVENT_DATA_KINDS(X)                                                                      \
  X(AnimationData, animation) X(CancelData, cancel) X(ClipboardData, clipboard)                          \
  X(CompositionData, composition) X(DragData, drag) X(FocusData, focus) X(FormData, form)                \
  X(ImageData, image) X(KeyboardData, keyboard) X(MediaData, media) X(MountedData, mounted)              \
  X(MouseData, mouse) X(PointerData, pointer) X(ResizeData, resize) X(ScrollData, scroll)                \
  X(SelectionData, selection) X(ToggleData, toggle) X(TouchData, touch) X(TransitionData, transition)    \
  X(VisibleData, visible) X(WheelData, wheel)

// Declaring the specializations tells callers that they are defined elsewhere. The primary
// template has no body, so asking for a type outside the list compiles but fails to link.
#define ZEMBRA_DECLARE_CONVERSION(Type, kind) \
  template <>                                 \
  std::unique_ptr<Type> convert_event_data<Type>(const PlatformEventData& payload);
ZEMBRA_EVENT_DATA_KINDS(ZEMBRA_DECLARE_CONVERSION)
#undef ZEMBRA_DECLARE_CONVERSION

}  // namespace zembra::events
