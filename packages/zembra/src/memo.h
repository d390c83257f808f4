#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "zembra/scope.h"
#include "zembra/vnode.h"

namespace zembra {

// The items of a keyed list, kept from one render of a component to the next with the value each
// was made from. An item asked for again with an equal value is handed back as it was: the diff
// sees the mounted item itself and skips it, so its document nodes, attributes and listeners stay
// untouched, and a list that only moves or removes items costs no item renders at all. Items not
// asked for in a render are forgotten once they make up half of what is kept (a sweep each render
// would cost as much as the renders it saves); until then, one asked for again with an equal value
// is handed back too, as a new item if it has left the document meanwhile.
//
//   auto& rows = zembra::use_memo_list<RowValue>(cx);
//   for (const Row& r : table.rows()) items.push_back(rows.item(r.key, RowValue{r.label, r.id == selected},
//                                                               [&] { return row_view(r); }));
//
// The value must hold everything the item's render reads (its listeners included): an item is
// made again only when its value differs.
template <class Value>
  requires std::equality_comparable<Value> && std::copy_constructible<Value>
class MemoList {
 public:
  // The item for `key`, keyed by it: the kept one when its value equals `value`, else the one
  // `make` returns now.
  template <class Make>
    requires std::same_as<std::invoke_result_t<Make&>, VNode>
  [[nodiscard]] VNode item(std::string_view key, const Value& value, Make&& make) {
    ++asked_;
    // Lists mostly keep their order: the item after the last one asked for is tried first.
    const std::size_t found =
        cursor_ < kept_.size() && kept_[cursor_].key == key ? cursor_ : find(key);
    if (found == none) {
      kept_.push_back(Kept{std::string(key), value, std::invoke(make).with_key(std::string(key)), generation_});
      add_to_index(kept_.size() - 1);
      cursor_ = kept_.size();
      return kept_.back().node;
    }
    cursor_ = found + 1;
    Kept& entry = kept_[found];
    entry.used = generation_;
    if (!(entry.value == value)) {
      entry.node = std::invoke(make).with_key(std::string(key));
      entry.value = value;
    }
    return entry.node;
  }

  // The number of items kept now.
  [[nodiscard]] std::size_t size() const noexcept { return kept_.size(); }

  // Starts a render; forgets the items the previous render did not ask for when they are as many as
  // those it asked for. Called by use_memo_list.
  void next_render() {
    const std::uint64_t previous = generation_++;
    const std::size_t asked = std::exchange(asked_, 0);
    cursor_ = 0;
    if (kept_.size() <= 2 * asked + minimum_kept) return;
    std::erase_if(kept_, [previous](const Kept& entry) { return entry.used != previous; });
    rebuild_index(slots_.size());
  }

 private:
  struct Kept {
    std::string key;
    Value value;
    VNode node;
    std::uint64_t used;  // the last render that asked for it
  };
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  // Stale items a short list may keep whatever its length.
  static constexpr std::size_t minimum_kept = 16;

  [[nodiscard]] static std::size_t hash(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

  // The position of the item with this key in `kept_`, or none: open addressing over `slots_`,
  // which hold positions + 1 (0 is empty) and are at most half full.
  [[nodiscard]] std::size_t find(std::string_view key) const noexcept {
    if (slots_.empty()) return none;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == 0) return none;
      if (kept_[slots_[slot] - 1].key == key) return slots_[slot] - 1;
    }
  }
  void add_to_index(std::size_t position) {
    if (2 * kept_.size() > slots_.size()) {
      rebuild_index(std::max<std::size_t>(32, 2 * slots_.size()));
      return;
    }
    place(position);
  }
  void rebuild_index(std::size_t size) {
    while (size < 2 * kept_.size()) size *= 2;
    slots_.assign(std::max<std::size_t>(size, 32), 0);
    for (std::size_t position = 0; position < kept_.size(); ++position) place(position);
  }
  void place(std::size_t position) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash(kept_[position].key) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = position + 1;
  }

  std::vector<Kept> kept_;  // in the order they were first asked for
  std::vector<std::size_t> slots_;
  std::uint64_t generation_ = 0;
  std::size_t asked_ = 0;   // items asked for in the render under way
  std::size_t cursor_ = 0;  // the position after the item asked for last
};

// The component's kept list items, a hook like Scope::use_hook, ready for this render.
template <class Value>
MemoList<Value>& use_memo_list(Scope& cx) {
  MemoList<Value>& list = cx.use_hook([] { return MemoList<Value>(); });
  list.next_render();
  return list;
}

}  // namespace zembra
