// Arbitrary bytes as the compiled-in trust manifest, through the delivery set-up that parses every
// key and builds the keyrings, the cache and the delivery.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrin_browser/configuration/delivery_setup.h"
#include "kestrin_browser/configuration/trust_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrin_browser;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  if (auto manifest = configuration::read_trust_manifest(json)) {
    for (const auto* keys : {&manifest->catalog_keys, &manifest->artifact_keys}) {
      for (const auto& key : *keys) (void)configuration::parse_key(key.public_key_hex);
    }
  }
  configuration::BrowserConfiguration config;
  config.cache_root = "fuzz-cache-never-written";
  for (const bool with_catalog : {false, true}) {
    if (with_catalog) config.catalog_source = configuration::CatalogSource{configuration::CatalogSource::Local{"x"}};
    auto delivery = configuration::build_delivery(config, json, library::BrowserLibrary(), {});
    if (!delivery) (void)configuration::display_text(delivery.error());
  }
  return 0;
}
