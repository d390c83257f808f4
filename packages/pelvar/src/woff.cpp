/*
 * Unpacks compressed web fonts into plain sfnt bytes. decode_woff does the work itself: it checks
 * the header and the table entries, sorts the tables by tag, then writes a new table directory and
 * copies or inflates each table behind it. decode_woff2 checks the signature and the size and
 * leaves the rest to libwoff2. Both report failure as a WoffError and return no partial font.
 */
#include "pelvar/woff.h"

#include <woff2/decode.h>
#include <zlib.h>

#include <algorithm>

namespace pelvar {

namespace {

// Big-endian, like the fields of WOFF and sfnt. The caller must have checked that four bytes exist
// at this position.
std::uint32_t read32(std::span<const std::uint8_t> d, std::size_t at) {
  return (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) | (std::uint32_t(d[at + 2]) << 8) |
         std::uint32_t(d[at + 3]);
}

std::uint16_t read16(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint16_t((d[at] << 8) | d[at + 1]);
}

void write32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = std::uint8_t(v >> 24);
  out[at + 1] = std::uint8_t(v >> 16);
  out[at + 2] = std::uint8_t(v >> 8);
  out[at + 3] = std::uint8_t(v);
}

void write16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = std::uint8_t(v >> 8);
  out[at + 1] = std::uint8_t(v);
}

constexpr std::size_t kWoffHeaderSize = 44;
constexpr std::size_t kWoffEntrySize = 20;

// The fields stand in the order of a WOFF directory entry, which the brace initialisation in
// decode_woff relies on.
struct TableEntry {
  std::uint32_t tag, offset, comp_length, orig_length, checksum;
};

}  // namespace

std::string_view woff_error_text(WoffError error) {
  switch (error) {
    case WoffError::NotWoff: return "The data is not a WOFF font";
    case WoffError::Malformed: return "The WOFF font is malformed";
    case WoffError::TooLarge: return "The WOFF font is too large";
    case WoffError::Decompression: return "A table of the WOFF font could not be decompressed";
  }
  return "The WOFF font is malformed";
}

std::expected<std::vector<std::uint8_t>, WoffError> decode_woff(std::span<const std::uint8_t> data) {
  if (data.size() < kWoffHeaderSize || read32(data, 0) != 0x774F4646) return std::unexpected(WoffError::NotWoff);
  const std::uint32_t flavor = read32(data, 4);
  const std::uint16_t count = read16(data, 12);
  if (count == 0 || read32(data, 8) > data.size()) return std::unexpected(WoffError::Malformed);
  if (kWoffHeaderSize + std::size_t(count) * kWoffEntrySize > data.size()) return std::unexpected(WoffError::Malformed);

  std::vector<TableEntry> tables(count);
  std::size_t total = 12 + std::size_t(count) * 16;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kWoffHeaderSize + i * kWoffEntrySize;
    TableEntry& t = tables[i];
    t = {read32(data, at), read32(data, at + 4), read32(data, at + 8), read32(data, at + 12), read32(data, at + 16)};
    // Widening to std::size_t first keeps the sum of two 32-bit values from wrapping where that
    // type has 64 bits.
    if (std::size_t(t.offset) + t.comp_length > data.size() || t.comp_length > t.orig_length) {
      return std::unexpected(WoffError::Malformed);
    }
    // Tables are padded to four bytes: a length of 10 counts as 12. The limit is tested per table,
    // before the output buffer is allocated.
    total += (std::size_t(t.orig_length) + 3) & ~std::size_t(3);
    if (total > max_decoded_font_size) return std::unexpected(WoffError::TooLarge);
  }
  // Readers may binary-search the sfnt directory, so it must be in tag order. Sorting also puts
  // duplicate tags side by side for the next loop.
  std::sort(tables.begin(), tables.end(), [](const TableEntry& a, const TableEntry& b) { return a.tag < b.tag; });
  for (std::size_t i = 1; i < tables.size(); ++i) {
    if (tables[i].tag == tables[i - 1].tag) return std::unexpected(WoffError::Malformed);
  }

  std::vector<std::uint8_t> out(total, 0);
  // The sfnt header's binary-search fields (OpenType, table directory).
  std::uint16_t entry_selector = 0;
  while ((2u << entry_selector) <= count) ++entry_selector;
  // For 10 tables entry_selector ends at 3, search_range is 8 * 16 = 128 and the last header field
  // is 160 - 128 = 32.
  const std::uint16_t search_range = std::uint16_t((1u << entry_selector) * 16);
  write32(out, 0, flavor);
  write16(out, 4, count);
  write16(out, 6, search_range);
  write16(out, 8, entry_selector);
  write16(out, 10, std::uint16_t(count * 16 - search_range));
  std::size_t offset = 12 + std::size_t(count) * 16;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const auto& t = tables[i];
    const std::size_t record = 12 + i * 16;
    write32(out, record, t.tag);
    write32(out, record + 4, t.checksum);
    write32(out, record + 8, std::uint32_t(offset));
    write32(out, record + 12, t.orig_length);
    const auto* source = data.data() + t.offset;
    // Equal lengths mean that the table is stored uncompressed.
    if (t.comp_length == t.orig_length) {
      std::copy(source, source + t.orig_length, out.begin() + std::ptrdiff_t(offset));
    } else {
      // uncompress reads the room available from length and puts the number of bytes written
      // there, so a table that comes out short is noticed.
      uLongf length = t.orig_length;
      const int status = uncompress(out.data() + offset, &length, source, t.comp_length);
      if (status != Z_OK || length != t.orig_length) return std::unexpected(WoffError::Decompression);
    }
    // The same rounding as in total, so the last table's padding ends the buffer.
    offset += (std::size_t(t.orig_length) + 3) & ~std::size_t(3);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, WoffError> decode_woff2(std::span<const std::uint8_t> data) {
  if (data.size() < 48 || read32(data, 0) != 0x774F4632) return std::unexpected(WoffError::NotWoff);
  const std::size_t size = woff2::ComputeWOFF2FinalSize(data.data(), data.size());
  if (size == 0) return std::unexpected(WoffError::Malformed);
  if (size > max_decoded_font_size) return std::unexpected(WoffError::TooLarge);
  std::vector<std::uint8_t> out(size);
  // The sink writes into the fixed buffer, and its size afterwards trims out to what was written.
  woff2::WOFF2MemoryOut sink(out.data(), out.size());
  if (!woff2::ConvertWOFF2ToTTF(data.data(), data.size(), &sink)) return std::unexpected(WoffError::Decompression);
  out.resize(sink.Size());
  return out;
}

}  // namespace pelvar
