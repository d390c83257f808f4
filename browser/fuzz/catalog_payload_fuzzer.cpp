// Arbitrary bytes as a catalog manifest, signed with the fuzz key so that every input reaches the
// payload reader, validation and the library: what a trusted but strange catalog can do.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrin_browser;
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  const auto envelope =
      testing::signed_envelope(payload, fuzzing::catalog_key_id, fuzzing::catalog_key());
  auto manifest = fuzzing::catalog_keyring().verify_signed_catalog(envelope);
  if (!manifest) {
    (void)catalog::display_text(manifest.error());
    return 0;
  }
  // Reading the same payload again gives the same manifest.
  auto again = catalog::read_catalog_manifest(payload);
  if (!again || !(*again == *manifest)) kestrin_common::fatal("reading a catalog payload twice differs");
  fuzzing::use_verified_catalog(*manifest);
  return 0;
}
