#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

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
//   auto& rows = cx.use_memo_list<RowValue>();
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
    auto found = items_.find(key);
    if (found != items_.end() && found->second.value == value) {
      found->second.used = generation_;
      return found->second.node;
    }
    VNode made = std::invoke(make).with_key(std::string(key));
    if (found == items_.end()) {
      items_.emplace(std::string(key), Kept{value, made, generation_});
    } else {
      found->second = Kept{value, made, generation_};
    }
    return made;
  }

  // The number of items kept now.
  [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }

  // Starts a render; forgets the items the previous render did not ask for when they are as many as
  // those it asked for. Called by Scope::use_memo_list.
  void next_render() {
    const std::uint64_t previous = generation_++;
    const std::size_t asked = std::exchange(asked_, 0);
    if (items_.size() <= 2 * asked + minimum_kept) return;
    std::erase_if(items_, [previous](const auto& entry) { return entry.second.used != previous; });
  }

 private:
  struct Kept {
    Value value;
    VNode node;
    std::uint64_t used;  // the last render that asked for it
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };

  // Stale items a short list may keep whatever its length.
  static constexpr std::size_t minimum_kept = 16;

  std::unordered_map<std::string, Kept, KeyHash, std::equal_to<>> items_;
  std::uint64_t generation_ = 0;
  std::size_t asked_ = 0;  // items asked for in the render under way
};

}  // namespace zembra
