// The glyph atlas's packing and growth, glyph caching, measuring and drawing text with the
// built-in font.

#include <gtest/gtest.h>

#include <thread>

#include "orvale/context.h"
#include "orvale/text.h"
#include "support/framework.h"

namespace {

using namespace orvale;
using text::atlas::Atlas;
using text::atlas::SpriteKey;

// Checks the glyph atlas by itself, then the font code that fills it. The atlas tests build an
// Atlas on the recording backend, reading positions from get() and uploads from the recorded
// calls. TextTest goes through the context's default font instead: a character is cached at a
// physical size, its sprite gets a place in the font's atlas, and drawing builds quads from that
// rectangle. Caching changes only the pixels in memory, and the GPU copy follows when texture() is
// called.
class AtlasTest : public ::testing::Test {
 protected:
  void SetUp() override { framework_ = orvale_test::start_recording(orvale_test::idle_future()); }
  orvale_test::RecordingFramework framework_;
};

TEST_F(AtlasTest, SpritesArePackedInRowsWithGaps) {
  Atlas atlas(*framework_.backend, tarnel::graphics::FilterMode::Linear);
  atlas.cache_sprite(SpriteKey::id(1), texture::Image::empty(10, 20));
  atlas.cache_sprite(SpriteKey::id(2), texture::Image::empty(30, 5));
  EXPECT_EQ(atlas.get(SpriteKey::id(1)), (math::Rect{2, 0, 10, 20}));
  EXPECT_EQ(atlas.get(SpriteKey::id(2)), (math::Rect{16, 0, 30, 5})) << "the second one at w1 + 6";
  // The second sprite ends at x = 46, and 480 more pixels do not fit beside it. The new row starts
  // at 20 + 4 = 24, counted from the tallest sprite of the row and not from the last one.
  atlas.cache_sprite(SpriteKey::id(3), texture::Image::empty(480, 8));
  EXPECT_EQ(atlas.get(SpriteKey::id(3)), (math::Rect{2, 24, 480, 8})) << "a new row below the tallest plus 4";
  atlas.cache_sprite(SpriteKey::id(4), texture::Image::empty(10, 10));
  EXPECT_EQ(atlas.get(SpriteKey::id(4)), (math::Rect{484, 24, 10, 10})) << "gap 2 after the first of a row";
  EXPECT_EQ(atlas.get(SpriteKey::id(5)), std::nullopt);
}

TEST_F(AtlasTest, AFullAtlasDoublesAndRepacksEverySprite) {
  auto& backend = *framework_.backend;
  Atlas atlas(backend, tarnel::graphics::FilterMode::Linear);
  // A solid colour lets one pixel show whether the sprite's content survived the move.
  texture::Image marked = texture::Image::gen_image_color(4, 4, {1, 0, 0, 1});
  atlas.cache_sprite(SpriteKey::id(1), marked);
  (void)atlas.texture();
  // The GPU copy already exists by now, so the calls recorded from here on come from the growth
  // alone.
  backend.clear();
  atlas.cache_sprite(SpriteKey::id(2), texture::Image::empty(500, 600));
  EXPECT_EQ(atlas.pixels().width, 1024);
  EXPECT_EQ(atlas.pixels().height, 1024);
  // Repacking may move a sprite, so a rectangle read before the growth must not be reused.
  const auto moved = atlas.get(SpriteKey::id(1));
  ASSERT_TRUE(moved);
  EXPECT_EQ(atlas.pixels().pixel(static_cast<std::uint32_t>(moved->x), static_cast<std::uint32_t>(moved->y)),
            (std::array<std::uint8_t, 4>{255, 0, 0, 255}))
      << "the sprites keep their pixels";
  EXPECT_EQ(backend.count("new_texture"), 0u) << "the GPU copy is re-created lazily";
  (void)atlas.texture();
  EXPECT_EQ(backend.calls_named({"delete_texture", "new_texture", "texture_set_min_filter", "texture_update_part"}).size(),
            4u);
  // The filter belongs to the GPU texture, so the one given to the constructor has to be set again
  // on the replacement.
  EXPECT_EQ(backend.calls_named({"texture_set_min_filter"}).back().find("linear") != std::string::npos, true);
  backend.clear();
  (void)atlas.texture();
  EXPECT_TRUE(backend.calls().empty()) << "an unchanged atlas uploads nothing";
}

class TextTest : public AtlasTest {
 protected:
  const text::Font& font() { return get_context().fonts_storage.default_font(); }
};

TEST_F(TextTest, TheBuiltInFontIsMonospaced) {
  EXPECT_GT(text::builtin_font_bytes().size(), 100000u);
  const auto i = font().character(U'i', 20);
  const auto w = font().character(U'W', 20);
  EXPECT_EQ(i.advance, w.advance);
  EXPECT_GT(w.advance, 0.0f);
  EXPECT_TRUE(font().contains(U'i', 20));
  // Glyphs are cached per character and size, and asking whether one is there does not add it.
  EXPECT_FALSE(font().contains(U'i', 21));
}

TEST_F(TextTest, MeasuringOnADenseDisplayCachesAtPhysicalSize) {
  orvale_test::set_screen(1280, 800, 2.0f);
  const text::TextExtent extent = text::measure_text("Hello", nullptr, 16, 1.0f);
  // At a scale of 2, size 16 is rasterised at 16 * 2 = 32, and the measured width is divided by 2
  // again to give logical units.
  EXPECT_TRUE(font().contains(U'H', 32));
  EXPECT_FALSE(font().contains(U'H', 16));
  EXPECT_FLOAT_EQ(extent.width, 5 * font().character(U'e', 32).advance / 2);
  EXPECT_GT(extent.height, 0.0f);
  orvale_test::set_screen(1280, 800, 1.0f);
  EXPECT_EQ(text::measure_text("", nullptr, 16, 1.0f), (text::TextExtent{0, 0, 0}));
}

TEST_F(TextTest, GlyphsArePlacedFromTheBaselineStart) {
  const text::TextExtent extent = text::draw_text("Ag", 100, 50, 20, color::WHITE);
  const auto vertices = get_context().gl.batch_vertices();
  ASSERT_EQ(vertices.size(), 8u);
  float pen = 0;
  std::size_t v = 0;
  for (const char32_t c : {U'A', U'g'}) {
    const auto info = font().character(c, 20);
    const auto rect = font().atlas()->atlas.get(info.sprite_key);
    ASSERT_TRUE(rect);
    EXPECT_FLOAT_EQ(vertices[v].position[0], 100 + (static_cast<float>(info.offset_x) + pen));
    // The y axis points down and offset_y is the height of the glyph's bottom edge above the
    // baseline. With h = 14 and offset_y = -4 the top would be at 50 - 10 = 40 and the bottom at
    // 50 + 4 = 54.
    EXPECT_FLOAT_EQ(vertices[v].position[1], 50 - (rect->h + static_cast<float>(info.offset_y)));
    EXPECT_FLOAT_EQ(vertices[v + 2].position[1], 50 - static_cast<float>(info.offset_y));
    pen += info.advance;
    v += 4;
  }
  EXPECT_FLOAT_EQ(extent.width, pen);
  EXPECT_EQ(get_context().gl.draw_calls_count(), 1u) << "glyphs of one font share one texture";
}

TEST_F(TextTest, HugeSizesAreCappedAndCharactersTheFontLacksUseItsMissingGlyph) {
  (void)text::draw_text("A", 0, 0, 70000, color::WHITE);
  // 70000 does not fit in 16 bits, so the glyph is cached at the largest size that does, not at a
  // wrapped one.
  EXPECT_TRUE(font().contains(U'A', 65535));
  // Two characters the font lacks get the same (missing) glyph, drawn as a box.
  const auto lacking = font().character(U'\U0010FFFD', 20);
  const auto also_lacking = font().character(U'\U0010FFFC', 20);
  const auto box = font().atlas()->atlas.get(lacking.sprite_key);
  const auto other_box = font().atlas()->atlas.get(also_lacking.sprite_key);
  // The boxes are compared by size, since each character is looked up through its own sprite key.
  ASSERT_TRUE(box && other_box);
  EXPECT_GT(box->w, 0.0f);
  EXPECT_EQ(box->w, other_box->w);
  EXPECT_EQ(box->h, other_box->h);
  EXPECT_EQ(lacking.advance, also_lacking.advance);
}

TEST_F(TextTest, EmptyTextDrawsNothingAndChecksNoThread) {
  std::thread other([] { EXPECT_EQ(text::draw_text("", 0, 0, 20, color::WHITE), (text::TextExtent{0, 0, 0})); });
  // Joining first makes sure the other thread is done before the draw calls are counted.
  other.join();
  EXPECT_EQ(get_context().gl.draw_calls_count(), 0u);
}

TEST_F(TextTest, ABrokenFontFileIsAnError) {
  const std::vector<std::uint8_t> garbage(64, 7);
  const auto loaded = text::Font::load_from_bytes(font().atlas(), garbage);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(std::holds_alternative<error::UnknownError>(loaded.error()));
}

}  // namespace
