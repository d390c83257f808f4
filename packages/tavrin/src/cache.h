#pragma once

// The per-node layout cache: one entry for a full layout and nine for size measurements, so that a
// node measured several times with the same inputs during one pass is computed once. Entries may be
// kept from one pass to the next for boxes whose content did not change; such a carried entry
// answers only a call with the very same inputs, and from then on counts as made in this pass.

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
  // The same for a whole call; a carried entry that answers it counts as made in this pass.
  [[nodiscard]] std::optional<LayoutOutput> lookup(const LayoutInput& input);
  void store(const LayoutInput& input, const LayoutOutput& output);
  void clear();
  [[nodiscard]] bool is_empty() const;
  // Marks every entry as made in an earlier pass.
  void carry_over();
  [[nodiscard]] bool has_final_entry() const { return final_entry_.has_value(); }
  // Drops the full layout: the boxes below no longer stand where it put them.
  void clear_final_entry() { final_entry_.reset(); }

 private:
  struct Entry {
    LayoutInput input;
    LayoutOutput output;
    bool carried = false;
  };
  [[nodiscard]] static bool entry_answers(const Entry& entry, const OptSize& known,
                                          const Size<AvailableSpace>& available);
  [[nodiscard]] static bool entry_answers(Entry& entry, const LayoutInput& input);
  [[nodiscard]] static std::size_t measure_slot(const OptSize& known, const Size<AvailableSpace>& available);

  std::optional<Entry> final_entry_;
  std::array<std::optional<Entry>, measure_entry_count> measure_entries_{};
};

}  // namespace tavrin
