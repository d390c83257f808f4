#pragma once

// What the catalog fuzzers share: the fixed signing key their inputs are signed with, and the use
// the browser makes of a catalog that verified.

#include <array>
#include <cstdint>
#include <string_view>

#include "kestrin_browser/catalog/catalog_keyring.h"
#include "kestrin_browser/catalog/validation.h"
#include "kestrin_browser/library/browser_library.h"
#include "kestrin_common/fatal.h"
#include "../tests/test_signing.h"

namespace kestrin_browser::fuzzing {

// A key for fuzz inputs only: fixed so that the committed envelope seeds verify (make_catalog_seeds.py
// signs them with the same seed). The program never trusts it.
inline constexpr std::string_view catalog_key_id = "fuzz-catalog-key";
inline const testing::TestKey& catalog_key() {
  static const testing::TestKey key([] {
    std::array<std::uint8_t, 32> seed{};
    constexpr std::string_view text = "kestrin-fuzz-catalog-signing-key";
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(text[i]);
    return seed;
  }());
  return key;
}

inline const catalog::CatalogKeyring& catalog_keyring() {
  static const catalog::CatalogKeyring keyring = [] {
    catalog::CatalogKeyring k;
    k.insert(std::string(catalog_key_id), catalog_key().public_key());
    return k;
  }();
  return keyring;
}

// A verified catalog as the browser goes on to use it: it must still validate, build a library
// for a client inside and outside its audience, and answer searches and name lookups for its own
// ids and titles.
inline void use_verified_catalog(const catalog::CatalogManifest& manifest) {
  if (!catalog::validate_catalog(manifest)) kestrin_common::fatal("a verified catalog does not validate");
  const catalog::CatalogAudience audiences[] = {
      {},
      {manifest.allowed_client_ids.empty() ? std::optional<std::string>()
                                           : std::optional<std::string>(*manifest.allowed_client_ids.begin()),
       {"beta", "staff"}},
  };
  for (const auto& audience : audiences) {
    auto library = library::BrowserLibrary::with_remote_catalog(library::BrowserLibrary(), manifest, audience);
    // Validation already refused bad and repeated ids, so the library cannot.
    if (!library) kestrin_common::fatal("a validated catalog makes no library");
    for (const auto& entry : library->entries()) {
      if (!library->get(entry.id)) kestrin_common::fatal("a library entry is not found by its id");
      if (!library->resolve_name_or_id(entry.id)) kestrin_common::fatal("a library id does not resolve");
      (void)library->resolve_name_or_id(entry.title);
      (void)library->search(entry.title, 6);
      (void)library->search(entry.tag_line, 6);
    }
    (void)library->search("", 6);
  }
  for (const auto& experience : manifest.experiences) (void)experience.fallback_initials();
}

}  // namespace kestrin_browser::fuzzing
