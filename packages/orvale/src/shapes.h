#pragma once

// Solid rectangles and rectangle outlines through the batcher, in logical pixels.

#include "orvale/color.h"

namespace orvale::shapes {

void draw_rectangle(float x, float y, float w, float h, color::Color color);
// A band `thickness / 2` wide along the inside of the rectangle.
void draw_rectangle_lines(float x, float y, float w, float h, float thickness, color::Color color);

}  // namespace orvale::shapes
