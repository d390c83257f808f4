// Arbitrary text typed into the address bar, parsed as a kestrin:// address: a parsed address
// prints as canonical text that parses back to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrin_browser/address/kestrin_address.h"
#include "kestrin_common/fatal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrin_browser::address::KestrinAddress;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto address = KestrinAddress::from_str(text);
  if (!address) {
    (void)diagnostic_text(address.error());
    return 0;
  }
  const auto again = KestrinAddress::from_str(address->to_string());
  if (!again || !(*again == *address)) kestrin_common::fatal("an address does not survive its text form");
  if (const auto* id = address->experience_id()) {
    if (!KestrinAddress::experience(*id)) kestrin_common::fatal("a parsed experience id is refused");
  }
  return 0;
}
