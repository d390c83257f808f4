#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace zembra {

// The framework's name for one node of the document it drives. Ids are small and dense so that a
// document bridge can keep them in a list; an id is recycled once its node is removed. Id 0 is the
// root element the whole tree renders into.
struct ElementId {
  std::uint32_t value = 0;

  friend constexpr auto operator<=>(ElementId, ElementId) = default;
};

inline constexpr ElementId root_element_id{0};

// One component instance of a tree. Ids are never reused within a tree, so a late render request
// for a scope that has gone finds nothing.
struct ScopeId {
  std::uint64_t value = 0;

  friend constexpr auto operator<=>(ScopeId, ScopeId) = default;
};

}  // namespace zembra

template <>
struct std::hash<zembra::ElementId> {
  std::size_t operator()(zembra::ElementId id) const noexcept { return std::hash<std::uint32_t>{}(id.value); }
};

template <>
struct std::hash<zembra::ScopeId> {
  std::size_t operator()(zembra::ScopeId id) const noexcept { return std::hash<std::uint64_t>{}(id.value); }
};
