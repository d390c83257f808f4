#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pontrel::kessmir_backend {

// A block of memory for an entry's decompressed code, mapped with its pages already present (or
// reserved, to receive pages moved from other buffers). A start from the cache writes several
// megabytes into fresh memory, and taking a page fault per 4 KiB page costs more there than the
// decompression itself (most of all in a virtual machine, where every fault leaves the guest).
// Moving pages costs no copy: on a busy machine copying half a megabyte can take a millisecond.
// It asks for no huge pages: on a busy machine the kernel can spend tens of milliseconds
// compacting memory to find one.
class CodeBuffer {
 public:
  // Nothing when the memory cannot be mapped.
  [[nodiscard]] static std::optional<CodeBuffer> allocate(std::size_t size);
  // A buffer and an alias of it: the same pages mapped a second time, so that another thread can
  // write them through the alias, and the buffer can drop its view of some of them (see
  // `move_pages_to`) while the alias keeps them.
  struct WithAlias;
  [[nodiscard]] static std::optional<WithAlias> allocate_with_alias(std::size_t size);

  // Moves this buffer's pages to `place` in `target` without copying a byte, replacing the pages
  // `target` had there and leaving this buffer empty; `place` lies on a page boundary of `target`,
  // which has room there for this buffer in whole pages. False, with nothing changed, when that
  // does not hold or the kernel refuses.
  [[nodiscard]] bool move_pages_to(CodeBuffer& target, std::size_t place);

  CodeBuffer(CodeBuffer&& other) noexcept;
  CodeBuffer& operator=(CodeBuffer&& other) noexcept;
  CodeBuffer(const CodeBuffer&) = delete;
  CodeBuffer& operator=(const CodeBuffer&) = delete;
  ~CodeBuffer();

  [[nodiscard]] std::uint8_t* data() { return data_; }
  [[nodiscard]] const std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  [[nodiscard]] const std::uint8_t* begin() const { return data_; }
  [[nodiscard]] const std::uint8_t* end() const { return data_ + size_; }

  friend bool operator==(const CodeBuffer& buffer, std::span<const std::uint8_t> other);

 private:
  CodeBuffer(std::uint8_t* data, std::size_t size, void* mapping, std::size_t mapping_size)
      : data_(data), size_(size), mapping_(mapping), mapping_size_(mapping_size) {}

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
};

struct CodeBuffer::WithAlias {
  CodeBuffer buffer;
  CodeBuffer alias;
};

}  // namespace pontrel::kessmir_backend
