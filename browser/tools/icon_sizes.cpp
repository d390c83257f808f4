// Build step: the window icon's three sizes, resized once from the 1024-pixel picture with our
// Lanczos-3 filter, so that the program does not decode and resize it at every start.
// Usage: kestrin_icon_sizes <icon.png> <output>. The output holds the 16, 32 and 64 pixel icons
// one after the other, RGBA, 8 bits per channel, rows top first.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image_decode/image.h"
#include "kestrin_browser/entry/icon_sizes.h"
#include "kestrin_browser/entry/lanczos.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrin_icon_sizes <icon.png> <output>\n");
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
  const auto decoded = image_decode::decode(png, image_decode::Limits{});
  if (!decoded) {
    std::fprintf(stderr, "embedded Tuvik icon must be a valid PNG: %s\n",
                 std::string(image_decode::error_text(decoded.error())).c_str());
    return 1;
  }
  std::vector<std::uint8_t> sizes;
  for (const std::uint32_t side : kestrin_browser::entry::icon_sides) {
    // Each size from the decoded picture itself, not from a smaller one.
    const auto resized =
        kestrin_browser::entry::resize_rgba_lanczos3(decoded->rgba, decoded->width, decoded->height, side, side);
    if (resized.size() != std::size_t{side} * side * 4) {
      std::fprintf(stderr, "resized icon produced %zu bytes instead of %zu\n", resized.size(),
                   std::size_t{side} * side * 4);
      return 1;
    }
    sizes.insert(sizes.end(), resized.begin(), resized.end());
  }
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output.write(reinterpret_cast<const char*>(sizes.data()), static_cast<std::streamsize>(sizes.size()));
  return output ? 0 : 1;
}
