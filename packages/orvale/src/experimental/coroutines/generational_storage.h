#pragma once

// Slots of values addressed by (index, generation): a freed slot goes to the free list with its
// generation, so an id of an earlier occupant never names the new one.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace orvale::experimental::coroutines::generational_storage {

struct GenerationalId {
  std::size_t index = 0;
  std::size_t generation = 0;
  friend constexpr bool operator==(const GenerationalId&, const GenerationalId&) = default;
};

template <class T>
struct GenerationalCell {
  T value;
  std::size_t generation = 0;
};

template <class T>
class GenerationalStorage {
 public:
  GenerationalStorage() {
    slots_.reserve(1000);
    free_.reserve(100);
  }

  GenerationalId push(T value) {
    if (!free_.empty()) {
      const auto [index, generation] = free_.back();
      free_.pop_back();
      slots_[index].emplace(GenerationalCell<T>{std::move(value), generation + 1});
      return {index, generation + 1};
    }
    slots_.emplace_back(GenerationalCell<T>{std::move(value), 0});
    return {slots_.size() - 1, 0};
  }

  [[nodiscard]] T* get(GenerationalId id) {
    if (id.index >= slots_.size() || !slots_[id.index] || slots_[id.index]->generation != id.generation) {
      return nullptr;
    }
    return &slots_[id.index]->value;
  }

  // Frees the slot: its (index, generation) goes to the free list.
  void free(std::size_t index) {
    if (index >= slots_.size() || !slots_[index]) return;
    free_.emplace_back(index, slots_[index]->generation);
    slots_[index].reset();
  }

  // Calls `keep` with every occupied slot in slot order; a slot it answers false for is freed.
  template <class Keep>
  void retain(Keep&& keep) {
    for (std::size_t index = 0; index < slots_.size(); ++index) {
      if (slots_[index] && !keep(slots_[index]->value)) free(index);
    }
  }

  [[nodiscard]] std::size_t capacity() const { return slots_.capacity(); }
  [[nodiscard]] std::size_t free_capacity() const { return free_.capacity(); }
  [[nodiscard]] std::size_t free_count() const { return free_.size(); }

 private:
  std::vector<std::optional<GenerationalCell<T>>> slots_;
  std::vector<std::pair<std::size_t, std::size_t>> free_;
};

}  // namespace orvale::experimental::coroutines::generational_storage
