#pragma once

#include "brastel_dom/cressa/style_engine.h"
#include "pelvar/font_attributes.h"

namespace brastel_dom::cressa_to_pelvar {

// A computed font family as the text-layout engine's font query takes it: generic families map to
// their generic, "BlinkMacSystemFont" and "-apple-system" (exactly so) to system-ui, other names to
// themselves; no generic family means sans-serif.
[[nodiscard]] pelvar::QueryFamily query_font_family(const cressa::FontFamily& family);

}  // namespace brastel_dom::cressa_to_pelvar
