// The window layer's values and the rules that need no window.

#include <gtest/gtest.h>
#include <langinfo.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tarnel/conf.h"
#include "tarnel/date.h"
#include "tarnel/dimensions.h"
#include "tarnel/event.h"
#include "tarnel/fs.h"
#include "tarnel/text_input.h"
#include "tarnel/x11/key_map.h"
#include "tarnel/x11/text_locale.h"

namespace {

using namespace tarnel;
using event::KeyCode;

TEST(Conf, DefaultsOpenAnOrdinaryWindow) {
  const conf::Conf conf;
  EXPECT_EQ(conf.window_title, "");
  EXPECT_EQ(conf.window_width, 800);
  EXPECT_EQ(conf.window_height, 600);
  EXPECT_TRUE(conf.window_resizable);
  EXPECT_FALSE(conf.blocking_event_loop);
  EXPECT_EQ(conf.apple_gfx_api, conf::AppleGfxApi::OpenGl);
  EXPECT_EQ(conf.sample_count, 1);
  ASSERT_TRUE(conf.icon);
  EXPECT_EQ(conf.icon->big.size(), 16384u);
  EXPECT_EQ(conf.icon->small.size(), 1024u);
  // The disc of the built-in icon: opaque in the middle, transparent in the corner.
  EXPECT_EQ(conf.icon->big[(32 * 64 + 32) * 4 + 3], 255);
  EXPECT_EQ(conf.icon->big[3], 0);
}

TEST(KeyMods, PackIntoOneByteEach) {
  EXPECT_EQ(event::KeyMods{}.pack(), 0u);
  EXPECT_EQ((event::KeyMods{.shift = true}.pack()), 0x00000001u);
  EXPECT_EQ((event::KeyMods{.alt = true}.pack()), 0x00010000u);
  EXPECT_EQ((event::KeyMods{.shift = true, .ctrl = true, .alt = true, .logo = true}.pack()), 0x01010101u);
}

TEST(Date, SecondsSinceTheEpoch) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(date::seconds_since_epoch(epoch + seconds(3) + milliseconds(250)), 3.25);
  // A clock before 1970 gives 0 rather than stopping the program.
  EXPECT_EQ(date::seconds_since_epoch(epoch - seconds(1)), 0.0);
  EXPECT_GT(date::now(), 1.7e9);
}

TEST(FsError, DebugTextIsTheVariantName) {
  EXPECT_EQ(fs::to_string(fs::Error::io(std::make_error_code(std::errc::no_such_file_or_directory))),
            "IOError(No such file or directory)");
  EXPECT_EQ(fs::to_string(fs::Error(fs::Error::Kind::DownloadFailed)), "DownloadFailed");
  EXPECT_EQ(fs::to_string(fs::Error(fs::Error::Kind::IOSAssetNoData)), "IOSAssetNoData");
}

TEST(TextInput, MarkedTextCursorFromUtf16Range) {
  const std::string emoji = "a\xF0\x9F\x98\x80";  // "a" and U+1F600: 5 bytes, 3 UTF-16 units
  struct Case {
    std::string text;
    std::uint64_t location;
    std::uint64_t length;
    std::optional<std::pair<std::size_t, std::size_t>> expected;
  };
  const std::vector<Case> cases{
      {emoji, 2, 0, std::pair{5, 5}},  // inside the surrogate pair: the end of the text
      {emoji, 1, 0, std::pair{1, 1}},
      {emoji, 0, 3, std::pair{0, 5}},
      {"h\xC3\xA9llo", 1, 2, std::pair{1, 4}},
      {"abc", 1, native::no_location, std::pair{1, 3}},  // the end saturates
      {"abc", native::no_location, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(native::marked_text_cursor(c.text, c.location, c.length), c.expected)
        << c.text << " " << c.location << " " << c.length;
  }
}

TEST(TextInput, InsertedTextWithControlCharactersIsDropped) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"", false},          {"abc", true},          {"a\x01", false},        {"\x7F", false},
      {"\xC2\x85", false},  // U+0085, a C1 control
      {"\xC2\xA0", true},   // U+00A0 is text
      {"\xC3\xA9\xE2\x9C\x93", true},
  };
  for (const auto& [text, insertable] : cases) EXPECT_EQ(native::is_insertable_text(text), insertable) << text;
}

TEST(KeyMap, KeysymsToKeyCodes) {
  using native::x11::key_code_from_keysym;
  // Keysym numbers as X11 defines them.
  const std::vector<std::pair<std::uint32_t, KeyCode>> cases{
      {0x0061, KeyCode::A},          // a
      {0x0041, KeyCode::A},          // A
      {0x007A, KeyCode::Z},          // z
      {0x0036, KeyCode::Key6},       // 6
      {0x0060, KeyCode::GraveAccent},
      {0x005D, KeyCode::RightBracket},
      {0xFF0D, KeyCode::Enter},      // Return
      {0xFF08, KeyCode::Backspace},
      {0xFFFF, KeyCode::Delete},
      {0xFF55, KeyCode::PageUp},     // Prior
      {0xFF61, KeyCode::PrintScreen},
      {0xFFC9, KeyCode::F12},
      {0xFF95, KeyCode::Kp7},        // KP_Home: the keypad 7 key with Num Lock off
      {0xFFB7, KeyCode::Kp7},        // KP_7
      {0xFF9F, KeyCode::KpDecimal},  // KP_Delete
      {0xFF8D, KeyCode::KpEnter},
      {0xFFBD, KeyCode::KpEqual},
      {0xFF7F, KeyCode::NumLock},
      {0xFFE5, KeyCode::CapsLock},
      // Outside the key set: modifier keys (reported on their own), Scroll Lock, F13, less.
      {0xFFE1, KeyCode::Unknown},
      {0xFF14, KeyCode::Unknown},
      {0xFFCA, KeyCode::Unknown},
      {0x003C, KeyCode::Unknown},
      {0x00E9, KeyCode::Unknown},  // eacute
  };
  for (const auto& [keysym, code] : cases) EXPECT_EQ(key_code_from_keysym(keysym), code) << std::hex << keysym;
}

TEST(KeyMap, ModifierKeys) {
  using native::x11::ModifierKey;
  using native::x11::modifier_key_from_keysym;
  EXPECT_EQ(modifier_key_from_keysym(0xFFE2), ModifierKey::RightShift);
  EXPECT_EQ(modifier_key_from_keysym(0xFFE4), ModifierKey::RightControl);
  EXPECT_EQ(modifier_key_from_keysym(0xFFE9), ModifierKey::LeftAlt);
  EXPECT_EQ(modifier_key_from_keysym(0xFE03), ModifierKey::RightAlt);  // ISO_Level3_Shift (AltGr)
  EXPECT_EQ(modifier_key_from_keysym(0xFFEC), ModifierKey::RightSuper);
  EXPECT_EQ(modifier_key_from_keysym(0xFFE7), std::nullopt);  // Meta_L
  EXPECT_EQ(native::x11::key_code_of(ModifierKey::LeftSuper), KeyCode::LeftSuper);
  EXPECT_EQ(static_cast<int>(native::x11::key_code_of(ModifierKey::RightAlt)), 65514);
}

// Text input takes the character type from the environment when it is installed and UTF-8, and
// otherwise a UTF-8 one: none named, a missing one and one in another codeset all end in UTF-8.
// Nothing but the character type changes, and a program that chose one itself keeps it.
TEST(TextLocale, TheCharacterTypeIsTheUsersOrAUtf8One) {
  struct Case {
    const char* lc_all;
    const char* lang;
    const char* program_choice;  // LC_CTYPE as the program left it before the window opens
    const char* expected;        // the locale in force after, or nothing: any UTF-8 one
  };
  const std::vector<Case> cases{
      {nullptr, nullptr, "C", nullptr},
      {nullptr, "xx_YY.UTF-8", "C", nullptr},  // not installed
      {"C", "C.UTF-8", "C", nullptr},           // LC_ALL wins, and C is not UTF-8
      {nullptr, "fr_FR.ISO-8859-1", "C", nullptr},
      {"", "C.UTF-8", "C", "C.UTF-8"},  // an empty LC_ALL does not count
      {nullptr, nullptr, "C.UTF-8", "C.UTF-8"},
  };
  const auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto put = [](const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  const std::optional<std::string> lc_all = saved("LC_ALL"), lc_ctype = saved("LC_CTYPE"), lang = saved("LANG");
  for (const Case& c : cases) {
    put("LC_ALL", c.lc_all);
    put("LC_CTYPE", nullptr);
    put("LANG", c.lang);
    ASSERT_NE(std::setlocale(LC_CTYPE, c.program_choice), nullptr) << c.program_choice;
    const std::string chosen = native::x11::use_text_locale();
    EXPECT_EQ(chosen, std::setlocale(LC_CTYPE, nullptr));
    if (c.expected != nullptr) {
      EXPECT_EQ(chosen, c.expected) << (c.lang ? c.lang : "no LANG");
    }
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8") << chosen;
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << "numbers stay in C";
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C");
  }
  std::setlocale(LC_CTYPE, "C");
  put("LC_ALL", lc_all ? lc_all->c_str() : nullptr);
  put("LC_CTYPE", lc_ctype ? lc_ctype->c_str() : nullptr);
  put("LANG", lang ? lang->c_str() : nullptr);
}

TEST(Dimensions, DpiScaleOfAZeroSizedViewStaysFinite) {
  EXPECT_EQ(native::measured_dpi_scale(0.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(native::measured_dpi_scale(100.0f, 0.0f, 1.5f), 1.5f);
  EXPECT_EQ(native::measured_dpi_scale(std::nanf(""), 100.0f, 1.0f), 1.0f);
  EXPECT_EQ(native::measured_dpi_scale(2560.0f, 1280.0f, 1.0f), 2.0f);
}

TEST(Dimensions, TextInputSpotIsAFiniteXCoordinate) {
  struct Case {
    double points;
    float scale;
    int pixels;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  for (const Case& c : {Case{10.75, 2.0f, 21}, Case{-3.5, 1.0f, -3}, Case{std::nan(""), 1.0f, 0},
                        Case{1e30, 1.0f, 32767}, Case{-infinity, 1.0f, -32768}, Case{20000.0, 2.0f, 32767}}) {
    EXPECT_EQ(native::pixel_coordinate(c.points, c.scale), c.pixels) << c.points << " x " << c.scale;
  }
}

TEST(Dimensions, BackingScaleFromXftDpi) {
  EXPECT_EQ(native::scale_from_xft_dpi("Xft.antialias:\t1\nXft.dpi:\t192\n"), 2.0f);
  EXPECT_EQ(native::scale_from_xft_dpi("Xft.dpi: 144"), 1.5f);
  EXPECT_EQ(native::scale_from_xft_dpi(nullptr), 1.0f);
  EXPECT_EQ(native::scale_from_xft_dpi("Xft.dpi: many"), 1.0f);
  EXPECT_EQ(native::scale_from_xft_dpi("Xft.dpi: 0"), 1.0f);
}

}  // namespace
