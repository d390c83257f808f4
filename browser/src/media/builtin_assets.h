#pragma once

#include <vector>

#include "kestrin_browser/media/browser_media_provider.h"

namespace kestrin_browser::media {

// The chrome's compiled-in images under "kestrin://assets/": the waving mascot strip and the four
// line icons (browser/assets).
[[nodiscard]] std::vector<BuiltinAsset> builtin_assets();

// Starts decoding the mascot strip, which the first start page draws, on a thread of its own; the
// start page's decode of the same buffer then takes that result.
void start_builtin_image_decodes();

}  // namespace kestrin_browser::media
