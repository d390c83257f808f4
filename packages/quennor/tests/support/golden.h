#pragma once

// Exact expected images for render tests: a picture is compared byte for byte with a PNG committed
// beside the tests. A missing or different picture fails the test and is written next to the test
// binary as "<name>.actual.png" for a look; with KESTRIN_UPDATE_GOLDENS set the expected file is
// (re)written from the picture instead.

#include <expected>
#include <string>

#include "tarnel_egl_test_support/headless_gl.h"

namespace quennor_test {

// Reads an 8-bit RGBA (or RGB) PNG file.
[[nodiscard]] std::expected<tarnel_egl_test_support::Image, std::string> read_png(const std::string& path);

// Empty when the image equals the golden `name` (a file in `directory`); otherwise what differs.
[[nodiscard]] std::string compare_with_golden(const tarnel_egl_test_support::Image& image,
                                              const std::string& directory, const std::string& name);

}  // namespace quennor_test
