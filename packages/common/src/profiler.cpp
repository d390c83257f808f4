#include "kestrin_common/profiler.h"

#include <algorithm>
#include <atomic>

namespace kestrin_common {
namespace {

std::atomic<bool> recording{false};

struct ThreadProfile {
  std::vector<ProfileRecord> records;  // in opening order; open ones have no duration yet
  std::uint32_t depth = 0;
};

thread_local ThreadProfile thread_profile;

std::chrono::nanoseconds steady_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

void set_profiler_enabled(bool enabled) { recording.store(enabled, std::memory_order_relaxed); }

bool profiler_enabled() noexcept { return recording.load(std::memory_order_relaxed); }

std::vector<ProfileRecord> take_profile_records() {
  ThreadProfile& profile = thread_profile;
  std::vector<ProfileRecord> finished;
  if (profile.depth == 0) {
    finished.swap(profile.records);
    return finished;
  }
  // Scopes still open stay behind (with everything opened after them) until they close.
  std::size_t first_open = profile.records.size();
  for (std::size_t i = 0; i < profile.records.size(); ++i) {
    if (profile.records[i].duration.count() < 0) {
      first_open = i;
      break;
    }
  }
  finished.assign(std::make_move_iterator(profile.records.begin()),
                  std::make_move_iterator(profile.records.begin() + static_cast<std::ptrdiff_t>(first_open)));
  profile.records.erase(profile.records.begin(), profile.records.begin() + static_cast<std::ptrdiff_t>(first_open));
  return finished;
}

void ProfileScope::open(std::string_view name, std::string data) {
  ThreadProfile& profile = thread_profile;
  index_ = profile.records.size();
  profile.records.push_back(ProfileRecord{std::string(name), std::move(data), profile.depth, steady_now(),
                                          std::chrono::nanoseconds(-1)});
  ++profile.depth;
}

void ProfileScope::close() {
  ThreadProfile& profile = thread_profile;
  --profile.depth;
  // A take while this scope was open may have moved it to the front of the list.
  for (std::size_t i = std::min(index_, profile.records.size() - 1) + 1; i-- > 0;) {
    ProfileRecord& record = profile.records[i];
    if (record.duration.count() < 0 && record.depth == profile.depth) {
      record.duration = steady_now() - record.start;
      return;
    }
  }
}

}  // namespace kestrin_common
