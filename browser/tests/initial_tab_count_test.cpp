#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "kestrin_browser/performance/initial_tab_count.h"
#include "kestrin_browser/ui/input_capture.h"

namespace {

using namespace kestrin_browser;

TEST(InitialTabCount, OnlyAPlainNumberFromOneToFiftyCounts) {
  const std::vector<std::pair<std::optional<std::string>, std::uint32_t>> cases = {
      {"7", 7},  {"+7", 7}, {"50", 50}, {"1", 1},  {"007", 7},  {std::nullopt, 1}, {"0", 1},   {"51", 1},
      {"-3", 1}, {"", 1},   {" 7", 1},  {"7 ", 1}, {"+", 1},    {"++7", 1},         {"7.0", 1}, {"99999999999999999999999", 1},
      {"\xef\xbc\x97", 1},  // a full-width seven
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(performance::initial_tab_count_from(value), expected) << value.value_or("(unset)");
  }
  ::setenv("KESTRIN_BROWSER_INITIAL_TABS", "3", 1);
  EXPECT_EQ(performance::initial_tab_count(), 3u);
  ::unsetenv("KESTRIN_BROWSER_INITIAL_TABS");
  EXPECT_EQ(performance::initial_tab_count(), 1u);
}

TEST(InputCapture, TheHeaderAlwaysAndTheSuggestionsWhileEditing) {
  const ui::BrowserInputState input;
  EXPECT_TRUE(ui::chrome_takes_pointer(input, 78.0));
  EXPECT_FALSE(ui::chrome_takes_pointer(input, 78.5));
  EXPECT_FALSE(ui::chrome_takes_pointer(input, std::nan("")));
  EXPECT_FALSE(ui::chrome_takes_keyboard(input));
  input.address_active->store(true);
  EXPECT_TRUE(ui::chrome_takes_pointer(input, 78.5));
  EXPECT_TRUE(ui::chrome_takes_pointer(input, 380.0));
  EXPECT_FALSE(ui::chrome_takes_pointer(input, 380.5));
  EXPECT_TRUE(ui::chrome_takes_keyboard(input));
}

}  // namespace
