/*
 * Translates the document's event records into the framework's types at the moment a handler asks
 * for them. The records stay unchanged, so repeated calls give equal answers, and values with no
 * counterpart fall back to a default or to an empty optional.
 */
#include "zembra_native_dom/events/event_data.h"

#include <memory>

#include "zembra_native_dom/events/path_file_data.h"

namespace zembra_native_dom::events {

std::optional<zev::MouseButton> NativePointerData::trigger_button() const {
  // The document numbers the changed button 0 main, 1 auxiliary, 2 secondary, 3 fourth, 4 fifth.
  switch (record_.button) {
    case 0:
      return zev::MouseButton::Primary;
    case 1:
      return zev::MouseButton::Auxiliary;
    case 2:
      return zev::MouseButton::Secondary;
    case 3:
      return zev::MouseButton::Fourth;
    case 4:
      return zev::MouseButton::Fifth;
    default:
      return std::nullopt;
  }
}

// Mouse and pen share the id 0; only fingers carry their own.
std::int32_t NativePointerData::pointer_id() const {
  if (record_.id.kind != dom::BrastelPointerId::Kind::Finger) return 0;
  return static_cast<std::int32_t>(record_.id.finger_id);
}

std::string NativePointerData::pointer_type() const {
  switch (record_.id.kind) {
    case dom::BrastelPointerId::Kind::Mouse:
      return "mouse";
    case dom::BrastelPointerId::Kind::Pen:
      return "pen";
    case dom::BrastelPointerId::Kind::Finger:
      return "touch";
  }
  // Reached only if the kind holds a value outside its enumerators.
  return "mouse";
}

zev::WheelDelta NativeWheelData::delta() const {
  const auto mode = record_.delta.kind == dom::BrastelWheelDelta::Kind::Pixels ? zev::WheelDelta::Mode::Pixels
                                                                               : zev::WheelDelta::Mode::Lines;
  // The record has two axes, so the third is 0. Any kind other than pixels is reported as lines.
  return zev::WheelDelta{mode, record_.delta.dx, record_.delta.dy, 0.0};
}

zev::Key BrastelKeyboardData::key() const {
  if (const std::string* text = event_.key.as_character()) return zev::Key::character(*text);
  // The result of as_named() is dereferenced without a test, which relies on a key that is not a
  // character being a named one.
  return zev::Key::named(std::string(dom::named_key_name(*event_.key.as_named())));
}

zev::KeyLocation BrastelKeyboardData::location() const {
  switch (event_.location) {
    case dom::KeyLocation::Standard:
      return zev::KeyLocation::Standard;
    case dom::KeyLocation::Left:
      return zev::KeyLocation::Left;
    case dom::KeyLocation::Right:
      return zev::KeyLocation::Right;
    case dom::KeyLocation::Numpad:
      return zev::KeyLocation::Numpad;
  }
  return zev::KeyLocation::Standard;
}

std::vector<zev::FileData> NativeFormData::files() const {
  std::vector<zev::FileData> files;
  files.reserve(files_.size());
  // Each call wraps the chosen files in new PathFileData objects, so two calls do not share them.
  for (const auto& file : files_) files.emplace_back(std::make_shared<PathFileData>(file));
  return files;
}

}  // namespace zembra_native_dom::events
