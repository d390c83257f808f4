/*
 * Checks the plain value types of the graphics interface: error texts, vertex format sizes, blend
 * factor equality and texture defaults. No GL context is needed, as the tests only build values
 * and compare them.
 */
#include <gtest/gtest.h>

#include "tarnel/graphics/types.h"

namespace {

using namespace tarnel::graphics;

TEST(ShaderError, DisplayTexts) {
  EXPECT_EQ(to_string(ShaderError::compilation(ShaderType::Fragment, "0:3(1): error: syntax error")),
            "Fragment shader error:\n0:3(1): error: syntax error");
  EXPECT_EQ(to_string(ShaderError::compilation(ShaderType::Vertex, "bad")), "Vertex shader error:\nbad");
  EXPECT_EQ(to_string(ShaderError::link("error: unresolved")), "Link shader error:\nerror: unresolved");
  // The explicit length keeps the text from ending at the nul. The 13 characters before it take
  // positions 0 to 12, so the nul is at 13 and the length is 15.
  const auto nul = find_nul(std::string_view("void main() {\0}", 15));
  ASSERT_TRUE(nul.has_value());
  EXPECT_EQ(to_string(*nul), "nul byte found in provided data at position: 13");
  EXPECT_FALSE(find_nul("void main() {}").has_value());
}

TEST(VertexFormat, SizesAndComponents) {
  struct Case { VertexFormat format; int components; int bytes; };
  // Bytes are components times component size: 1 for Byte, 2 for Short, 4 for Float and Int. Mat4
  // is 16 * 4 = 64.
  const Case cases[] = {
      {VertexFormat::Float1, 1, 4}, {VertexFormat::Float4, 4, 16}, {VertexFormat::Byte3, 3, 3},
      {VertexFormat::Short2, 2, 4}, {VertexFormat::Short4, 4, 8}, {VertexFormat::Int3, 3, 12},
      {VertexFormat::Mat4, 16, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(component_count(c.format), c.components) << static_cast<int>(c.format);
    EXPECT_EQ(size_in_bytes(c.format), c.bytes) << static_cast<int>(c.format);
  }
}

TEST(BlendFactor, ComparesValueOnlyWhereItCounts) {
  // Kind One uses no value, so a differing value must not make the factors unequal.
  EXPECT_EQ(BlendFactor::one(), (BlendFactor{BlendFactor::Kind::One, BlendValue::DestinationAlpha}));
  EXPECT_NE(BlendFactor::of(BlendValue::SourceAlpha), BlendFactor::of(BlendValue::SourceColor));
  EXPECT_NE(BlendFactor::of(BlendValue::SourceAlpha), BlendFactor::one_minus(BlendValue::SourceAlpha));
}

TEST(TextureParams, Defaults) {
  const TextureParams params;
  EXPECT_EQ(params.format, TextureFormat::Rgba8);
  EXPECT_EQ(params.wrap, TextureWrap::ClampToEdge);
  EXPECT_EQ(params.mipmap_filter, MipmapFilter::None);
  EXPECT_EQ(params.kind, TextureKind::Texture2D);
  EXPECT_EQ((TextureSize{params.width, params.height}), (TextureSize{400, 400}));
  EXPECT_EQ(params.sample_count, 1);
  EXPECT_FALSE(params.mipmapped);
}

}  // namespace
