#pragma once

// A product surface without the chrome, for the soak runner (tools/soak_runner.cpp), which watches
// one guest and nothing else: a view that paints nothing over the guest area, the header's band of
// 78 px that takes the pointer, and the browser's clear colour.

#include "quarvell/commands.h"
#include "quarvell/product_surface.h"

namespace kestrin_browser::entry {

inline constexpr float chrome_content_top = 78.0f;

[[nodiscard]] quarvell::ProductSurface stand_in_surface(const quarvell::ProductHostContext& context);

}  // namespace kestrin_browser::entry
