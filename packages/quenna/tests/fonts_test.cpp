// The glyph atlas: shelf packing, quarter-pixel keys, the contrast of hinted glyphs, colour glyphs,
// faces of a collection, errors and an atlas that fills up in the middle of a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "quenna_test_fonts/font_files.h"
#include "quenna/context.h"
#include "quenna/fonts.h"
#include "recording_renderer.h"

namespace {

using namespace quenna::fonts;
using quenna::errors::QuennaError;
using quenna_test::RecordingRenderer;
using Rgba = std::array<std::uint8_t, 4>;

TEST(ShelfPacker, FillsShelvesLeftToRightWithAGap) {
  ShelfPacker packer(1024, 1024);
  EXPECT_EQ(packer.alloc(20, 30), (AtlasPosition{0, 0}));
  EXPECT_EQ(packer.cursor_x(), 21u);
  EXPECT_EQ(packer.shelf_height(), 31u);
  EXPECT_EQ(packer.alloc(1002, 10), (AtlasPosition{21, 0}));  // 21 + 1003 = 1024: still fits
  EXPECT_EQ(packer.alloc(1, 40), (AtlasPosition{0, 31}));     // no room left on the first shelf
  EXPECT_EQ(packer.shelf_y(), 31u);

  ShelfPacker fresh(1024, 1024);
  EXPECT_TRUE(fresh.alloc(1023, 5));  // 1023 + 1 = 1024 fits
  EXPECT_FALSE(ShelfPacker(1024, 1024).alloc(1024, 5));
  EXPECT_FALSE(ShelfPacker(1024, 1024).alloc(5, 1024));
  EXPECT_FALSE(ShelfPacker(1024, 1024).alloc(0xFFFFFFFFu, 5));
}

class FontsTest : public testing::Test {
 protected:
  void SetUp() override {
    auto created = Fonts::create(renderer);
    ASSERT_TRUE(created);
    fonts.emplace(std::move(*created));
  }

  std::size_t add(const std::string& path, std::uint32_t face = 0) {
    auto id = fonts->add_font(path, quenna_test::read_file(path), face);
    EXPECT_TRUE(id) << path;
    return id.value_or(0);
  }

  std::vector<GlyphRect> layout(std::size_t font, std::vector<PositionedGlyph> glyphs, float size) {
    std::vector<GlyphRect> rects;
    auto consumed = fonts->layout_glyphs_by_id(renderer, font, glyphs, size, rects);
    EXPECT_TRUE(consumed);
    EXPECT_EQ(consumed.value_or(0), glyphs.size());
    return rects;
  }

  // The atlas pixel (x, y) of a cached glyph's bitmap.
  Rgba pixel(const GlyphEntry& entry, std::uint32_t x, std::uint32_t y) {
    const auto region = fonts->sub_texture_region(entry.x + x, entry.y + y, 1, 1);
    return {region[0], region[1], region[2], region[3]};
  }

  RecordingRenderer renderer;
  std::optional<Fonts> fonts;
};

TEST_F(FontsTest, AtlasIsOnePremultipliedTexture) {
  const auto& texture = renderer.textures.at(fonts->atlas_image());
  EXPECT_EQ(texture.width, 1024u);
  EXPECT_EQ(texture.height, 1024u);
  // Glyphs go into free space: what was drawn from the atlas stays as it was.
  EXPECT_EQ(texture.flags, quenna::renderer::IMAGE_PREMULTIPLIED | quenna::renderer::IMAGE_GROWS_ONLY);
}

TEST_F(FontsTest, SpaceHasNoPixelsAndTouchesNothing) {
  const std::size_t font = add(quenna_test::dejavu_sans);
  const auto space = quenna_test::glyph_index(quenna_test::dejavu_sans, U' ');
  EXPECT_TRUE(layout(font, {{10, 10, space}}, 16).empty());
  EXPECT_EQ(fonts->packer().cursor_x(), 0u);
  EXPECT_EQ(fonts->cached_glyph_count(), 0u);
  EXPECT_TRUE(renderer.log.empty());
}

TEST_F(FontsTest, QuarterPixelOffsetsAreCachedApart) {
  const std::size_t font = add(quenna_test::dejavu_sans);
  const auto o = quenna_test::glyph_index(quenna_test::dejavu_sans, U'o');
  const auto rects = layout(font, {{10.3f, 20, o}, {10.55f, 20, o}, {-2.3f, 20, o}, {30.3f, 20, o}}, 16);
  ASSERT_EQ(rects.size(), 4u);
  const auto entry = [&](std::uint8_t step) { return fonts->cached_glyph({font, 1024, o, step, 0}); };
  ASSERT_TRUE(entry(1));
  ASSERT_TRUE(entry(2));
  EXPECT_EQ(fonts->cached_glyph_count(), 2u);  // 10.3 and 30.3 share step 1; 10.55 and -2.3 step 2
  EXPECT_FLOAT_EQ(rects[0].x0, 10.0f + float(entry(1)->left));
  EXPECT_FLOAT_EQ(rects[2].x0, -3.0f + float(entry(2)->left));
  EXPECT_FLOAT_EQ(rects[0].s0, float(entry(1)->x) / 1024);
  EXPECT_FLOAT_EQ(rects[0].x1 - rects[0].x0, float(entry(1)->width));
}

TEST_F(FontsTest, ColourGlyphsComposeTheirLayers) {
  const std::size_t font = add(quenna_test::colr_fixture);
  // At 20 px the square covers x 2..18 and y 0..16 exactly; its halves meet at x = 10.
  ASSERT_EQ(layout(font, {{0, 0, 4}, {0, 0, 5}, {0, 0, 6}}, 20).size(), 3u);
  const auto two_colours = fonts->cached_glyph({font, 1280, 4, 0, 0});
  const auto blended = fonts->cached_glyph({font, 1280, 5, 0, 0});
  const auto missing_colour = fonts->cached_glyph({font, 1280, 6, 0, 0});
  ASSERT_TRUE(two_colours && blended && missing_colour);
  EXPECT_EQ(*two_colours, (GlyphEntry{two_colours->x, two_colours->y, 16, 16, 2, -16}));
  EXPECT_EQ(pixel(*two_colours, 3, 8), (Rgba{255, 0, 0, 255}));     // red layer
  EXPECT_EQ(pixel(*two_colours, 12, 8), (Rgba{255, 255, 255, 255}));  // text colour: white, tinted later
  EXPECT_EQ(pixel(*blended, 3, 8), (Rgba{0, 127, 128, 255}));        // blue at alpha 128 over green
  EXPECT_EQ(pixel(*blended, 12, 8), (Rgba{0, 255, 0, 255}));
  // A layer naming a colour the palette lacks: the glyph is drawn as its plain outline.
  EXPECT_EQ(pixel(*missing_colour, 3, 8), (Rgba{255, 255, 255, 255}));
}

TEST_F(FontsTest, FaceIndexSelectsTheFaceOfACollection) {
  const std::size_t square = add(quenna_test::collection_fixture, 0);
  const std::size_t triangle = add(quenna_test::collection_fixture, 1);
  ASSERT_EQ(layout(square, {{0, 0, 1}}, 20).size(), 1u);
  ASSERT_EQ(layout(triangle, {{0, 0, 1}}, 20).size(), 1u);
  const auto a = fonts->cached_glyph({square, 1280, 1, 0, 0});
  const auto b = fonts->cached_glyph({triangle, 1280, 1, 0, 0});
  ASSERT_TRUE(a && b);
  // The top-left corner of the bitmap is inside the square and outside the triangle.
  EXPECT_EQ(pixel(*a, 0, 0)[3], 255);
  EXPECT_EQ(pixel(*b, 0, 0)[3], 0);
  EXPECT_FALSE(fonts->add_font("third", quenna_test::read_file(quenna_test::collection_fixture), 2));
}

// Hinted glyphs (document text) are drawn with more contrast at their edges the lighter their
// colour: the same outline in each luminance class keeps its empty and full pixels, and its partly
// covered ones grow with the class. Unhinted glyphs keep their plain coverage in every colour.
TEST_F(FontsTest, HintedGlyphsTakeTheContrastOfTheirColoursLuminance) {
  struct Colour {
    float r, g, b;
    std::uint8_t contrast;
  };
  for (const Colour c : {Colour{0, 0, 0, 0}, Colour{1, 1, 1, 7}, Colour{1, 0, 0, 1}, Colour{0, 1, 0, 5},
                         Colour{0, 0, 1, 0}, Colour{0.5f, 0.5f, 0.5f, 4}, Colour{2, 2, 2, 7}}) {
    EXPECT_EQ(contrast_class(c.r, c.g, c.b), c.contrast) << c.r << " " << c.g << " " << c.b;
  }
  EXPECT_EQ(contrast_class(std::nanf(""), 0, 0), 0);

  const std::size_t font = add(quenna_test::dejavu_sans);
  const auto o = quenna_test::glyph_index(quenna_test::dejavu_sans, U'o');
  const std::vector<PositionedGlyph> glyph{{10, 20, o}};
  std::vector<GlyphRect> rects;
  std::vector<GlyphEntry> entries;
  for (std::uint8_t contrast = 0; contrast < 8; ++contrast) {
    ASSERT_TRUE(fonts->layout_glyphs_by_id(renderer, font, glyph, 13, rects, true, contrast));
    const auto entry = fonts->cached_glyph({font, 832, o, 0, 0, true, contrast});
    ASSERT_TRUE(entry) << int(contrast);
    entries.push_back(*entry);
  }
  int partial = 0;
  for (std::uint32_t y = 0; y < entries[0].height; ++y) {
    for (std::uint32_t x = 0; x < entries[0].width; ++x) {
      const std::uint8_t dark = pixel(entries[0], x, y)[3];
      const std::uint8_t light = pixel(entries[7], x, y)[3];
      for (std::size_t k = 1; k < entries.size(); ++k) {
        EXPECT_GE(pixel(entries[k], x, y)[3], pixel(entries[k - 1], x, y)[3]) << x << ", " << y << " class " << k;
      }
      if (dark == 0 || dark == 255) {
        EXPECT_EQ(light, dark) << x << ", " << y;
      } else if (dark >= 32 && dark <= 224) {
        partial += 1;
        EXPECT_GT(light, dark) << x << ", " << y;
      }
    }
  }
  EXPECT_GT(partial, 10);
  // Without hinting the colour does not matter: one bitmap for all.
  const std::size_t before = fonts->cached_glyph_count();
  for (const std::uint8_t contrast : {0, 7}) {
    ASSERT_TRUE(fonts->layout_glyphs_by_id(renderer, font, glyph, 13, rects, false, contrast));
  }
  EXPECT_EQ(fonts->cached_glyph_count(), before + 1);
}

TEST_F(FontsTest, ErrorsHaveTheirTexts) {
  EXPECT_EQ(fonts->add_font("junk", {1, 2, 3, 4}).error(), QuennaError::font("Incorrect font data format"));
  std::vector<GlyphRect> rects;
  const std::vector<PositionedGlyph> glyph{{0, 0, 3}};
  EXPECT_EQ(fonts->layout_glyphs_by_id(renderer, 9, glyph, 16, rects).error(), QuennaError::font("Font 9 not found"));
  EXPECT_EQ(quenna::errors::to_string(QuennaError::font("Font 9 not found")), "Font(\"Font 9 not found\")");

  // A glyph wider than the atlas: the renderer is flushed and the atlas reset before giving up.
  const std::size_t font = add(quenna_test::dejavu_sans);
  const std::vector<PositionedGlyph> huge{{0, 0, quenna_test::glyph_index(quenna_test::dejavu_sans, U'W')}};
  EXPECT_EQ(fonts->layout_glyphs_by_id(renderer, font, huge, 1500, rects).error(),
            QuennaError::font("Glyph too large for atlas"));
  EXPECT_EQ(renderer.flushes, 1u);
  EXPECT_EQ(fonts->generation(), 1u);
}

TEST(GlyphRun, LongerThanTheAtlasIsDrawnInPiecesAndEnds) {
  RecordingRenderer renderer;
  auto context = quenna::context::Context::create(renderer);
  ASSERT_TRUE(context);
  ASSERT_TRUE(context->begin_frame(renderer, std::nullopt));
  auto font = context->fonts().add_font("dejavu", quenna_test::read_file(quenna_test::dejavu_sans));
  ASSERT_TRUE(font);
  context->fontid(*font);
  context->font_size(300);  // a dozen or so glyphs fill the atlas
  std::vector<quenna::context::GlyphPosition> run;
  for (char32_t c = U'A'; c <= U'Z'; ++c) {
    run.push_back({float(run.size()) * 200, 300, quenna_test::glyph_index(quenna_test::dejavu_sans, c)});
  }
  ASSERT_TRUE(context->draw_glyphs_by_id(renderer, run));

  std::size_t quads = 0;
  for (const auto& draw : renderer.draws) quads += draw.vertices.size() / 6;
  EXPECT_EQ(quads, run.size());  // every glyph drawn exactly once
  EXPECT_GE(context->fonts().generation(), 1u);
  EXPECT_EQ(renderer.flushes, context->fonts().generation());
  // Each piece reaches the renderer before the flush that precedes the atlas reset.
  for (std::size_t i = 0; i < renderer.log.size(); ++i) {
    if (renderer.log[i] == "flush") {
      ASSERT_GT(i, 0u);
      EXPECT_TRUE(renderer.log[i - 1].starts_with("triangles")) << renderer.log[i - 1];
      EXPECT_TRUE(renderer.log[i + 1].starts_with("update 0 (0, 0,")) << renderer.log[i + 1];
    }
  }
}

}  // namespace
