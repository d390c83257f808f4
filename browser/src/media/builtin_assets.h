#pragma once

#include <vector>

#include "kestrin_browser/media/browser_media_provider.h"

namespace kestrin_browser::media {

// The chrome's compiled-in images under "kestrin://assets/": the waving mascot strip and the four
// line icons (browser/assets).
[[nodiscard]] std::vector<BuiltinAsset> builtin_assets();

}  // namespace kestrin_browser::media
