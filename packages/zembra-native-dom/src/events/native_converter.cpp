/*
 * Turns the type-erased payload of an event into the typed data object a handler receives. A
 * supported conversion checks the stored type and returns a copy that the caller owns, so it stays
 * usable after the payload is gone. Focus data is the exception and is created empty. Event
 * families without support stop the program with a message naming the conversion.
 */
#include "zembra_native_dom/events/native_converter.h"

#include <string>
#include <string_view>

#include "kestrin_common/fatal.h"
#include "zembra_native_dom/events/event_data.h"
#include "zembra_native_dom/events/node_handle.h"

namespace zembra_native_dom::events {
namespace {

// The payload as the type its conversion expects; another type is a broken invariant (the bridge
// forwards every kind with the payload its conversion reads).
template <class T>
const T& expect(const zev::PlatformEventData& payload, std::string_view kind) {
  // get() gives null when the payload holds another type. The returned reference points into the
  // payload, so callers copy from it at once.
  const T* value = payload.get<T>();
  if (value == nullptr) kestrin_common::fatal("convert_" + std::string(kind) + "_data: unexpected payload type");
  return *value;
}

// The noreturn mark lets the generated methods below end without a return value, and it holds
// because fatal() does not come back.
[[noreturn]] void not_implemented(std::string_view kind) {
  kestrin_common::fatal("not implemented: todo: convert_" + std::string(kind) +
                        "_data in zembra-native. requires support in brastel");
}

}  // namespace

// The kind is used twice: pasted into the method name and turned into text for the message. With
// drag it defines convert_drag_data, and the message names the same method.
#define ZEMBRA_NATIVE_UNSUPPORTED(Type, kind)                                                           \
  std::unique_ptr<zev::Type> NativeConverter::convert_##kind##_data(const zev::PlatformEventData&) const { \
    not_implemented(#kind);                                                                             \
  }
// A family that gains support leaves this list and gets its own definition below; having both
// would define the method twice.
ZEMBRA_NATIVE_UNSUPPORTED(AnimationData, animation)
ZEMBRA_NATIVE_UNSUPPORTED(CancelData, cancel)
ZEMBRA_NATIVE_UNSUPPORTED(ClipboardData, clipboard)
ZEMBRA_NATIVE_UNSUPPORTED(CompositionData, composition)
ZEMBRA_NATIVE_UNSUPPORTED(DragData, drag)
ZEMBRA_NATIVE_UNSUPPORTED(ImageData, image)
ZEMBRA_NATIVE_UNSUPPORTED(MediaData, media)
ZEMBRA_NATIVE_UNSUPPORTED(ResizeData, resize)
ZEMBRA_NATIVE_UNSUPPORTED(SelectionData, selection)
ZEMBRA_NATIVE_UNSUPPORTED(ToggleData, toggle)
ZEMBRA_NATIVE_UNSUPPORTED(TouchData, touch)
ZEMBRA_NATIVE_UNSUPPORTED(TransitionData, transition)
ZEMBRA_NATIVE_UNSUPPORTED(VisibleData, visible)
#undef ZEMBRA_NATIVE_UNSUPPORTED

std::unique_ptr<zev::FocusData> NativeConverter::convert_focus_data(const zev::PlatformEventData&) const {
  // The payload is ignored, so its type is not checked here.
  return std::make_unique<NativeFocusData>();
}

std::unique_ptr<zev::FormData> NativeConverter::convert_form_data(const zev::PlatformEventData& payload) const {
  // The type named in expect() must be the exact type the bridge stored, not the framework's
  // interface it derives from.
  return std::make_unique<NativeFormData>(expect<NativeFormData>(payload, "form"));
}

std::unique_ptr<zev::KeyboardData> NativeConverter::convert_keyboard_data(const zev::PlatformEventData& payload) const {
  return std::make_unique<BrastelKeyboardData>(expect<BrastelKeyboardData>(payload, "keyboard"));
}

std::unique_ptr<zev::MountedData> NativeConverter::convert_mounted_data(const zev::PlatformEventData& payload) const {
  // The payload of a mounted event is the node handle itself, so the handler gets a copy of the
  // handle.
  return std::make_unique<NodeHandle>(expect<NodeHandle>(payload, "mounted"));
}

std::unique_ptr<zev::MouseData> NativeConverter::convert_mouse_data(const zev::PlatformEventData& payload) const {
  // Mouse and pointer events carry the same payload type. Returning it here works because the
  // framework's PointerData converts to MouseData.
  return std::make_unique<NativePointerData>(expect<NativePointerData>(payload, "mouse"));
}

std::unique_ptr<zev::PointerData> NativeConverter::convert_pointer_data(const zev::PlatformEventData& payload) const {
  return std::make_unique<NativePointerData>(expect<NativePointerData>(payload, "pointer"));
}

std::unique_ptr<zev::ScrollData> NativeConverter::convert_scroll_data(const zev::PlatformEventData& payload) const {
  return std::make_unique<NativeScrollData>(expect<NativeScrollData>(payload, "scroll"));
}

std::unique_ptr<zev::WheelData> NativeConverter::convert_wheel_data(const zev::PlatformEventData& payload) const {
  // A wheel payload is a separate type from the pointer one, so passing either to the other's
  // conversion stops the program.
  return std::make_unique<NativeWheelData>(expect<NativeWheelData>(payload, "wheel"));
}

}  // namespace zembra_native_dom::events
