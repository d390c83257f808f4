#pragma once

// A page painted into a recording scene, and what the tests look for in it.

#include <gtest/gtest.h>

#include "brastel_paint/render/render.h"
#include "page.h"
#include "recording_scene.h"

namespace brastel_paint_test {

// The page's document painted at `scale`; every layer pushed must be popped.
inline RecordingScene record(const Page& page, double scale = 1) {
  RecordingScene scene;
  const auto& vp = page.doc().viewport;
  brastel_paint::render::BrastelDomPainter painter(page.doc(), vp.width, vp.height, scale, 0, 0);
  painter.paint_scene(scene);
  EXPECT_EQ(scene.depth, 0) << "every layer pushed is popped";
  return scene;
}

inline types::Color rgb(int r, int g, int b) {
  return types::Color::rgba8(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
}

// The fills of one solid colour, in order.
inline std::vector<Op> fills_of(const RecordingScene& scene, const types::Color& color) {
  std::vector<Op> out;
  for (const Op& op : scene.of(Op::Kind::Fill)) {
    if (op.color && *op.color == color) out.push_back(op);
  }
  return out;
}

}  // namespace brastel_paint_test
