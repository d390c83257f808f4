#pragma once

// Shared, immutable bytes with a process-unique id. Copies share the bytes and the id, so an image
// or font is recognised across frames by its blob id (or by the address of its bytes).

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace ambrel::types {

class Blob {
 public:
  Blob() = default;
  // Bytes kept alive by `owner`; a fresh id.
  Blob(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);
  // Bytes kept alive by `owner` under an id the caller keeps for them across frames. Ids with the
  // top bit set are the caller's to give (fresh ids never have it), so they never meet a fresh one.
  Blob(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes, std::uint64_t external_id)
      : owner_(std::move(owner)), bytes_(bytes), id_(external_id | external_id_bit) {}
  static constexpr std::uint64_t external_id_bit = std::uint64_t{1} << 63;
  // Takes the bytes over; a fresh id.
  [[nodiscard]] static Blob from_vector(std::vector<std::uint8_t> bytes);

  [[nodiscard]] std::span<const std::uint8_t> data() const { return bytes_; }
  [[nodiscard]] std::uint64_t id() const { return id_; }

 private:
  std::shared_ptr<const void> owner_;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t id_ = 0;
};

}  // namespace ambrel::types
