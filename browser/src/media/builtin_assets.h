#pragma once

#include <vector>

#include "kestrin_browser/media/browser_media_provider.h"

namespace kestrin_browser::media {

// The chrome's compiled-in images under "kestrin://assets/": the waving mascot strip and the four
// line icons (browser/assets).
[[nodiscard]] std::vector<BuiltinAsset> builtin_assets();

// The built-in raster images the first start page draws, worth decoding before it is asked for:
// the mascot strip (a 7632 x 134 PNG).
[[nodiscard]] std::vector<BuiltinAsset> first_frame_raster_assets();

}  // namespace kestrin_browser::media
