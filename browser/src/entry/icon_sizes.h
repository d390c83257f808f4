#pragma once

// The window icon's sizes, made at build time from the mascot picture (browser/tools/icon_sizes.cpp).

#include <array>
#include <cstdint>

namespace kestrin_browser::entry {

// The small, medium and large icons' sides in pixels, in the order the build step writes them.
inline constexpr std::array<std::uint32_t, 3> icon_sides{16, 32, 64};

}  // namespace kestrin_browser::entry
