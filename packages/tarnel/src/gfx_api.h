#pragma once

#include <string_view>

namespace tarnel {

// What a configuration that asks for Metal gets: Metal does not exist on this platform.
inline constexpr std::string_view metal_unavailable_message =
    "Metal is not available on Linux: the window layer renders with OpenGL only (set apple_gfx_api to OpenGl)";

}  // namespace tarnel
