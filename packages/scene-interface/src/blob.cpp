/*
 * Creates blobs with fresh ids, drawn from one atomic counter that all threads share.
 */
#include "ambrel/blob.h"

#include <atomic>

namespace ambrel::types {

namespace {
// Starts at 1 because a default-constructed blob has id 0.
std::atomic<std::uint64_t> next_blob_id{1};
}  // namespace

Blob::Blob(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes)
    : owner_(std::move(owner)), bytes_(bytes), id_(next_blob_id.fetch_add(1, std::memory_order_relaxed)) {}

Blob Blob::from_vector(std::vector<std::uint8_t> bytes) {
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  // Views the heap-held vector, which stays in place when the owner pointer is moved.
  const std::span<const std::uint8_t> view(*owner);
  return Blob(std::move(owner), view);
}

}  // namespace ambrel::types
