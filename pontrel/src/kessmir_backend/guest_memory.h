#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Every host function reads and writes the guest's linear memory through these operations. A span
// (ptr, len) is used only when it lies wholly inside the memory; the base and size are taken afresh
// at every call, because a guest call may grow (and move) the memory.
namespace pontrel::kessmir_backend {

struct Shared;

// The memory as it is at this moment.
struct MemoryView {
  std::uint8_t* base = nullptr;
  std::uint64_t size = 0;

  // ptr + len, computed in 64 bits, is at most the size. Nothing lies inside an unbound memory.
  [[nodiscard]] bool contains(std::uint32_t ptr, std::uint64_t len) const {
    return base != nullptr && std::uint64_t{ptr} + len <= size;
  }
  [[nodiscard]] std::uint8_t* at(std::uint32_t ptr) const { return base + ptr; }
};

// The handle of a guest's exported linear memory (its engine object stays alive as long as this).
class GuestMemory {
 public:
  struct Binding;
  explicit GuestMemory(std::unique_ptr<Binding> binding);
  GuestMemory(GuestMemory&&) noexcept;
  GuestMemory& operator=(GuestMemory&&) noexcept;
  ~GuestMemory();

  [[nodiscard]] MemoryView view() const;

 private:
  std::unique_ptr<Binding> binding_;
};

// An empty view before the memory is bound.
[[nodiscard]] MemoryView memory_view(const Shared& shared);

[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_bytes_checked(const Shared& shared, std::uint32_t ptr,
                                                                          std::uint32_t len);
// The span's bytes, or nothing when it does not lie inside.
[[nodiscard]] std::optional<std::string> read_bytes(const Shared& shared, std::uint32_t ptr, std::uint32_t len);
// The span decoded as UTF-8 with every invalid sequence replaced by U+FFFD, or nothing.
[[nodiscard]] std::optional<std::string> read_string(const Shared& shared, std::uint32_t ptr, std::uint32_t len);
// The text up to the first zero byte, searched only up to the end of the memory, decoded like
// read_string; nothing when ptr is outside or no zero byte follows.
[[nodiscard]] std::optional<std::string> read_cstr(const Shared& shared, std::uint32_t ptr);
// Writes the first min(capacity, length) bytes at ptr when that span lies inside; no terminator.
bool write_bytes_to_guest(const Shared& shared, std::uint32_t ptr, std::uint32_t capacity,
                          std::span<const std::uint8_t> bytes);
// Copies at most 255 bytes of the text and one zero byte to the scratch buffer when they fit;
// returns the scratch address in every case.
std::uint32_t write_scratch_cstr(const Shared& shared, const char* text);

// A value at a span the caller has already tested (guest memory has no alignment guarantee).
template <typename T>
[[nodiscard]] T load_guest(const MemoryView& view, std::uint32_t ptr) {
  T value;
  std::memcpy(&value, view.at(ptr), sizeof value);
  return value;
}

}  // namespace pontrel::kessmir_backend
