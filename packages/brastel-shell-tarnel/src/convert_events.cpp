/*
 * Translates the window's key codes, modifiers and mouse buttons into the values the document's
 * events use. A key code is looked up first among printable keys, then among named ones, and the
 * result is combined with a location, the modifiers and the state. Letters, digits and function
 * keys are computed by offset from the first of their run, the rest come from tables. A separate
 * check decides whether typed text may reach the document.
 */
#include "brastel_shell_tarnel/convert_events.h"

#include <array>
#include <optional>
#include <string>

#include "kestrin_common/utf8.h"

namespace brastel_shell_tarnel::convert_events {
namespace {

using dom::Code;
using dom::KeyLocation;
using dom::NamedKey;

// The letters, digits and the two runs of codes below are in the code table's order.
static_assert(static_cast<int>(Code::KeyZ) - static_cast<int>(Code::KeyA) == 25);
static_assert(static_cast<int>(Code::Digit9) - static_cast<int>(Code::Digit0) == 9);
static_assert(static_cast<int>(Code::F12) - static_cast<int>(Code::F1) == 11);
static_assert(static_cast<int>(NamedKey::F12) - static_cast<int>(NamedKey::F1) == 11);

// The key code here equals the character's ASCII code; the character is stored beside it so that
// it can become the key value directly.
struct PrintableKey {
  std::uint16_t key_code;
  char character;
  Code code;
};

// The punctuation keys of a US layout, by the code of their unshifted character.
constexpr std::array<PrintableKey, 12> punctuation{{
    {0x20, ' ', Code::Space},
    {0x27, '\'', Code::Quote},
    {0x2C, ',', Code::Comma},
    {0x2D, '-', Code::Minus},
    {0x2E, '.', Code::Period},
    {0x2F, '/', Code::Slash},
    {0x3B, ';', Code::Semicolon},
    {0x3D, '=', Code::Equal},
    {0x5B, '[', Code::BracketLeft},
    {0x5C, '\\', Code::Backslash},
    {0x5D, ']', Code::BracketRight},
    {0x60, '`', Code::Backquote},
}};

// Several key codes may map to one key: both Enter keys give NamedKey::Enter and differ only in
// their code.
struct NamedKeyEntry {
  std::uint16_t key_code;
  NamedKey key;
  Code code;
};

// The named keys by X11 keysym. Both shift, control, alt and super keys report the left key's
// code, as the window does not tell them apart reliably.
constexpr std::array<NamedKeyEntry, 24> named_keys{{
    {0xFF08, NamedKey::Backspace, Code::Backspace},
    {0xFF09, NamedKey::Tab, Code::Tab},
    {0xFF0D, NamedKey::Enter, Code::Enter},
    {0xFF8D, NamedKey::Enter, Code::NumpadEnter},
    {0xFF1B, NamedKey::Escape, Code::Escape},
    {0xFF50, NamedKey::Home, Code::Home},
    {0xFF51, NamedKey::ArrowLeft, Code::ArrowLeft},
    {0xFF52, NamedKey::ArrowUp, Code::ArrowUp},
    {0xFF53, NamedKey::ArrowRight, Code::ArrowRight},
    {0xFF54, NamedKey::ArrowDown, Code::ArrowDown},
    {0xFF55, NamedKey::PageUp, Code::PageUp},
    {0xFF56, NamedKey::PageDown, Code::PageDown},
    {0xFF57, NamedKey::End, Code::End},
    {0xFF63, NamedKey::Insert, Code::Insert},
    {0xFFE1, NamedKey::Shift, Code::ShiftLeft},
    {0xFFE2, NamedKey::Shift, Code::ShiftLeft},
    {0xFFE3, NamedKey::Control, Code::ControlLeft},
    {0xFFE4, NamedKey::Control, Code::ControlLeft},
    {0xFFE5, NamedKey::CapsLock, Code::CapsLock},
    {0xFFE9, NamedKey::Alt, Code::AltLeft},
    {0xFFEA, NamedKey::Alt, Code::AltLeft},
    {0xFFEB, NamedKey::Meta, Code::MetaLeft},
    {0xFFEC, NamedKey::Meta, Code::MetaLeft},
    {0xFFFF, NamedKey::Delete, Code::Delete},
}};

constexpr std::uint16_t first_function_key = 0xFFBE;  // F1; F1 to F12 follow one another

// Keypad enter, multiply, add, subtract, decimal, divide, the digits and equal.
bool is_numpad(std::uint16_t key_code) {
  // The range 0xFFAD to 0xFFB9 holds subtract, decimal, divide and the ten digits. 0xFFAC, between
  // add and subtract, is not counted.
  return key_code == 0xFF8D || key_code == 0xFFAA || key_code == 0xFFAB ||
         (key_code >= 0xFFAD && key_code <= 0xFFB9) || key_code == 0xFFBD;
}

// Valid only inside a run of consecutive enumerators, which the static_asserts above guard:
// Code::KeyA moved by 2 is Code::KeyC.
template <class E>
E offset(E first, int by) {
  return static_cast<E>(static_cast<int>(first) + by);
}

struct KeyAndCode {
  dom::Key key;
  Code code;
};

// Letters are matched by their uppercase codes but give a lowercase key value: 0x43 becomes "c"
// with Code::KeyC. A lowercase code such as 0x63 matches nothing here.
std::optional<KeyAndCode> printable(std::uint16_t key_code) {
  if (key_code >= 'A' && key_code <= 'Z') {
    return KeyAndCode{dom::Key::character(std::string(1, static_cast<char>(key_code - 'A' + 'a'))),
                      offset(Code::KeyA, key_code - 'A')};
  }
  if (key_code >= '0' && key_code <= '9') {
    return KeyAndCode{dom::Key::character(std::string(1, static_cast<char>(key_code))),
                      offset(Code::Digit0, key_code - '0')};
  }
  for (const PrintableKey& entry : punctuation) {
    if (entry.key_code == key_code) return KeyAndCode{dom::Key::character(std::string(1, entry.character)), entry.code};
  }
  return std::nullopt;
}

std::optional<KeyAndCode> named(std::uint16_t key_code) {
  // The upper bound is exclusive, so the run is 0xFFBE to 0xFFC9. 0xFFC0 gives n = 2, which is F3
  // both as key and as code.
  if (key_code >= first_function_key && key_code < first_function_key + 12) {
    const int n = key_code - first_function_key;
    return KeyAndCode{dom::Key::named(offset(NamedKey::F1, n)), offset(Code::F1, n)};
  }
  for (const NamedKeyEntry& entry : named_keys) {
    if (entry.key_code == key_code) return KeyAndCode{dom::Key::named(entry.key), entry.code};
  }
  return std::nullopt;
}

// Covers the C0 controls, which include tab and line feed, then DELETE and the C1 controls.
bool is_control_character(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

dom::Modifiers convert_modifiers(tarnel::event::KeyMods mods) noexcept {
  std::uint32_t bits = 0;
  if (mods.shift) bits |= dom::Modifiers::Shift;
  if (mods.ctrl) bits |= dom::Modifiers::Control;
  if (mods.alt) bits |= dom::Modifiers::Alt;
  if (mods.logo) bits |= dom::Modifiers::Meta;
  return dom::Modifiers{bits};
}

// The two numberings disagree on purpose: the middle button is number 1 but holds bit 4, the right
// one is number 2 and holds bit 2.
DocumentButton convert_button(tarnel::event::MouseButton button) noexcept {
  switch (button) {
    case tarnel::event::MouseButton::Middle:
      return {1, 4};
    case tarnel::event::MouseButton::Right:
      return {2, 2};
    case tarnel::event::MouseButton::Left:
    case tarnel::event::MouseButton::Unknown:
      break;
  }
  return {0, 1};
}

// The two lookups cannot both match, since printable codes end at 0x60 and named ones start at
// 0xFF08.
dom::BrastelKeyEvent create_key_event(std::uint16_t key_code, tarnel::event::KeyMods mods, dom::KeyState state,
                                      bool repeat) {
  dom::BrastelKeyEvent event;
  std::optional<KeyAndCode> found = printable(key_code);
  if (!found) found = named(key_code);
  // A code in neither table leaves key and code at the event's defaults. Keypad 5 (0xFFB5) is one
  // such code, yet its location is still Numpad.
  if (found) {
    event.key = std::move(found->key);
    event.code = found->code;
  }
  event.location = is_numpad(key_code) ? KeyLocation::Numpad : KeyLocation::Standard;
  event.modifiers = convert_modifiers(mods);
  event.state = state;
  event.is_auto_repeating = repeat;
  event.is_composing = false;
  return event;
}

// Shift and alt do not rule text out. One control character rejects the whole text: "a" followed
// by a line feed is refused, not trimmed.
bool is_typed_text(std::string_view text, tarnel::event::KeyMods mods) {
  if (text.empty() || mods.ctrl || mods.logo) return false;
  while (!text.empty()) {
    const kestrin_common::DecodedScalar decoded = kestrin_common::decode_utf8_scalar(text);
    if (is_control_character(decoded.scalar)) return false;
    // The loop advances by the decoded length, so it relies on that being at least 1 for text that
    // is not empty.
    text.remove_prefix(decoded.length);
  }
  return true;
}

}  // namespace brastel_shell_tarnel::convert_events
