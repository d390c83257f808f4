/*
 * Render tests hand a drawn picture to the comparison, which either stores it as the new expected
 * PNG or decodes the stored one and checks the two pixel by pixel. An empty string means success
 * in both modes, and other text is the failure message. On a failed comparison the drawn picture
 * is also saved for inspection.
 */
#include "golden.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace quennor_test {

using tarnel_egl_test_support::Image;

std::expected<Image, std::string> read_png(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return std::unexpected(std::string(png.message));
  // The format must be set before the buffer is sized, since PNG_IMAGE_SIZE depends on it: at four
  // bytes a pixel, a 3x2 picture needs 24 bytes.
  png.format = PNG_FORMAT_RGBA;
  Image image;
  image.width = png.width;
  image.height = png.height;
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) == 0) {
    png_image_free(&png);
    return std::unexpected(std::string(png.message));
  }
  return image;
}

std::string compare_with_golden(const Image& image, const std::string& directory, const std::string& name) {
  const std::string golden_path = directory + "/" + name + ".png";
  // Only the variable's presence counts, so even a value of 0 rewrites the expected file and skips
  // the comparison.
  if (std::getenv("KESTRIN_UPDATE_GOLDENS") != nullptr) {
    auto written = tarnel_egl_test_support::write_png(image, golden_path);
    return written ? std::string() : "cannot write " + golden_path + ": " + written.error();
  }
  const auto fail = [&](std::string why) {
    // A relative name, so the picture lands in the current working directory, not in `directory`.
    const std::string actual = name + ".actual.png";
    (void)tarnel_egl_test_support::write_png(image, actual);
    return why + " (the picture drawn is in " + actual + ")";
  };
  auto golden = read_png(golden_path);
  if (!golden) return fail("no expected image " + golden_path + ": " + golden.error());
  // This must precede the pixel loop, which uses the drawn picture's bounds to index both images.
  if (golden->width != image.width || golden->height != image.height) {
    return fail("size " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", expected " +
                std::to_string(golden->width) + "x" + std::to_string(golden->height));
  }
  std::size_t differing = 0;
  std::string first;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const auto a = image.pixel(x, y);
      const auto b = golden->pixel(x, y);
      if (a == b) continue;
      // Only the first mismatch in row order is described; later ones are just counted.
      if (differing++ == 0) {
        // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
        // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(a[0]) + "," +
                std::to_string(a[1]) + "," + std::to_string(a[2]) + "," + std::to_string(a[3]) + " instead of " +
                std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]) + "," +
                std::to_string(b[3]);
#pragma GCC diagnostic pop
      }
    }
  }
  if (differing == 0) return {};
  return fail(std::to_string(differing) + " pixels differ from " + golden_path + ", first " + first);
}

}  // namespace quennor_test
