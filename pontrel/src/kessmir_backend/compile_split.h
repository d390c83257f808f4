#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace pontrel::kessmir_backend {

// Where the time of one compilation went, for the benchmark of a start from the compiled-module
// cache. A step that runs on a thread of its own overlaps the others, so the steps can add up to
// more than the total.
struct CompileSplit {
  using Seconds = std::chrono::duration<double>;
  bool from_cache = false;
  // the cache key: SHA-256 of the module (in pieces, on several threads), the engine version and flags
  Seconds key{};
  Seconds read{};        // reading the entry: its file, its layout, and the memory for the code
  // zstd, which verifies the chunks' checksums (on several threads, while V8 takes the bytes)
  Seconds decompress{};
  Seconds engine{};      // V8 taking the bytes and deserialising the code (or compiling it)
  Seconds interface{};   // reading the module's imports and exports
  Seconds total{};
};

// V8's own deserialisation of the module's cached code, held in memory before the clock starts:
// the part of a start from the cache that only V8 can make faster. Fails when the cache has no
// entry for the module.
[[nodiscard]] std::expected<CompileSplit::Seconds, std::string> time_deserialisation_in_memory(
    std::span<const std::uint8_t> bytes);

}  // namespace pontrel::kessmir_backend
