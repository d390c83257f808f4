/*
 * Hands out memory by advancing an offset in the last chunk; earlier chunks are not searched
 * again.
 */
#include "orvale/experimental/scene/arena.h"

#include <algorithm>

namespace orvale::experimental::scene::arena {

Arena::Arena() { chunks_.push_back(Chunk{std::make_unique<std::byte[]>(chunk_size), chunk_size, 0}); }

void* Arena::alloc(std::size_t size, std::size_t align) {
  Chunk* chunk = &chunks_.back();
  const auto aligned = [&](const Chunk& c) {
    const auto address = reinterpret_cast<std::uintptr_t>(c.bytes.get()) + c.used;
    // The outer modulo turns a full `align` of padding into none: for align 8, a remainder of 5
    // adds 3 bytes and 0 adds 0.
    return c.used + (align - address % align) % align;
  };
  std::size_t start = aligned(*chunk);
  if (start + size > chunk->size) {
    // Adding `align` leaves room for padding at the chunk's start.
    const std::size_t chunk_bytes = std::max(chunk_size, size + align);
    chunks_.push_back(Chunk{std::make_unique<std::byte[]>(chunk_bytes), chunk_bytes, 0});
    chunk = &chunks_.back();
    start = aligned(*chunk);
  }
  chunk->used = start + size;
  return chunk->bytes.get() + start;
}

}  // namespace orvale::experimental::scene::arena
