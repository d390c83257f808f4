// Compiles each WebAssembly file named on its command line with the guest runtime, as the
// browser's compile thread does, so tests can watch the engine and its cache from a fresh process.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "pontrel/game.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto prepared = pontrel::PreparedGame::compile(bytes);
    if (!prepared) {
      std::fprintf(stderr, "probe: %s\n", prepared.error().c_str());
      status = 1;
    }
  }
  return status;
}
