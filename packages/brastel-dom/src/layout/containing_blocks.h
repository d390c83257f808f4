#pragma once

// Absolutely positioned boxes against their containing blocks (CSS 2, 10.1). The box-layout
// engine places a positioned box against the padding box of the box it is laid out in; where that
// box is not positioned itself, the box belongs to the padding box of its nearest positioned
// ancestor (a position other than static, or a transform), or to the initial containing block,
// the viewport at the document's origin, when there is none. Fixed boxes belong to the viewport
// unless a transformed ancestor holds them.

#include "tavrin/geometry.h"

namespace brastel_dom::document {
class BaseDocument;
}

namespace brastel_dom::layout {

// After the root layout, before rounding: moves (and where their containing block's size differs
// from their parent's, lays out again) the positioned boxes the style flush met whose parent is
// not their containing block. Offsets on an axis whose insets are both auto stay the static
// position.
void place_in_containing_blocks(document::BaseDocument& doc, tavrin::Size<float> viewport);

}  // namespace brastel_dom::layout
