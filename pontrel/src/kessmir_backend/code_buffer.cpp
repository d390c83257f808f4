#include "pontrel/kessmir_backend/code_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <utility>

namespace pontrel::kessmir_backend {

std::optional<CodeBuffer> CodeBuffer::allocate(std::size_t size) {
  const std::size_t length = std::max<std::size_t>(size, 1);
  void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (mapping == MAP_FAILED) return std::nullopt;
  return CodeBuffer(static_cast<std::uint8_t*>(mapping), size, mapping, length);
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
