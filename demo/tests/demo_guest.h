#pragma once

// Runs a demo experience as a real guest through the guest runtime, on the test's GL context.

#include <cstdint>
#include <expected>
#include <string>

#include "guest_harness.h"

namespace demo_test {

// Compiles the experience `id` ("grid-serpent", ...) and starts it on a canvas of `width` x `height`.
[[nodiscard]] std::expected<pontrel::Game, std::string> start_experience(const std::string& id, std::uint32_t width,
                                                                         std::uint32_t height);

// Runs a frame and reads the `width` x `height` pixels of the texture it gives.
[[nodiscard]] tarnel_egl_test_support::Image frame_picture(pontrel::Game& game, std::uint32_t width,
                                                           std::uint32_t height);

}  // namespace demo_test
