// Arbitrary bytes as an artifact cache metadata record (<release>.json): what reads must write back
// to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrin_browser/cache/cache_entry.h"
#include "kestrin_common/fatal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrin_browser::cache;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const auto entry = read_cache_entry(json);
  if (!entry) return 0;
  const auto written = write_cache_entry(*entry);
  if (!written) return 0;  // texts that are not UTF-8 cannot be written as JSON
  const auto read_back = read_cache_entry(*written);
  if (!read_back || !(*read_back == *entry)) kestrin_common::fatal("cache metadata does not survive writing");
  return 0;
}
