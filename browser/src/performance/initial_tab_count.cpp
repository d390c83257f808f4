/*
 * Turns the text of an environment variable into a starting tab count and falls back to 1 for text
 * it does not accept.
 */
#include "kestrin_browser/performance/initial_tab_count.h"

#include <charconv>
#include <cstdlib>


namespace kestrin_browser::performance {

std::uint32_t initial_tab_count_from(std::optional<std::string_view> value) {
  constexpr std::uint32_t fallback = 1, most = 50;
  if (!value) return fallback;
  std::string_view digits = *value;
  // Only one sign is dropped: "+7" gives 7, while "++7" keeps a "+" and fails the digit check.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return fallback;
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error != std::errc{} || end != digits.data() + digits.size()) return fallback;  // overflow
  if (count < 1 || count > most) return fallback;
  // Lossless, as the range check has already limited the count to 50.
  return static_cast<std::uint32_t>(count);
}

std::uint32_t initial_tab_count() {
  const char* value = std::getenv("KESTRIN_BROWSER_INITIAL_TABS");
  if (value == nullptr) return initial_tab_count_from(std::nullopt);
  return initial_tab_count_from(std::string_view(value));
}

}  // namespace kestrin_browser::performance
