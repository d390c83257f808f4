#include "pontrel/kessmir_backend/code_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <utility>

namespace pontrel::kessmir_backend {

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it and fault on use
#endif

constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t round_up(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

std::optional<CodeBuffer> CodeBuffer::allocate(std::size_t size) {
  const std::size_t length = std::max<std::size_t>(size, 1);
  if (length < huge_page) {
    void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapping == MAP_FAILED) return std::nullopt;
    return CodeBuffer(static_cast<std::uint8_t*>(mapping), size, mapping, length);
  }
  // Huge pages need a mapping aligned to their size: map one more, then give back the ends.
  const std::size_t wanted = round_up(length, huge_page);
  const std::size_t reserved = wanted + huge_page;
  void* reservation = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reservation == MAP_FAILED) return std::nullopt;
  const auto start = reinterpret_cast<std::uintptr_t>(reservation);
  const std::uintptr_t aligned = round_up(start, huge_page);
  if (aligned > start) ::munmap(reservation, aligned - start);
  if (const std::size_t tail = start + reserved - (aligned + wanted); tail > 0) {
    ::munmap(reinterpret_cast<void*>(aligned + wanted), tail);
  }
  void* mapping = reinterpret_cast<void*>(aligned);
  // Both are hints: without them the pages come one fault at a time.
  static_cast<void>(::madvise(mapping, wanted, MADV_HUGEPAGE));
  static_cast<void>(::madvise(mapping, wanted, MADV_POPULATE_WRITE));
  return CodeBuffer(static_cast<std::uint8_t*>(mapping), size, mapping, wanted);
}

CodeBuffer::CodeBuffer(CodeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)) {}

CodeBuffer& CodeBuffer::operator=(CodeBuffer&& other) noexcept {
  if (this != &other) {
    CodeBuffer gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
  }
  return *this;
}

CodeBuffer::~CodeBuffer() {
  if (mapping_) ::munmap(mapping_, mapping_size_);
}

bool operator==(const CodeBuffer& buffer, std::span<const std::uint8_t> other) {
  return std::ranges::equal(buffer.bytes(), other);
}

}  // namespace pontrel::kessmir_backend
