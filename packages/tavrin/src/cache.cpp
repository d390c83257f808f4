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
  const LayoutInput& in = entry.input;
  return axis_answers(in.known_dimensions.width, entry.output.size.width, in.available_space.width, known.width,
                      available.width) &&
         axis_answers(in.known_dimensions.height, entry.output.size.height, in.available_space.height, known.height,
                      available.height);
}

// Within a pass an entry answers by the sizes alone; one carried from an earlier pass was made
// under that pass's parent sizes, so it answers only the very same call.
bool Cache::entry_answers(Entry& entry, const LayoutInput& input) {
  if (!entry.carried) return entry_answers(entry, input.known_dimensions, input.available_space);
  const LayoutInput& in = entry.input;
  const bool same = in.run_mode == input.run_mode && in.sizing_mode == input.sizing_mode && in.axis == input.axis &&
                    in.known_dimensions == input.known_dimensions && in.parent_size == input.parent_size &&
                    in.available_space == input.available_space &&
                    in.vertical_margins_are_collapsible == input.vertical_margins_are_collapsible;
  if (same) entry.carried = false;
  return same;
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
  LayoutInput input;
  input.run_mode = run_mode;
  input.known_dimensions = known_dimensions;
  input.available_space = available_space;
  store(input, output);
}

std::optional<LayoutOutput> Cache::lookup(const LayoutInput& input) {
  if (input.run_mode == RunMode::PerformHiddenLayout) return std::nullopt;
  if (final_entry_ && entry_answers(*final_entry_, input)) return final_entry_->output;
  if (input.run_mode == RunMode::PerformLayout) return std::nullopt;
  for (auto& entry : measure_entries_) {
    if (entry && entry_answers(*entry, input)) return entry->output;
  }
  return std::nullopt;
}

void Cache::store(const LayoutInput& input, const LayoutOutput& output) {
  switch (input.run_mode) {
    case RunMode::PerformLayout:
      final_entry_ = Entry{input, output};
      break;
    case RunMode::ComputeSize:
      measure_entries_[measure_slot(input.known_dimensions, input.available_space)] = Entry{input, output};
      break;
    case RunMode::PerformHiddenLayout:
      break;
  }
}

void Cache::carry_over() {
  if (final_entry_) final_entry_->carried = true;
  for (auto& entry : measure_entries_) {
    if (entry) entry->carried = true;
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
