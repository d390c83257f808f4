/*
 * Offers one conversion per event family, so a framework handler that holds only an untyped
 * payload can get the typed data for its event. Each method reads the payload through a const
 * reference and hands back a separately owned object, so the payload stays as it was and can be
 * converted again for another handler. The class adds no fields of its own, so no conversion
 * leaves anything behind here for the next one, and the order of calls does not matter.
 */
#pragma once

#include <memory>

#include "zembra/events/converter.h"

namespace zembra_native_dom::events {

namespace zev = zembra::events;

// Turns the bridge's payload copies back into the typed data a framework handler asks for: a new
// copy each time. Event families the document does not produce stop the program: no document
// event is forwarded with them.
class NativeConverter final : public zev::HtmlEventConverter {
 public:
  // The caller owns what a conversion returns, and dropping the result destroys the copy at once,
  // which is why ignoring it draws a warning.
  [[nodiscard]] std::unique_ptr<zev::AnimationData> convert_animation_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::CancelData> convert_cancel_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::ClipboardData> convert_clipboard_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::CompositionData> convert_composition_data(
      const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::DragData> convert_drag_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::FocusData> convert_focus_data(const zev::PlatformEventData&) const override;
  // File objects come from the same framework header as form data; PathFileData implements that
  // file interface for files chosen in a dialog.
  [[nodiscard]] std::unique_ptr<zev::FormData> convert_form_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::ImageData> convert_image_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::KeyboardData> convert_keyboard_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::MediaData> convert_media_data(const zev::PlatformEventData&) const override;
  // MountedData is an interface to a live element rather than a plain record of values; NodeHandle
  // implements it over the document.
  [[nodiscard]] std::unique_ptr<zev::MountedData> convert_mounted_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::MouseData> convert_mouse_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::PointerData> convert_pointer_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::ResizeData> convert_resize_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::ScrollData> convert_scroll_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::SelectionData> convert_selection_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::ToggleData> convert_toggle_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::TouchData> convert_touch_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::TransitionData> convert_transition_data(
      const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::VisibleData> convert_visible_data(const zev::PlatformEventData&) const override;
  [[nodiscard]] std::unique_ptr<zev::WheelData> convert_wheel_data(const zev::PlatformEventData&) const override;
};

}  // namespace zembra_native_dom::events
