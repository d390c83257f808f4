// Arbitrary text as a library search and name lookup, against a small library, the way the
// address bar asks for suggestions and resolves what was typed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_catalog.h"

namespace {

// Built on the first input and kept for the rest of the run, so the signing and verifying of the
// catalog is paid for once.
const kestrin_browser::library::BrowserLibrary& fuzz_library() {
  using namespace kestrin_browser;
  static const library::BrowserLibrary library = [] {
    auto manifest = testing::valid_manifest(1);
    auto second = testing::valid_experience("moon-dock-2");
    // The literal is split because a hex escape takes as many hex digits as follow it: unsplit,
    // the "be" of "ber" would join \x9c.
    second["title"] = "Moon Dock \xc3\x9c" "ber";
    // The repeated tag gives the search an experience that can match twice through one word.
    second["tags"] = {"dock", "moon", "dock"};
    manifest["experiences"].push_back(second);
    auto third = testing::valid_experience("kestrin");
    // A title that reads like an address, under an id equal to the scheme name, makes id, title
    // and address matches overlap.
    third["title"] = "kestrin://experience/orbit-garden";
    manifest["experiences"].push_back(third);
    const auto verified = fuzzing::catalog_keyring().verify_signed_catalog(
        testing::signed_manifest(manifest, fuzzing::catalog_key_id, fuzzing::catalog_key()));
    if (!verified) kestrin_common::fatal("the fuzz library's catalog does not verify");
    return library::BrowserLibrary::with_remote_catalog(library::BrowserLibrary(), *verified, {}).value();
  }();
  return library;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrin_browser::library;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const BrowserLibrary& library = fuzz_library();
  (void)normalize_query(text);
  (void)library.resolve_name_or_id(text);
  // Limits run from 0 to 7: 16 bytes of text ask for no results at all, 23 bytes for up to seven.
  const std::size_t limit = size % 8;
  const auto found = library.search(text, limit);
  if (found.size() > limit) kestrin_common::fatal("search returned more than its limit");
  for (const auto& id : found) {
    if (!library.get(id)) kestrin_common::fatal("search returned an unknown id");
  }
  return 0;
}
