/*
 * Copies bytes and text between the host and the guest's linear memory, testing each span against
 * the memory's current size first. Reads hand back owned copies, so a result stays valid when the
 * guest later grows its memory. While no memory is bound the view is empty and every test fails,
 * even for a zero length.
 */
#include "pontrel/kessmir_backend/guest_memory.h"

#include <algorithm>
#include <cstring>

#include "kestrin_common/utf8.h"
#include "pontrel/kessmir_backend/shared.h"

namespace pontrel::kessmir_backend {

namespace {

constexpr std::size_t scratch_text_limit = 255;

}  // namespace

MemoryView memory_view(const Shared& shared) {
  return shared.inner.memory ? shared.inner.memory->view() : MemoryView{};
}

std::optional<std::vector<std::uint8_t>> read_bytes_checked(const Shared& shared, std::uint32_t ptr,
                                                            std::uint32_t len) {
  const MemoryView view = memory_view(shared);
  if (!view.contains(ptr, len)) return std::nullopt;
  return std::vector<std::uint8_t>(view.at(ptr), view.at(ptr) + len);
}

std::optional<std::string> read_bytes(const Shared& shared, std::uint32_t ptr, std::uint32_t len) {
  const MemoryView view = memory_view(shared);
  if (!view.contains(ptr, len)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(view.at(ptr)), len);
}

std::optional<std::string> read_string(const Shared& shared, std::uint32_t ptr, std::uint32_t len) {
  auto bytes = read_bytes(shared, ptr, len);
  if (!bytes) return std::nullopt;
  return kestrin_common::utf8_lossy(*bytes);
}

std::optional<std::string> read_cstr(const Shared& shared, std::uint32_t ptr) {
  const MemoryView view = memory_view(shared);
  if (!view.contains(ptr, 1)) return std::nullopt;
  const auto* start = view.at(ptr);
  const auto* end = view.base + view.size;
  const auto* zero = std::find(start, end, std::uint8_t{0});
  // The test above puts start below end, so at least one byte is searched; reaching end means the
  // text is unterminated.
  if (zero == end) return std::nullopt;
  return kestrin_common::utf8_lossy(std::string_view(reinterpret_cast<const char*>(start), zero - start));
}

bool write_bytes_to_guest(const Shared& shared, std::uint32_t ptr, std::uint32_t capacity,
                          std::span<const std::uint8_t> bytes) {
  const std::size_t count = std::min<std::size_t>(capacity, bytes.size());
  const MemoryView view = memory_view(shared);
  // Only the bytes really written must fit: with capacity 100 and 4 bytes, 4 are tested. A cut to
  // the capacity still returns true.
  if (!view.contains(ptr, count)) return false;
  // An empty span may have a null data pointer, which memcpy must not receive.
  if (count) std::memcpy(view.at(ptr), bytes.data(), count);
  return true;
}

std::uint32_t write_scratch_cstr(const Shared& shared, const char* text) {
  const std::uint32_t scratch = shared.inner.scratch;
  const std::size_t length = text ? strnlen(text, scratch_text_limit) : 0;
  const MemoryView view = memory_view(shared);
  // The extra byte is the terminator, so 255 bytes of text need 256.
  if (view.contains(scratch, length + 1)) {
    if (length) std::memcpy(view.at(scratch), text, length);
    view.at(scratch)[length] = 0;
  }
  return scratch;
}

}  // namespace pontrel::kessmir_backend
