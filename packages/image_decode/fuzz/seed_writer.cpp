// Writes the seeds of fuzz_image_decode into the folder given: small images of every format and
// variant the decoders handle, encoded with the same libraries (make_seeds.sh builds and runs it).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/encoders.h"

int main(int argc, char** argv) {
  using namespace image_decode::testing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  // A 5 x 3 picture with every alpha from opaque to clear.
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 15; ++i) {
    rgba.insert(rgba.end(), {std::uint8_t(i * 17), std::uint8_t(255 - i * 17), std::uint8_t(i * 40), std::uint8_t(i * 18)});
  }
  const std::vector<std::pair<std::string, Bytes>> seeds = {
      {"rgba.png", encode_png(rgba.data(), 5, 3)},
      {"baseline.jpg", encode_jpeg(rgba.data(), 5, 3)},
      {"progressive.jpg", encode_jpeg(rgba.data(), 5, 3, true)},
      {"lossless.webp", encode_webp(rgba.data(), 5, 3)},
      {"lossy.webp", encode_webp(rgba.data(), 5, 3, false)},
      {"plain.gif", encode_gif(false)},
      {"interlaced.gif", encode_gif(true)},
  };
  for (const auto& [name, bytes] : seeds) {
    if (bytes.empty()) {
      std::fprintf(stderr, "could not encode %s\n", name.c_str());
      return 1;
    }
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
