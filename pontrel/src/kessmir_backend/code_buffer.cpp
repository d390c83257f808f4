/*
 * Maps page-backed memory that each buffer owns and unmaps when destroyed. Plain buffers are
 * private and anonymous; an aliased pair shares one in-memory file, so bytes written through
 * either view appear in both. Moving pages or moving a buffer hands the mapping over and leaves
 * the source empty, so that no range is unmapped twice.
 */
#include "pontrel/kessmir_backend/code_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace pontrel::kessmir_backend {

std::optional<CodeBuffer> CodeBuffer::allocate(std::size_t size) {
  // A mapping of length zero fails, so an empty buffer still maps one byte while its size stays 0.
  const std::size_t length = std::max<std::size_t>(size, 1);
  void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (mapping == MAP_FAILED) return std::nullopt;
  return CodeBuffer(static_cast<std::uint8_t*>(mapping), size, mapping, length);
}

std::optional<CodeBuffer::WithAlias> CodeBuffer::allocate_with_alias(std::size_t size) {
  const int fd = ::memfd_create("kestrin-code", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const std::size_t length = std::max<std::size_t>(size, 1);
  auto map = [&]() -> std::optional<CodeBuffer> {
    void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapping == MAP_FAILED) return std::nullopt;
    return CodeBuffer(static_cast<std::uint8_t*>(mapping), size, mapping, length);
  };
  std::optional<WithAlias> out;
  if (::ftruncate(fd, static_cast<off_t>(length)) == 0) {
    // Both with their pages present: helpers that take page faults through the alias lose more
    // than the second mapping costs here.
    auto buffer = map();
    auto alias = buffer ? map() : std::nullopt;
    // If the second mapping fails, `buffer` unmaps the first on leaving the scope.
    if (alias) out = WithAlias{std::move(*buffer), std::move(*alias)};
  }
  ::close(fd);  // the mappings keep the memory
  return out;
}

bool CodeBuffer::move_pages_to(CodeBuffer& target, std::size_t place) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Rounded up to whole pages: with 4096-byte pages, a 5000-byte mapping counts as 8192.
  const std::size_t pages = (mapping_size_ + page - 1) / page * page;
  const std::size_t room = (target.mapping_size_ + page - 1) / page * page;
  // Testing `place > room` first keeps the unsigned subtraction from wrapping. With 12288 bytes of
  // room, those 8192 fit at 4096 but not at 8192.
  if (!mapping_ || !target.mapping_ || place % page != 0 || place > room || room - place < pages) return false;
  if (::mremap(mapping_, pages, pages, MREMAP_MAYMOVE | MREMAP_FIXED, target.data_ + place) == MAP_FAILED) return false;
  // The old range is no longer this buffer's, so the destructor must not unmap it.
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  mapping_size_ = 0;
  return true;
}

CodeBuffer::CodeBuffer(CodeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)) {}

CodeBuffer& CodeBuffer::operator=(CodeBuffer&& other) noexcept {
  if (this != &other) {
    // Takes the old mapping and unmaps it at the end of this block.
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
