// Arbitrary bytes as a signed catalog envelope, verified with the fuzz key: the envelope reader,
// Base64, the signature text and, for inputs that keep a valid signature, the payload reader,
// validation and the library built from the catalog.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrin_browser;
  const std::string_view envelope(reinterpret_cast<const char*>(data), size);
  (void)catalog::read_signed_catalog(envelope);
  auto manifest = fuzzing::catalog_keyring().verify_signed_catalog(envelope);
  if (!manifest) {
    (void)catalog::display_text(manifest.error());
    return 0;
  }
  fuzzing::use_verified_catalog(*manifest);
  return 0;
}
