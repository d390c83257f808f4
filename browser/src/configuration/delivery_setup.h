#pragma once

#include <expected>
#include <string_view>

#include "kestrin_browser/configuration/browser_configuration.h"
#include "kestrin_browser/configuration/configuration_error.h"
#include "kestrin_browser/delivery/browser_delivery.h"
#include "kestrin_browser/library/browser_library.h"
#include "kestrin_browser/preferences/browser_preferences.h"

namespace kestrin_browser::configuration {

// BrowserConfiguration::delivery with the trust manifest given as text: parses it, builds the
// catalog and artifact keyrings (a later key with the same id wins), the artifact cache and the
// delivery. A malformed manifest or key refuses the whole manifest; a catalog source without
// catalog keys is MissingCatalogKeys.
[[nodiscard]] std::expected<delivery::BrowserDelivery, ConfigurationError> build_delivery(
    const BrowserConfiguration& configuration, std::string_view trust_manifest_json, library::BrowserLibrary library,
    const preferences::BrowserPreferences& preferences);

}  // namespace kestrin_browser::configuration
