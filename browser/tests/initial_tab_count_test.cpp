/*
 * Checks two small decisions: how many tabs a text setting asks for, and whether pointer or
 * keyboard input belongs to the browser's chrome. The tab rule is tested on plain values first,
 * then through the environment variable. The input rule runs on one BrowserInputState that changes
 * as the test goes: no list, then a fake list at a fixed box with the address active, then
 * inactive, so those steps depend on their order.
 */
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
  // Rejected text falls back to 1, the same result as a real "1". The long row of nines exceeds 64
  // bits and must give 1, not a wrapped number.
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
  // Expecting 1 right after the unset means the variable is read on each call; a value remembered
  // from the first call would still give 3.
  EXPECT_EQ(performance::initial_tab_count(), 1u);
}

// A list element laid out at a fixed box.
class ListAt final : public zembra::events::MountedData {
 public:
  explicit ListAt(zembra::events::Rect box) : box_(box) {}
  template <class T>
  using Answer = zembra::events::Deferred<zembra::events::MountedResult<T>>;
  [[nodiscard]] Answer<zembra::events::Point> get_scroll_offset() const override { return unsupported<zembra::events::Point>(); }
  [[nodiscard]] Answer<zembra::events::Size> get_scroll_size() const override { return unsupported<zembra::events::Size>(); }
  [[nodiscard]] Answer<zembra::events::Rect> get_client_rect() const override { return Answer<zembra::events::Rect>::of(box_); }
  [[nodiscard]] Answer<void> scroll_to(zembra::events::ScrollToOptions) const override { return unsupported<void>(); }
  [[nodiscard]] Answer<void> scroll(zembra::events::Point, zembra::events::ScrollBehavior) const override {
    return unsupported<void>();
  }
  [[nodiscard]] Answer<void> set_focus(bool) const override { return unsupported<void>(); }

 private:
  template <class T>
  static Answer<T> unsupported() {
    return Answer<T>::of(std::unexpected(zembra::events::MountedError::not_supported()));
  }
  zembra::events::Rect box_;
};

TEST(InputCapture, TheHeaderAlwaysAndEveryPixelOfTheOpenList) {
  const ui::BrowserInputState input;
  // Without a list only the header is the chrome's, whatever x.
  EXPECT_TRUE(ui::chrome_takes_pointer(input, 5000.0, 78.0));
  EXPECT_FALSE(ui::chrome_takes_pointer(input, 640.0, 78.5));
  // NaN compares false with every number, so a test written as "y is beyond the header" would let
  // it through. Either coordinate being NaN must refuse, even at a height of 20.
  EXPECT_FALSE(ui::chrome_takes_pointer(input, 640.0, std::nan("")));
  EXPECT_FALSE(ui::chrome_takes_pointer(input, std::nan(""), 20.0));
  EXPECT_FALSE(ui::chrome_takes_keyboard(input));

  // A list of six suggestions: 320 to 960 across, 42 to 332 down.
  *input.open_list = std::make_shared<ListAt>(zembra::events::Rect{320.0, 42.0, 640.0, 290.0});
  input.address_active->store(true);
  struct Case {
    double x, y;
    bool chrome;
  };
  // The edges belong to the list: 320 + 640 = 960 and 42 + 290 = 332 are inside, while 319.5 and
  // 332.5 are out. The last case lies left of the list but counts because 40 is within the header.
  for (const Case& c : {Case{640, 120, true}, Case{320, 332, true}, Case{960, 300, true}, Case{640, 332.5, false},
                        Case{319.5, 200, false}, Case{1000, 120, false}, Case{100, 40, true}}) {
    EXPECT_EQ(ui::chrome_takes_pointer(input, c.x, c.y), c.chrome) << c.x << ", " << c.y;
  }
  EXPECT_TRUE(ui::chrome_takes_keyboard(input));
  // A list that is closing no longer takes the pointer.
  input.address_active->store(false);
  EXPECT_FALSE(ui::chrome_takes_pointer(input, 640.0, 120.0));
}

}  // namespace
