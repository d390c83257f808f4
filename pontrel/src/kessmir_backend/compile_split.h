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
  Seconds key{};         // the cache key: SHA-256 of the module, the engine version and flags
  Seconds read{};        // reading the entry's file
  Seconds decompress{};  // zstd, which verifies the entry's content checksum (while V8 takes the bytes)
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
