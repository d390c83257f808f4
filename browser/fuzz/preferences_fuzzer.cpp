// Arbitrary bytes as preferences.json: what reads must write back to the same preferences, and the
// changes the chrome makes must keep the recents within their bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrin_browser/preferences/browser_preferences.h"
#include "kestrin_common/fatal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrin_browser::preferences;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  auto preferences = read_browser_preferences(json);
  if (!preferences) return 0;
  const auto written = write_browser_preferences(*preferences);
  if (!written) return 0;  // texts that are not UTF-8 cannot be written as JSON
  const auto read_back = read_browser_preferences(*written);
  if (!read_back || !(*read_back == *preferences)) kestrin_common::fatal("preferences do not survive writing");
  const std::string id = preferences->recents.empty() ? "orbit-garden" : preferences->recents.back().experience_id;
  preferences->record_open(id, 1);
  if (preferences->recents.size() > MAX_RECENTS || preferences->recents.front().experience_id != id) {
    kestrin_common::fatal("record_open broke the recents");
  }
  const bool added = preferences->toggle_favourite(id);
  if (added != preferences->favourites.contains(id)) kestrin_common::fatal("toggle_favourite answered wrongly");
  return 0;
}
