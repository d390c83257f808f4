/*
 * Gives each blob built from bytes a fresh id, starting at 1 so that 0 stays with
 * default-constructed blobs; copies keep their id, and equality compares ids, not contents.
 */
#include "pelvar/blob.h"

#include <atomic>

namespace pelvar {

namespace {

std::uint64_t next_blob_id() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

Blob::Blob(std::vector<std::uint8_t> bytes)
    : data_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))), id_(next_blob_id()) {}

Blob::Blob(std::shared_ptr<const std::vector<std::uint8_t>> bytes) : data_(std::move(bytes)), id_(next_blob_id()) {}

std::span<const std::uint8_t> Blob::bytes() const {
  if (!data_) return {};
  return {data_->data(), data_->size()};
}

}  // namespace pelvar
