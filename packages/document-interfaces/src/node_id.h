#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace brastel_traits {

// A node's slot index in its document's node storage. Ids are reused once their node is dropped;
// the Document node is always 0.
enum class NodeId : std::size_t {};

[[nodiscard]] constexpr std::size_t index_of(NodeId id) noexcept { return static_cast<std::size_t>(id); }
[[nodiscard]] inline std::string to_string(NodeId id) { return std::to_string(index_of(id)); }

}  // namespace brastel_traits
