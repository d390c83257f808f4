#pragma once

// The per-node layout cache: one entry for a full layout and nine for size measurements, so that a
// node measured several times with the same inputs during one pass is computed once.

#include <array>
#include <optional>

#include "tavrin/layout.h"

namespace tavrin {

class Cache {
 public:
  static constexpr std::size_t measure_entry_count = 9;

  // A stored result that answers a call with these inputs, if any.
  [[nodiscard]] std::optional<LayoutOutput> get(const OptSize& known_dimensions,
                                                const Size<AvailableSpace>& available_space, RunMode run_mode) const;
  void store(const OptSize& known_dimensions, const Size<AvailableSpace>& available_space, RunMode run_mode,
             const LayoutOutput& output);
  void clear();
  [[nodiscard]] bool is_empty() const;

 private:
  struct Entry {
    OptSize known_dimensions;
    Size<AvailableSpace> available_space;
    LayoutOutput output;
  };
  [[nodiscard]] static bool entry_answers(const Entry& entry, const OptSize& known,
                                          const Size<AvailableSpace>& available);
  [[nodiscard]] static std::size_t measure_slot(const OptSize& known, const Size<AvailableSpace>& available);

  std::optional<Entry> final_entry_;
  std::array<std::optional<Entry>, measure_entry_count> measure_entries_{};
};

}  // namespace tavrin
