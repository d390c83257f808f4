/*
 * Carries simulated user input from a test to the chrome's handlers. A test wraps a TypedText or
 * PressedKey in the platform event data, and the converter looks the payload up by its type. On a
 * match it copies the content into an object with the framework's form or keyboard interface;
 * otherwise it returns a null pointer.
 */
#pragma once

// The platform payloads that tests and benchmarks dispatch to the chrome's elements, and the event
// converter that turns them into the typed data the chrome's handlers read: typed text for "input"
// events and a key for "keydown" events. Every other kind converts to nothing.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zembra/zembra.h"

namespace kestrin_browser::testing {

struct TypedText {
  std::string value;
};
struct PressedKey {
  zembra::events::Key key;
};

// Only value() carries what the test typed. The form always reports itself valid and has no named
// values or files, so a handler that reads those sees an empty form.
class TypedForm final : public zembra::events::FormData {
 public:
  explicit TypedForm(std::string value) : value_(std::move(value)) {}
  std::string value() const override { return value_; }
  std::vector<std::pair<std::string, zembra::events::FormValue>> values() const override { return {}; }
  bool valid() const override { return true; }
  std::vector<zembra::events::FileData> files() const override { return {}; }

 private:
  std::string value_;
};

// Only key() carries the test's input. Code and modifiers are default values and the location is
// always Standard, so a handler that tells keys apart by physical code or modifier cannot be
// driven through this class.
class PressedKeyboard final : public zembra::events::KeyboardData {
 public:
  explicit PressedKeyboard(zembra::events::Key key) : key_(std::move(key)) {}
  zembra::events::Key key() const override { return key_; }
  zembra::events::Code code() const override { return {}; }
  zembra::events::KeyLocation location() const override { return zembra::events::KeyLocation::Standard; }
  zembra::events::Modifiers modifiers() const override { return {}; }
  bool is_auto_repeating() const override { return false; }
  bool is_composing() const override { return false; }

 private:
  zembra::events::Key key_;
};

class ChromeEventConverter final : public zembra::events::HtmlEventConverter {
 public:
// Defines one override that ignores its payload. The kind is pasted into the method name:
// (MouseData, mouse) becomes convert_mouse_data, returning a unique_ptr to MouseData. The #undef
// after the list keeps the macro out of the files that include this header.
#define KESTRIN_CHROME_EVENT_UNUSED(Type, kind)                                                                        \
  std::unique_ptr<zembra::events::Type> convert_##kind##_data(const zembra::events::PlatformEventData&) const override { \
    return nullptr;                                                                                                    \
  }
  KESTRIN_CHROME_EVENT_UNUSED(AnimationData, animation)
  KESTRIN_CHROME_EVENT_UNUSED(CancelData, cancel)
  KESTRIN_CHROME_EVENT_UNUSED(ClipboardData, clipboard)
  KESTRIN_CHROME_EVENT_UNUSED(CompositionData, composition)
  KESTRIN_CHROME_EVENT_UNUSED(DragData, drag)
  KESTRIN_CHROME_EVENT_UNUSED(FocusData, focus)
  KESTRIN_CHROME_EVENT_UNUSED(ImageData, image)
  KESTRIN_CHROME_EVENT_UNUSED(MediaData, media)
  KESTRIN_CHROME_EVENT_UNUSED(MountedData, mounted)
  KESTRIN_CHROME_EVENT_UNUSED(MouseData, mouse)
  KESTRIN_CHROME_EVENT_UNUSED(PointerData, pointer)
  KESTRIN_CHROME_EVENT_UNUSED(ResizeData, resize)
  KESTRIN_CHROME_EVENT_UNUSED(ScrollData, scroll)
  KESTRIN_CHROME_EVENT_UNUSED(SelectionData, selection)
  KESTRIN_CHROME_EVENT_UNUSED(ToggleData, toggle)
  KESTRIN_CHROME_EVENT_UNUSED(TouchData, touch)
  KESTRIN_CHROME_EVENT_UNUSED(TransitionData, transition)
  KESTRIN_CHROME_EVENT_UNUSED(VisibleData, visible)
  KESTRIN_CHROME_EVENT_UNUSED(WheelData, wheel)
#undef KESTRIN_CHROME_EVENT_UNUSED
  std::unique_ptr<zembra::events::FormData> convert_form_data(const zembra::events::PlatformEventData& payload) const override {
    // The lookup is by exact payload type, so an "input" event must be fired with TypedText. With
    // another payload, such as a plain int, the pointer is null and so is the result.
    const auto* typed = payload.get<TypedText>();
    return typed ? std::make_unique<TypedForm>(typed->value) : nullptr;
  }
  std::unique_ptr<zembra::events::KeyboardData> convert_keyboard_data(const zembra::events::PlatformEventData& payload) const override {
    const auto* pressed = payload.get<PressedKey>();
    // The key is copied, so the keyboard data does not depend on the payload's lifetime.
    return pressed ? std::make_unique<PressedKeyboard>(pressed->key) : nullptr;
  }
};

}  // namespace kestrin_browser::testing
