#pragma once

// Memory chunks for node data, handed out front to back.

#include <cstddef>
#include <memory>
#include <vector>

namespace orvale::experimental::scene::arena {

class Arena {
 public:
  static constexpr std::size_t chunk_size = 65536;

  // Reserves the first chunk.
  Arena();

  // `size` bytes aligned to `align`, valid as long as the arena.
  [[nodiscard]] void* alloc(std::size_t size, std::size_t align);
  [[nodiscard]] std::size_t chunks() const { return chunks_.size(); }

 private:
  struct Chunk {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size = 0;
    std::size_t used = 0;
  };
  std::vector<Chunk> chunks_;
};

}  // namespace orvale::experimental::scene::arena
