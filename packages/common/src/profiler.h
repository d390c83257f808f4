#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrin_common {

// The frame profiler's named scopes. Scopes are recorded only while recording is switched on
// (it starts off); switched off, opening and closing a scope costs one relaxed atomic load.
// Each thread records its own scopes; nesting is by the order scopes open and close on a thread.
void set_profiler_enabled(bool enabled);
[[nodiscard]] bool profiler_enabled() noexcept;

struct ProfileRecord {
  std::string name;
  std::string data;                    // optional detail text, such as "3 tasks"
  std::uint32_t depth = 0;             // 0 for a scope opened with no other scope open
  std::chrono::nanoseconds start{};    // steady-clock time since the clock's epoch
  std::chrono::nanoseconds duration{};
};

// Takes the scopes this thread closed since the last call, in the order they opened.
[[nodiscard]] std::vector<ProfileRecord> take_profile_records();

class ProfileScope {
 public:
  explicit ProfileScope(std::string_view name) { if (profiler_enabled()) open(name, {}); }
  ProfileScope(std::string_view name, std::string_view data) { if (profiler_enabled()) open(name, std::string(data)); }
  // The data text is made only while recording, so formatting costs nothing otherwise.
  template <typename MakeData>
    requires std::is_invocable_r_v<std::string, MakeData>
  ProfileScope(std::string_view name, MakeData&& make_data) {
    if (profiler_enabled()) open(name, std::forward<MakeData>(make_data)());
  }
  ~ProfileScope() { if (index_ != not_open) close(); }

  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

 private:
  static constexpr std::size_t not_open = static_cast<std::size_t>(-1);
  void open(std::string_view name, std::string data);
  void close();
  std::size_t index_ = not_open;
};

}  // namespace kestrin_common
