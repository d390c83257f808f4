// Window input as the document receives it: key and code values, locations, modifiers, buttons and
// the typed-text filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brastel_shell_tarnel/convert_events.h"

namespace {

namespace dom = brastel_traits::events;
using brastel_shell_tarnel::convert_events::convert_button;
using brastel_shell_tarnel::convert_events::convert_modifiers;
using brastel_shell_tarnel::convert_events::create_key_event;
using brastel_shell_tarnel::convert_events::DocumentButton;
using brastel_shell_tarnel::convert_events::is_typed_text;
using tarnel::event::KeyMods;

// The quotes keep a character key apart from a named one: the character a reads 'a', while the
// Enter key reads Enter. A key that is no character must be a named one, as its name is read
// without a check.
std::string key_text(const dom::Key& key) {
  if (const std::string* text = key.as_character()) return "'" + *text + "'";
  return std::string(dom::named_key_name(*key.as_named()));
}

// Each row is one key code with the key, code and location expected for it.
TEST(CreateKeyEvent, KeyAndCodeValuesFollowTheTables) {
  struct Case {
    std::uint16_t key_code;
    std::string key;  // a quoted character or a named key
    std::string code;
    // Rows without a location expect the standard one.
    dom::KeyLocation location = dom::KeyLocation::Standard;
  };
  // Letter codes are the upper-case ones yet give lower-case keys: 0x41 gives 'a', while 0x61 is
  // unidentified. Both codes of a modifier pair give the left-hand name, as 0xFFE1 and 0xFFE2 both
  // give ShiftLeft. The keypad rows mark the edges of that range: 0xFFBD is on the keypad and
  // 0xFFBE is F1, while 0xFFAC, between two keypad codes, has the standard location.
  const std::vector<Case> cases{
      {0x20, "' '", "Space"},           {0x27, "'''", "Quote"},          {0x2C, "','", "Comma"},
      {0x2D, "'-'", "Minus"},           {0x2E, "'.'", "Period"},         {0x2F, "'/'", "Slash"},
      {0x30, "'0'", "Digit0"},          {0x39, "'9'", "Digit9"},         {0x3B, "';'", "Semicolon"},
      {0x3D, "'='", "Equal"},           {0x41, "'a'", "KeyA"},           {0x4D, "'m'", "KeyM"},
      {0x5A, "'z'", "KeyZ"},            {0x5B, "'['", "BracketLeft"},    {0x5C, "'\\'", "Backslash"},
      {0x5D, "']'", "BracketRight"},    {0x60, "'`'", "Backquote"},
      {0xFF08, "Backspace", "Backspace"}, {0xFF09, "Tab", "Tab"},         {0xFF0D, "Enter", "Enter"},
      {0xFF8D, "Enter", "NumpadEnter", dom::KeyLocation::Numpad},
      {0xFF1B, "Escape", "Escape"},     {0xFF50, "Home", "Home"},        {0xFF51, "ArrowLeft", "ArrowLeft"},
      {0xFF52, "ArrowUp", "ArrowUp"},   {0xFF53, "ArrowRight", "ArrowRight"}, {0xFF54, "ArrowDown", "ArrowDown"},
      {0xFF55, "PageUp", "PageUp"},     {0xFF56, "PageDown", "PageDown"}, {0xFF57, "End", "End"},
      {0xFF63, "Insert", "Insert"},     {0xFFBE, "F1", "F1"},            {0xFFC9, "F12", "F12"},
      {0xFFE1, "Shift", "ShiftLeft"},   {0xFFE2, "Shift", "ShiftLeft"},  {0xFFE3, "Control", "ControlLeft"},
      {0xFFE4, "Control", "ControlLeft"}, {0xFFE5, "CapsLock", "CapsLock"}, {0xFFE9, "Alt", "AltLeft"},
      {0xFFEA, "Alt", "AltLeft"},       {0xFFEB, "Meta", "MetaLeft"},    {0xFFEC, "Meta", "MetaLeft"},
      {0xFFFF, "Delete", "Delete"},
      // Not in the tables: unshifted-only codes, lower-case letters, F13 and beyond, World keys.
      {0x21, "Unidentified", "Unidentified"}, {0x40, "Unidentified", "Unidentified"},
      {0x5E, "Unidentified", "Unidentified"}, {0x5F, "Unidentified", "Unidentified"},
      {0x61, "Unidentified", "Unidentified"}, {0xFFCA, "Unidentified", "Unidentified"},
      {256, "Unidentified", "Unidentified"},  {0xFF67, "Unidentified", "Unidentified"},
      // Keypad keys other than Enter are located on the keypad but not identified.
      {0xFFB5, "Unidentified", "Unidentified", dom::KeyLocation::Numpad},
      {0xFFAA, "Unidentified", "Unidentified", dom::KeyLocation::Numpad},
      {0xFFAE, "Unidentified", "Unidentified", dom::KeyLocation::Numpad},
      {0xFFBD, "Unidentified", "Unidentified", dom::KeyLocation::Numpad},
      {0xFFAC, "Unidentified", "Unidentified"},
  };
  for (const Case& c : cases) {
    const dom::BrastelKeyEvent event = create_key_event(c.key_code, {}, dom::KeyState::Pressed, false);
    // The code is printed in hexadecimal, so a failure names its row as the table writes it.
    EXPECT_EQ(key_text(event.key), c.key) << std::hex << c.key_code;
    EXPECT_EQ(dom::code_name(event.code), c.code) << std::hex << c.key_code;
    EXPECT_EQ(event.location, c.location) << std::hex << c.key_code;
    EXPECT_FALSE(event.is_composing);
    // A key event carries no text; the view sends typed text separately, as an IME commit.
    EXPECT_FALSE(event.text);
  }
}

// Shift shows up in the modifiers, not in the key: 0x41 with Shift is still 'a'. An upper-case
// letter reaches the document through the typed text.
TEST(CreateKeyEvent, ShiftKeepsTheKeyValueAndModifiersStateAndRepeatAreCarried) {
  const dom::BrastelKeyEvent shifted = create_key_event(0x41, KeyMods{.shift = true}, dom::KeyState::Pressed, true);
  EXPECT_EQ(key_text(shifted.key), "'a'");
  // Compared as a whole, so a stray extra modifier bit would fail too.
  EXPECT_EQ(shifted.modifiers.bits, dom::Modifiers::Shift);
  EXPECT_TRUE(shifted.is_auto_repeating);
  // A release goes through the same tables as a press.
  const dom::BrastelKeyEvent released = create_key_event(0x31, {}, dom::KeyState::Released, false);
  EXPECT_EQ(key_text(released.key), "'1'");
  EXPECT_EQ(released.state, dom::KeyState::Released);
}

TEST(ConvertEvents, ModifiersAndButtons) {
  EXPECT_EQ(convert_modifiers({}).bits, 0U);
  // Exact equality shows that the four modifiers have separate bits and that nothing else is set.
  EXPECT_EQ(convert_modifiers({.shift = true, .ctrl = true, .alt = true, .logo = true}).bits,
            dom::Modifiers::Shift | dom::Modifiers::Control | dom::Modifiers::Alt | dom::Modifiers::Meta);
  EXPECT_EQ(convert_modifiers({.logo = true}).bits, dom::Modifiers::Meta);

  // The pair is the button's number and its bit in the held set. The bit cannot be computed from
  // the number: middle is number 1 with bit 4, right is number 2 with bit 2, whereas shifting 1 by
  // the number would swap them.
  EXPECT_EQ(convert_button(tarnel::event::MouseButton::Left), (DocumentButton{0, 1}));
  EXPECT_EQ(convert_button(tarnel::event::MouseButton::Middle), (DocumentButton{1, 4}));
  EXPECT_EQ(convert_button(tarnel::event::MouseButton::Right), (DocumentButton{2, 2}));
  // An unknown button acts as the left one, held bit included.
  EXPECT_EQ(convert_button(tarnel::event::MouseButton::Unknown), (DocumentButton{0, 1}));
}

// The filter accepts or refuses the whole text: one line break inside "a\nb" is enough to refuse
// it.
TEST(ConvertEvents, TypedTextSkipsControlCharactersAndShortcuts) {
  struct Case {
    std::string text;
    KeyMods mods;
    bool typed;
  };
  // Shift and Alt still allow text, as they can produce characters; Ctrl and the logo key make it
  // a shortcut. The sequences C2 85 and C2 A0 start with the same byte but differ in result, so
  // looking at the first byte alone is not enough. Empty text is refused, so no empty commit is
  // sent.
  const std::vector<Case> cases{
      {"A", {.shift = true}, true},   {"\xC3\xA9", {}, true},     {"ab", {.alt = true}, true},
      {"", {}, false},                {"\t", {}, false},          {"\x7F", {}, false},
      {"\xC2\x85", {}, false},        {"a\nb", {}, false},        {"c", {.logo = true}, false},
      {"c", {.ctrl = true}, false},   {"\xC2\xA0", {}, true},
  };
  // `PrintToString` escapes control characters, so a failing row stays readable.
  for (const Case& c : cases) EXPECT_EQ(is_typed_text(c.text, c.mods), c.typed) << testing::PrintToString(c.text);
}

}  // namespace
