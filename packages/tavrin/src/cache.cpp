#include "tavrin/cache.h"

namespace tavrin {

namespace {

// One axis of an entry answers a request when the requested size is the one the entry was computed
// with or the one it came out at, and, for an unknown size, when the space offered is the same.
bool axis_answers(OptFloat entry_known, float entry_size, const AvailableSpace& entry_available, OptFloat known,
                  const AvailableSpace& available) {
  const bool size_matches = entry_known == known || (known && *known == entry_size);
  return size_matches && (known.has_value() || entry_available.is_roughly_equal(available));
}

}  // namespace

bool Cache::entry_answers(const Entry& entry, const OptSize& known, const Size<AvailableSpace>& available) {
  return axis_answers(entry.known_dimensions.width, entry.output.size.width, entry.available_space.width, known.width,
                      available.width) &&
         axis_answers(entry.known_dimensions.height, entry.output.size.height, entry.available_space.height,
                      known.height, available.height);
}

// One slot per combination of which dimensions are known and whether the unknown ones are measured
// under a min-content constraint, so that the measurements a parent typically makes of one child
// (min-content, max-content, at a given width) do not evict one another.
std::size_t Cache::measure_slot(const OptSize& known, const Size<AvailableSpace>& available) {
  if (known.width && known.height) return 0;
  if (known.width) return available.height.is_min_content() ? 2 : 1;
  if (known.height) return available.width.is_min_content() ? 4 : 3;
  return 5 + (available.width.is_min_content() ? 1 : 0) + (available.height.is_min_content() ? 2 : 0);
}

std::optional<LayoutOutput> Cache::get(const OptSize& known_dimensions, const Size<AvailableSpace>& available_space,
                                       RunMode run_mode) const {
  if (run_mode == RunMode::PerformHiddenLayout) return std::nullopt;
  if (final_entry_ && entry_answers(*final_entry_, known_dimensions, available_space)) return final_entry_->output;
  if (run_mode == RunMode::PerformLayout) return std::nullopt;
  for (const auto& entry : measure_entries_) {
    if (entry && entry_answers(*entry, known_dimensions, available_space)) return entry->output;
  }
  return std::nullopt;
}

void Cache::store(const OptSize& known_dimensions, const Size<AvailableSpace>& available_space, RunMode run_mode,
                  const LayoutOutput& output) {
  switch (run_mode) {
    case RunMode::PerformLayout:
      final_entry_ = Entry{known_dimensions, available_space, output};
      break;
    case RunMode::ComputeSize:
      measure_entries_[measure_slot(known_dimensions, available_space)] =
          Entry{known_dimensions, available_space, output};
      break;
    case RunMode::PerformHiddenLayout:
      break;
  }
}

void Cache::clear() {
  final_entry_.reset();
  for (auto& entry : measure_entries_) entry.reset();
}

bool Cache::is_empty() const {
  if (final_entry_) return false;
  for (const auto& entry : measure_entries_) {
    if (entry) return false;
  }
  return true;
}

}  // namespace tavrin
