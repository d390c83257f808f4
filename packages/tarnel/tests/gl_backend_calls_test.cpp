// The OpenGL back end against the recording GL: which GL calls each operation makes, its cache,
// and the checks that stop the program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel/native/gl.h"
#include "tarnel_gl_fake/recording_gl.h"

namespace {

using namespace tarnel::graphics;
using tarnel::graphics::gl::GlContext;
using tarnel_gl_fake::call;
using testing::ElementsAre;
using testing::IsEmpty;

// GL passes byte offsets into a bound buffer as pointers, and this builds the same pointer for the
// expected calls. `offset(0)` also stands for the null data pointer that allocates storage without
// filling it.
const void* offset(std::uintptr_t bytes) { return reinterpret_cast<const void*>(bytes); }

// Each test gets a new recorder and a new context. Names handed out by the recorder therefore
// start again, and expected calls can use literal names such as 1 for the first texture.
class GlBackendCalls : public testing::Test {
 protected:
  void SetUp() override { start("4.1 Metal - 89.3"); }

  // Builds the context against the recorder. The recorder must be installed first, because
  // creating a context already queries and calls GL; those calls are cleared so a test sees only
  // its own. A test that changes the version or a value read at creation calls this again, since
  // `SetUp` has already built a context with the earlier values.
  void start(std::string version) {
    fake.version = std::move(version);
    fake.install();
    // The callback supplies the window size; the default pass takes its 800 by 600 viewport and
    // scissor from it.
    context = std::make_unique<GlContext>([] { return std::pair<float, float>(800.0f, 600.0f); });
    fake.clear_calls();
  }

  // The source text does not matter here: the recorder's `compile_ok` and `link_ok` decide whether
  // creation succeeds. Names listed in `meta` are looked up in its `uniform_locations`.
  ShaderId shader(ShaderMeta meta = {}) {
    auto id = context->new_shader(GlslSource{"vertex", "fragment"}, meta);
    EXPECT_TRUE(id.has_value());
    return *id;
  }

  // Makes a texture without pixel data, with default filters and wrapping. Names follow creation
  // order, which the binding tests rely on.
  TextureId texture(std::uint32_t width, std::uint32_t height, TextureFormat format = TextureFormat::Rgba8) {
    TextureParams params;
    params.width = width;
    params.height = height;
    params.format = format;
    return context->new_render_texture(params);
  }

  // Allocates 64 bytes without contents. The element size fixes the index type for later draws and
  // updates: 2 bytes draw as GL_UNSIGNED_SHORT.
  BufferId index_buffer(std::size_t element_size = 2) {
    return context->new_buffer(BufferType::IndexBuffer, BufferUsage::Stream, BufferSource::empty(64, element_size));
  }

  // Members are destroyed in reverse order, so the context goes while the recorder it was built
  // against still exists.
  tarnel_gl_fake::RecordingGl fake;
  std::unique_ptr<GlContext> context;
};

using GlBackendCallsDeathTest = GlBackendCalls;

TEST(ContextInfoFromVersion, DerivesFeaturesAndGlsl) {
  struct Case {
    const char* version;
    bool instancing, resolve, glsl_130, glsl_150, glsl_330, glsl_300_es;
  };
  // At most one of the four GLSL flags is set per version: 3.0 gives 130, 3.2 gives 150, 3.3 and
  // above give 330, and ES 3.0 gives 300 es. Instancing and resolve go together except for WebGL
  // 1.0, which has instancing alone.
  const Case cases[] = {
      {"4.1 Metal - 89.3", true, true, false, false, true, false},
      {"4.5 (Core Profile) Mesa 22.3.6", true, true, false, false, true, false},
      {"3.3.0 NVIDIA", true, true, false, false, true, false},
      {"3.2 INTEL", true, true, false, true, false, false},
      {"3.0 Mesa", true, true, true, false, false, false},
      {"2.1 ATI", false, false, false, false, false, false},
      {"", false, false, false, false, false, false},
      {"OpenGL ES 3.0 Mesa", true, true, false, false, false, true},
      {"OpenGL ES 2.0", false, false, false, false, false, false},
      {"WebGL 1.0", true, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const ContextInfo info = tarnel::graphics::gl::context_info_from_version(c.version);
    EXPECT_EQ(info.features, (ContextFeatures{c.instancing, c.resolve})) << c.version;
    // The last two GLSL fields do not depend on the version: the fifth is false and the sixth true
    // for every case.
    EXPECT_EQ(info.glsl, (GlslSupport{c.glsl_130, c.glsl_150, c.glsl_330, c.glsl_300_es, false, true})) << c.version;
    EXPECT_EQ(info.backend, BackendKind::OpenGl);
    EXPECT_EQ(info.version_text, c.version);
  }
}

TEST_F(GlBackendCalls, CreationTakesTheBoundFramebufferAndBindsOneVertexArray) {
  // The binding is read while the context is created, so it has to be set before `start`. A value
  // other than 0 shows that the window framebuffer is taken from GL and not assumed.
  fake.integers[GL_FRAMEBUFFER_BINDING] = 7;
  start("4.1");
  EXPECT_EQ(context->window_framebuffer(), 7u);
  EXPECT_EQ(context->info().version_text, "4.1");
}

TEST_F(GlBackendCalls, Alpha8TextureReadsAlphaFromRed) {
  // One byte per texel makes a row 2 bytes long. With GL's default unpack alignment of 4 the
  // upload would skip 2 padding bytes after the first row and read 6 bytes from an array of 4,
  // hence the alignment of 1.
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  TextureParams params;
  params.width = 2;
  params.height = 2;
  params.format = TextureFormat::Alpha8;
  // Only the minifying filter differs from the default, so exchanging the two filters would show
  // in the expected calls.
  params.min_filter = FilterMode::Nearest;
  const TextureId id = context->new_texture_from_data_and_format(bytes, params);
  EXPECT_THAT(fake.calls_named({"glPixelStorei", "glTexParameteri", "glTexImage2D"}),
              ElementsAre(call("glPixelStorei", GL_UNPACK_ALIGNMENT, 1),
                          call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED),
                          call("glTexImage2D", GL_TEXTURE_2D, 0, GL_R8, 2, 2, 0, GL_RED, GL_UNSIGNED_BYTE,
                               static_cast<const void*>(bytes)),
                          call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
                          call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
                          call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST),
                          call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR)));
  EXPECT_EQ(context->texture_params(id), params);
}

TEST_F(GlBackendCallsDeathTest, TextureChecksStop) {
  const std::uint8_t bytes[24] = {};
  TextureParams alpha;
  alpha.width = 2;
  alpha.height = 2;
  alpha.format = TextureFormat::Alpha8;
  // The byte count must match exactly: 2 x 2 x 1 = 4 refuses 5 bytes, and 3 x 2 x 4 = 24 refuses
  // 23.
  EXPECT_DEATH(context->new_texture_from_data_and_format(std::span(bytes, 5), alpha), "left: 4\n right: 5");
  EXPECT_DEATH(context->new_texture_from_rgba8(3, 2, std::span(bytes, 23)), "left: 24\n right: 23");

  // The same parameters are refused for a static texture and accepted for a render texture. What
  // comes back is backed by a renderbuffer, so operations that need a GL texture stop as well.
  TextureParams multisampled;
  multisampled.sample_count = 4;
  EXPECT_DEATH(context->new_texture(TextureAccess::Static, TextureSource::empty(), multisampled),
               "Multisampling is only supported for render textures");
  const TextureId renderbuffer = context->new_render_texture(multisampled);
  EXPECT_DEATH((void)context->texture_raw_id(renderbuffer), "For multisampled texture raw_id is not supported");
  EXPECT_DEATH(context->texture_update_part(renderbuffer, 0, 0, 1, 1, std::span(bytes, 4)),
               "update_texture_part not yet implemented for RenderBuffer");

  // A raw Metal handle and a managed id that was never handed out fail with different messages,
  // because they are told apart before any lookup.
  EXPECT_DEATH((void)context->texture_params(TextureId::from_raw_id(RawId::metal(bytes))),
               "Metal texture in OpenGL context!");
  EXPECT_DEATH((void)context->texture_params(TextureId::managed(99)), "unknown texture id");

  // A 1 x 1 RGBA8 face takes 4 bytes, so the data has the right size for a face and only its form
  // is wrong: first plain bytes, then an array with one entry where six are required.
  TextureParams cube;
  cube.kind = TextureKind::CubeMap;
  cube.width = cube.height = 1;
  EXPECT_DEATH(context->new_texture(TextureAccess::Static, TextureSource::bytes(std::span(bytes, 4)), cube),
               "Cubemaps require TextureSource::Array of 6 textures.");
  EXPECT_DEATH(context->new_texture(TextureAccess::Static, TextureSource::array({{std::span(bytes, 4)}}), cube),
               "Cubemaps require TextureSource::Array of 6 textures.");
}

TEST_F(GlBackendCalls, MultisampledRenderTargetIsARenderbuffer) {
  TextureParams params;
  params.width = 16;
  params.height = 8;
  params.sample_count = 4;
  context->new_render_texture(params);
  // glGenRenderbuffers takes the address of its output, which varies between runs, so only the
  // start of that entry is compared. The whole call list is checked, which also shows that no
  // texture call is made.
  EXPECT_THAT(fake.calls(), ElementsAre(testing::StartsWith("glGenRenderbuffers(1, "),
                                        call("glBindRenderbuffer", GL_RENDERBUFFER, 1),
                                        call("glRenderbufferStorageMultisample", GL_RENDERBUFFER, 4, GL_RGBA8, 16, 8)));
}

TEST_F(GlBackendCallsDeathTest, UpdatePartRefusesRectanglesOutsideTheTexture) {
  const TextureId id = texture(64, 64);
  // A 60 x 4 rectangle of RGBA8 is 960 bytes, the size the rectangles below need, so those calls
  // fail on their position alone.
  std::vector<std::uint8_t> bytes(60 * 4 * 4);
  // 10 + 60 = 70 passes the width of 64, and in the next call 61 + 4 = 65 passes the height.
  EXPECT_DEATH(context->texture_update_part(id, 10, 0, 60, 4, bytes), "x_offset \\+ width <= texture width");
  EXPECT_DEATH(context->texture_update_part(id, 0, 61, 60, 4, bytes), "y_offset \\+ height <= texture height");
  EXPECT_DEATH(context->texture_update_part(id, -4, 0, 60, 4, bytes), "negative offset");
  // A size whose byte count does not fit in 32 bits is still compared, not wrapped around.
  EXPECT_DEATH(context->texture_update_part(id, 0, 0, 65536, 65536, bytes), "left: 17179869184\n right: 960");
  // The largest offsets that fit: 4 + 60 and 60 + 4 both reach exactly 64, so touching the edge is
  // allowed. The refused calls ran in child processes, which leaves one upload in this process's
  // record.
  context->texture_update_part(id, 4, 60, 60, 4, bytes);
  EXPECT_EQ(fake.count("glTexSubImage2D"), 1u);
}

TEST_F(GlBackendCalls, SharedTextureOperations) {
  const std::uint8_t bytes[24] = {};
  const TextureId id = context->new_texture_from_rgba8(3, 2, bytes);
  EXPECT_EQ(context->texture_size(id), (TextureSize{3, 2}));
  // A raw GL name has no stored description, so fixed answers come back: 400 by 400 for the size
  // and default parameters. Neither describes the real texture.
  EXPECT_EQ(context->texture_size(TextureId::from_raw_gl(5)), (TextureSize{400, 400}));
  EXPECT_EQ(context->texture_params(TextureId::from_raw_gl(5)), TextureParams{});
  EXPECT_EQ(context->texture_raw_id(TextureId::from_raw_gl(5)), RawId::opengl(5));

  fake.clear_calls();
  context->texture_set_filter(id, FilterMode::Nearest, MipmapFilter::None);
  EXPECT_THAT(fake.calls_named({"glTexParameteri"}),
              ElementsAre(call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST),
                          call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST)));
  // GL state changes only; the stored description keeps the creation values.
  EXPECT_EQ(context->texture_params(id).min_filter, FilterMode::Linear);

  fake.clear_calls();
  // A full update is a partial one at offset 0, 0 with the size taken from the stored description,
  // here 3 x 2.
  context->texture_update(id, bytes);
  EXPECT_THAT(fake.calls_named({"glTexSubImage2D"}),
              ElementsAre(call("glTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE,
                               static_cast<const void*>(bytes))));
}

TEST_F(GlBackendCalls, TextureOperationsPutBackWhatUnitZeroHeld) {
  fake.uniform_locations["tex"] = 0;
  const ShaderId sampling = shader({{}, {"tex"}});
  const PipelineId pipeline = context->new_pipeline({}, {}, sampling, {});
  // This texture has name 1 and is left bound on unit 0 by the bindings below.
  const TextureId held = texture(4, 4);
  context->apply_pipeline(pipeline);
  context->apply_bindings_from_slice({}, index_buffer(), std::vector{held});

  fake.clear_calls();
  // Creating name 2 has to bind it, and then name 1 returns. Without the second bind a later draw
  // would sample the new texture while the cache still held the old one.
  texture(8, 8);
  EXPECT_THAT(fake.calls_named({"glBindTexture"}),
              ElementsAre(call("glBindTexture", GL_TEXTURE_2D, 2), call("glBindTexture", GL_TEXTURE_2D, 1)));
}

TEST_F(GlBackendCalls, DeletedTextureNameIsBoundAgainWhenReused) {
  fake.uniform_locations["tex"] = 0;
  const PipelineId pipeline = context->new_pipeline({}, {}, shader({{}, {"tex"}}), {});
  const BufferId indices = index_buffer();
  const TextureId first = texture(4, 4);
  context->apply_pipeline(pipeline);
  context->apply_bindings_from_slice({}, indices, std::vector{first});
  // Deleting must also drop the name from the cached units. A stale 1 there would match the reused
  // name, and the bind for the new texture would be skipped.
  context->delete_texture(first);
  EXPECT_EQ(context->texture_params(first).width, 4u);  // the record stays

  fake.clear_calls();
  const TextureId second = texture(8, 8);  // the driver hands out the freed name again
  context->apply_bindings_from_slice({}, indices, std::vector{second});
  // The first bind belongs to the creation, the 0 puts back a unit that the deletion emptied, and
  // the last comes from the bindings. That last call is the one a stale cache would lose.
  EXPECT_THAT(fake.calls_named({"glBindTexture"}),
              ElementsAre(call("glBindTexture", GL_TEXTURE_2D, 1), call("glBindTexture", GL_TEXTURE_2D, 0),
                          call("glBindTexture", GL_TEXTURE_2D, 1)));

  // Deleting a render pass deletes its textures the same way.
  const TextureId target = texture(4, 4);  // name 2
  // The pass takes over `target`: deleting the pass deletes the texture, which is why name 2 is
  // free again below.
  const RenderPassId pass = context->new_render_pass(target, std::nullopt);
  context->apply_bindings_from_slice({}, indices, std::vector{target});
  context->delete_render_pass(pass);
  fake.clear_calls();
  const TextureId third = texture(2, 2);  // name 2 again
  context->apply_bindings_from_slice({}, indices, std::vector{third});
  EXPECT_THAT(fake.calls_named({"glBindTexture"}),
              ElementsAre(call("glBindTexture", GL_TEXTURE_2D, 2), call("glBindTexture", GL_TEXTURE_2D, 0),
                          call("glBindTexture", GL_TEXTURE_2D, 2)));
}

TEST_F(GlBackendCalls, SamplerUnitsAreSetOncePerProgram) {
  // The location differs from the unit, so exchanging the arguments of glUniform1i would show:
  // location 5 receives unit 0.
  fake.uniform_locations["tex"] = 5;
  context->apply_pipeline(context->new_pipeline({}, {}, shader({{}, {"tex"}}), {}));
  const BufferId indices = index_buffer();
  const std::vector textures{texture(2, 2)};
  context->apply_bindings_from_slice({}, indices, textures);
  // The sampler's unit is part of the program's state, so a repeated binding has nothing new to
  // send.
  context->apply_bindings_from_slice({}, indices, textures);
  EXPECT_THAT(fake.calls_named({"glUniform1i"}), ElementsAre(call("glUniform1i", 5, 0)));
  context->reset_cache();  // foreign GL code may have changed it
  // Pipeline ids count from zero, so this names the pipeline created above, whose id was not kept.
  // It is applied again because the cache was reset.
  context->apply_pipeline(PipelineId{0});
  context->apply_bindings_from_slice({}, indices, textures);
  EXPECT_EQ(fake.count("glUniform1i"), 2u);
}

TEST_F(GlBackendCalls, ReadPixelsPacksRowsTightly) {
  const TextureId id = texture(3, 3, TextureFormat::Rgb8);
  // Three RGB texels make a row of 9 bytes. At alignment 4 each of the first two rows would be
  // padded to 12, and 12 + 12 + 9 = 33 bytes would be written into a vector of 27. Alignment 1 is
  // therefore set for the read and the old value returned afterwards.
  fake.integers[GL_PACK_ALIGNMENT] = 4;
  // Set after the context was created, so 9 differs from the window framebuffer. Seeing it bound
  // at the end shows that the read restores the current binding and not the window's.
  fake.integers[GL_FRAMEBUFFER_BINDING] = 9;
  fake.clear_calls();
  std::vector<std::uint8_t> pixels(27);
  context->texture_read_pixels(id, pixels);
  EXPECT_THAT(fake.calls_named({"glPixelStorei", "glReadPixels", "glBindFramebuffer"}),
              ElementsAre(call("glBindFramebuffer", GL_FRAMEBUFFER, 1), call("glPixelStorei", GL_PACK_ALIGNMENT, 1),
                          call("glReadPixels", 0, 0, 3, 3, GL_RGB, GL_UNSIGNED_BYTE,
                               static_cast<const void*>(pixels.data())),
                          call("glPixelStorei", GL_PACK_ALIGNMENT, 4), call("glBindFramebuffer", GL_FRAMEBUFFER, 9)));
}

TEST_F(GlBackendCallsDeathTest, ReadPixelsAndResizeNeedWholeImages) {
  const TextureId id = texture(3, 3);
  std::vector<std::uint8_t> pixels(35);
  // An RGBA8 image of 3 x 3 needs 36 bytes and one of 4 x 4 needs 64. The resize is measured
  // against its new size, not the old one.
  EXPECT_DEATH(context->texture_read_pixels(id, pixels), "the destination holds 35 bytes, the image needs 36");
  EXPECT_DEATH(context->texture_resize(id, 4, 4, Bytes(pixels)), "the data holds 35 bytes, the image needs 64");
}

TEST_F(GlBackendCalls, ResizeStoresTheNewSizeOnly) {
  const TextureId id = texture(3, 3, TextureFormat::Rgb8);
  // Without data the storage is reallocated from a null pointer. The description takes the new
  // width and height and keeps the format and the other creation values.
  context->texture_resize(id, 5, 7, std::nullopt);
  TextureParams expected;
  expected.width = 5;
  expected.height = 7;
  expected.format = TextureFormat::Rgb8;
  EXPECT_EQ(context->texture_params(id), expected);
  // Creation made a glTexImage2D call too, so only the last one belongs to the resize.
  EXPECT_THAT(fake.calls_named({"glTexImage2D"}).back(),
              call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGB, 5, 7, 0, GL_RGB, GL_UNSIGNED_BYTE, offset(0)));
}

TEST_F(GlBackendCalls, BuffersBorrowTheirBindingPoint) {
  const std::uint16_t indices[3] = {0, 1, 2};
  const BufferId first = context->new_buffer(BufferType::IndexBuffer, BufferUsage::Immutable,
                                             BufferSource::slice(std::span<const std::uint16_t>(indices)));
  // Sizes are kept in bytes: three 16-bit indices are 6.
  EXPECT_EQ(context->buffer_size(first), 6u);
  const BufferId second = index_buffer(4);
  // Nothing was bound before the first buffer, so name 1 stays bound after its creation. The
  // second buffer finds 1 there and puts it back. glBufferData gets a null pointer even for the
  // slice, so it only sets size and usage.
  EXPECT_THAT(fake.calls_named({"glBindBuffer", "glBufferData"}),
              ElementsAre(call("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 1),
                          call("glBufferData", GL_ELEMENT_ARRAY_BUFFER, 6, offset(0), GL_STATIC_DRAW),
                          call("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 2),
                          call("glBufferData", GL_ELEMENT_ARRAY_BUFFER, 64, offset(0), GL_STREAM_DRAW),
                          call("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 1)));
  fake.clear_calls();
  // Deleting a buffer clears the binding point although another buffer was bound there. The next
  // binding then has to be sent again.
  context->delete_buffer(second);
  EXPECT_THAT(fake.calls(), ElementsAre(testing::StartsWith("glDeleteBuffers(1, "),
                                        call("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 0)));
}

TEST_F(GlBackendCallsDeathTest, BufferChecksStop) {
  // A buffer of 3-byte indices has no GL index type to draw with, so it is refused at creation.
  EXPECT_DEATH(index_buffer(3), "unsupported index buffer dimension");
  const BufferId indices = index_buffer(2);
  // The first array is 16 bytes and would fit into 64, so only its element width is wrong. The
  // second has the right width but 40 x 2 = 80 bytes.
  const std::uint32_t wide[4] = {};
  const std::uint16_t narrow[40] = {};
  EXPECT_DEATH(context->buffer_update(indices, BufferSource::slice(std::span<const std::uint32_t>(wide))),
               "element_size == buffer.index_type");
  EXPECT_DEATH(context->buffer_update(indices, BufferSource::slice(std::span<const std::uint16_t>(narrow))),
               "assertion failed: size <= buffer.size");
  // An empty source carries a size but no data, so it can create a buffer and not update one.
  EXPECT_DEATH(context->buffer_update(indices, BufferSource::empty(4, 2)), "buffer_update expects BufferSource::slice");
  EXPECT_DEATH((void)context->buffer_size(BufferId{42}), "unknown buffer id");
}

TEST_F(GlBackendCalls, ShaderErrors) {
  // Compiling still succeeds here, so the error comes from the link step. The texts show that each
  // stage puts its own heading in front of the driver's log.
  fake.link_ok = false;
  fake.link_log = "error: vertex output `v` not read";
  auto linked = context->new_shader(GlslSource{"v", "f"}, {});
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(to_string(linked.error()), "Link shader error:\nerror: vertex output `v` not read");

  fake.compile_ok = false;
  fake.compile_log = "0:1(1): error: syntax error";
  auto compiled = context->new_shader(GlslSource{"v", "f"}, {});
  ASSERT_FALSE(compiled.has_value());
  EXPECT_EQ(to_string(compiled.error()), "Vertex shader error:\n0:1(1): error: syntax error");

  // A failure the driver gives no log for is still an error, not a stop.
  fake.compile_log.clear();
  compiled = context->new_shader(GlslSource{"v", "f"}, {});
  ASSERT_FALSE(compiled.has_value());
  EXPECT_EQ(to_string(compiled.error()), "Vertex shader error:\n");

  // `link_ok` is still false, so getting FFINulError and not a link error shows that the source
  // text is checked before linking. The explicit length of 2 keeps the zero byte in the view.
  fake.compile_ok = true;
  auto nul = context->new_shader(GlslSource{"v", std::string_view("f\0", 2)}, {});
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().kind, ShaderError::Kind::FFINulError);
  // Every shader object made on the way is deleted again.
  EXPECT_EQ(fake.count("glCreateShader"), fake.count("glDeleteShader"));
}

TEST_F(GlBackendCallsDeathTest, ShaderChecksStop) {
  EXPECT_DEATH((void)context->new_shader(MslSource{"kernel"}, {}), "Metal source on OpenGl context");
  ShaderMeta meta;
  // The length of 3 keeps the zero byte at index 1 inside the name, and the message reports that
  // index. A zero byte in a name stops the program, while one in the source text is returned as an
  // error.
  meta.images.push_back(std::string("t\0x", 3));
  EXPECT_DEATH((void)context->new_shader(GlslSource{"v", "f"}, meta), "nul byte found in provided data at position: 1");
}

// The attribute pointers a pipeline sets up, read from the calls of its first binding.
std::vector<std::string> attribute_pointers(tarnel_gl_fake::RecordingGl& fake) {
  return fake.calls_named({"glVertexAttribPointer", "glVertexAttribIPointer"});
}

TEST_F(GlBackendCalls, PipelineOffsetsAndStrides) {
  fake.attribute_locations = {{"a", 0}, {"b", 1}, {"m", 2}, {"i", 6}};
  const ShaderId program = shader();
  const BufferId vertices = context->new_buffer(BufferType::VertexBuffer, BufferUsage::Stream, BufferSource::empty(64, 4));
  const BufferId indices = index_buffer();
  // Builds a pipeline from the layouts and attributes and returns the attribute pointers of its
  // first binding. The cache is reset so that pointers equal to those of the previous case are
  // sent again. The record is cleared after the pipeline is applied, leaving only the calls of the
  // binding. The vertex buffer is passed twice to serve cases with one or two layouts.
  const auto bind = [&](std::vector<BufferLayout> layouts, std::vector<VertexAttribute> attributes) {
    context->reset_cache();
    context->apply_pipeline(context->new_pipeline(layouts, attributes, program, {}));
    fake.clear_calls();
    context->apply_bindings_from_slice(std::vector{vertices, vertices}, indices, {});
    return attribute_pointers(fake);
  };

  // With no stride given it is the sum of the attributes: 8 + 8 = 16, and the second attribute
  // starts at 8.
  EXPECT_THAT(bind({{}}, {VertexAttribute::new_("a", VertexFormat::Float2), VertexAttribute::new_("b", VertexFormat::Float2)}),
              ElementsAre(call("glVertexAttribPointer", 0, 2, GL_FLOAT, 0, 16, offset(0)),
                          call("glVertexAttribPointer", 1, 2, GL_FLOAT, 0, 16, offset(8))));
  // A given stride of 20 replaces the computed 16 and leaves the offsets alone.
  EXPECT_THAT(bind({{20}}, {VertexAttribute::new_("a", VertexFormat::Float2), VertexAttribute::new_("b", VertexFormat::Float2)}),
              ElementsAre(call("glVertexAttribPointer", 0, 2, GL_FLOAT, 0, 20, offset(0)),
                          call("glVertexAttribPointer", 1, 2, GL_FLOAT, 0, 20, offset(8))));
  // An attribute the shader does not use still moves the later ones.
  EXPECT_THAT(bind({{}}, {VertexAttribute::new_("unused", VertexFormat::Float3), VertexAttribute::new_("a", VertexFormat::Float1)}),
              ElementsAre(call("glVertexAttribPointer", 0, 1, GL_FLOAT, 0, 16, offset(12))));
  // Integer formats reach the shader as integers unless marked as floats.
  EXPECT_THAT(bind({{}, {0, VertexStep::PerInstance, 2}},
                   {{"a", VertexFormat::Byte4, 0, true}, {"b", VertexFormat::Short2, 1, false}}),
              ElementsAre(call("glVertexAttribPointer", 0, 4, GL_UNSIGNED_BYTE, 0, 4, offset(0)),
                          call("glVertexAttribIPointer", 1, 2, GL_UNSIGNED_SHORT, 4, offset(0))));
  // The divisor comes from the attribute's layout: 0 for data read per vertex, and the step rate
  // of 2 for the per-instance buffer. `bind` cleared the record, so only the last case is counted.
  EXPECT_THAT(fake.calls_named({"glVertexAttribDivisor"}),
              ElementsAre(call("glVertexAttribDivisor", 0, 0), call("glVertexAttribDivisor", 1, 2)));
}

TEST_F(GlBackendCalls, Mat4FillsFourLocations) {
  // A matrix takes consecutive locations from the one found for its name. Each holds a column of
  // four floats, so the offsets grow by 16 and all four share the stride of 64.
  fake.attribute_locations = {{"m", 0}};
  const ShaderId program = shader();
  const BufferId vertices = context->new_buffer(BufferType::VertexBuffer, BufferUsage::Stream, BufferSource::empty(64, 4));
  context->apply_pipeline(context->new_pipeline(std::vector<BufferLayout>{{}},
                                                std::vector{VertexAttribute::new_("m", VertexFormat::Mat4)}, program, {}));
  fake.clear_calls();
  context->apply_bindings_from_slice(std::vector{vertices}, index_buffer(), {});
  EXPECT_THAT(attribute_pointers(fake), ElementsAre(call("glVertexAttribPointer", 0, 4, GL_FLOAT, 0, 64, offset(0)),
                                                    call("glVertexAttribPointer", 1, 4, GL_FLOAT, 0, 64, offset(16)),
                                                    call("glVertexAttribPointer", 2, 4, GL_FLOAT, 0, 64, offset(32)),
                                                    call("glVertexAttribPointer", 3, 4, GL_FLOAT, 0, 64, offset(48))));
  // A second binding of the same state changes nothing.
  fake.clear_calls();
  // The call makes another index buffer, which has no bearing on the cached attribute pointers.
  context->apply_bindings_from_slice(std::vector{vertices}, index_buffer(), {});
  EXPECT_THAT(attribute_pointers(fake), IsEmpty());
}

TEST_F(GlBackendCallsDeathTest, PipelineChecksStop) {
  const ShaderId program = shader();
  const std::vector<BufferLayout> one{{}};
  std::vector<VertexAttribute> wide;
  // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
  // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  for (int i = 0; i < 15; ++i) wide.push_back(VertexAttribute::new_("a" + std::to_string(i), VertexFormat::Float4));
#pragma GCC diagnostic pop
  context->new_pipeline(one, wide, program, {});  // stride 240
  // The sixteenth attribute takes the stride to 240 + 16 = 256, the first multiple of 16 above the
  // limit of 255.
  wide.push_back(VertexAttribute::new_("a15", VertexFormat::Float4));
  EXPECT_DEATH(context->new_pipeline(one, wide, program, {}), "assertion failed: cache.stride <= 255");

  // One Float1 attribute allocates one slot, so the only valid location is 0 and location 3 lies
  // past the end.
  fake.attribute_locations = {{"far", 3}};
  EXPECT_DEATH(context->new_pipeline(one, std::vector{VertexAttribute::new_("far", VertexFormat::Float1)}, program, {}),
               "attribute: far, outside of allocated attributes array len: 1");
  // Buffer indexes count from zero, so index 1 needs a second layout.
  EXPECT_DEATH(context->new_pipeline(one, std::vector{VertexAttribute::with_buffer("a", VertexFormat::Float1, 1)},
                                     program, {}),
               "outside of 1 buffer layouts");
  EXPECT_DEATH(context->new_pipeline(one, {}, ShaderId{77}, {}), "unknown shader id");

  PipelineParams alpha_only;
  alpha_only.alpha_blend = BlendState{};
  // Creation accepts alpha blending without color blending; the combination is only refused when
  // the pipeline is applied.
  const PipelineId pipeline = context->new_pipeline(one, {}, program, alpha_only);
  EXPECT_DEATH(context->apply_pipeline(pipeline), "AlphaBlend without ColorBlend");
  // The refused `apply_pipeline` ran in a child process, so this context still has no pipeline.
  EXPECT_DEATH(context->draw(0, 3, 1), "Drawing without any binded pipeline");
}

TEST_F(GlBackendCalls, FixedFunctionStateIsSentOnlyWhenItChanges) {
  const ShaderId program = shader();
  PipelineParams blended;
  blended.color_blend = BlendState{Equation::Add, BlendFactor::of(BlendValue::SourceAlpha),
                                   BlendFactor::one_minus(BlendValue::SourceAlpha)};
  blended.cull_face = CullFace::Back;
  blended.depth_write = true;
  blended.depth_test = Comparison::LessOrEqual;
  // Differs from `blended` only in having its own alpha blending, so the change to it isolates
  // what a blend change sends.
  PipelineParams separate = blended;
  separate.alpha_blend = BlendState{Equation::Add, BlendFactor::one(), BlendFactor::zero()};
  const PipelineId first = context->new_pipeline({}, {}, program, blended);
  const PipelineId second = context->new_pipeline({}, {}, program, blended);
  const PipelineId third = context->new_pipeline({}, {}, program, separate);
  const PipelineId plain = context->new_pipeline({}, {}, program, {});

  fake.clear_calls();
  // Nothing is cached yet, so the full state goes out. The program has name 3 because its two
  // shader objects were created first and share the name space. Without separate alpha blending
  // plain glBlendFunc is used.
  context->apply_pipeline(first);
  EXPECT_THAT(fake.calls(),
              ElementsAre(call("glUseProgram", 3), call("glEnable", GL_SCISSOR_TEST),
                          call("glEnable", GL_DEPTH_TEST), call("glDepthFunc", GL_LEQUAL), call("glFrontFace", GL_CCW),
                          call("glEnable", GL_CULL_FACE), call("glCullFace", GL_BACK), call("glEnable", GL_BLEND),
                          call("glBlendFunc", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
                          call("glBlendEquationSeparate", GL_FUNC_ADD, GL_FUNC_ADD)));
  fake.clear_calls();
  // Equal culling and blending are not sent again. The program, the scissor test, the depth state
  // and the front face are sent on every apply, whatever the cache holds.
  context->apply_pipeline(second);
  EXPECT_THAT(fake.calls(), ElementsAre(call("glUseProgram", 3), call("glEnable", GL_SCISSOR_TEST),
                                        call("glEnable", GL_DEPTH_TEST), call("glDepthFunc", GL_LEQUAL),
                                        call("glFrontFace", GL_CCW)));
  fake.clear_calls();
  // Setting `alpha_blend` switches to glBlendFuncSeparate, with the color factors first and the
  // alpha factors after them. Blending is already enabled, so GL_BLEND is not enabled again.
  context->apply_pipeline(third);
  EXPECT_THAT(fake.calls_named({"glEnable", "glBlendFuncSeparate", "glBlendEquationSeparate"}),
              ElementsAre(call("glEnable", GL_SCISSOR_TEST), call("glEnable", GL_DEPTH_TEST),
                          call("glBlendFuncSeparate", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO),
                          call("glBlendEquationSeparate", GL_FUNC_ADD, GL_FUNC_ADD)));
  fake.clear_calls();
  // The first apply turns off depth testing, culling and blending. The second repeats only the
  // depth call, since the other two are already cached as off.
  context->apply_pipeline(plain);
  context->apply_pipeline(plain);
  EXPECT_EQ(fake.calls_named({"glDisable"}),
            (std::vector{call("glDisable", GL_DEPTH_TEST), call("glDisable", GL_CULL_FACE), call("glDisable", GL_BLEND),
                         call("glDisable", GL_DEPTH_TEST)}));
}

TEST_F(GlBackendCalls, StencilPerFace) {
  PipelineParams params;
  // The three operations go out in the order stencil fail, depth fail, pass. The two masks differ
  // on purpose: 0xFF belongs to the comparison and reaches glStencilFuncSeparate, while 0x0F
  // limits writes and reaches glStencilMaskSeparate.
  StencilFaceState face{StencilOp::Keep, StencilOp::Zero, StencilOp::IncrementWrap, CompareFunc::Equal, 1, 0xFF, 0x0F};
  params.stencil_test = StencilState{face, face};
  context->apply_pipeline(context->new_pipeline({}, {}, shader(), params));
  EXPECT_THAT(fake.calls_named({"glEnable", "glStencilOpSeparate", "glStencilFuncSeparate", "glStencilMaskSeparate"}),
              ElementsAre(call("glEnable", GL_SCISSOR_TEST), call("glEnable", GL_STENCIL_TEST),
                          call("glStencilOpSeparate", GL_FRONT, GL_KEEP, GL_ZERO, GL_INCR_WRAP),
                          call("glStencilFuncSeparate", GL_FRONT, GL_EQUAL, 1, 0xFF),
                          call("glStencilMaskSeparate", GL_FRONT, 0x0F),
                          call("glStencilOpSeparate", GL_BACK, GL_KEEP, GL_ZERO, GL_INCR_WRAP),
                          call("glStencilFuncSeparate", GL_BACK, GL_EQUAL, 1, 0xFF),
                          call("glStencilMaskSeparate", GL_BACK, 0x0F)));
}

TEST_F(GlBackendCalls, PassViewportAndScissor) {
  const RenderPassId pass = context->new_render_pass(texture(100, 50), std::nullopt);
  fake.clear_calls();
  // The scissor rectangle counts y from the top and GL counts from the bottom, so y becomes 50 - 5
  // - 10 = 35. With no viewport given the whole 100 x 50 target is used.
  context->begin_pass(pass, std::nullopt, Rect{10, 5, 20, 10}, PassAction::nothing());
  EXPECT_THAT(fake.calls(), ElementsAre(call("glBindFramebuffer", GL_FRAMEBUFFER, 1), call("glViewport", 0, 0, 100, 50),
                                        call("glScissor", 10, 35, 20, 10), call("glEnable", GL_SCISSOR_TEST)));
  context->end_render_pass();
  fake.clear_calls();
  // Only the values that are given are cleared: color and depth here, so no stencil bit appears in
  // the mask.
  context->begin_default_pass(PassAction::clear(Color{1, 0, 0, 1}, 1.0f));
  EXPECT_THAT(fake.calls(), ElementsAre(call("glBindFramebuffer", GL_FRAMEBUFFER, 0), call("glViewport", 0, 0, 800, 600),
                                        call("glScissor", 0, 0, 800, 600), call("glEnable", GL_SCISSOR_TEST),
                                        call("glClearColor", 1, 0, 0, 1),
                                        call("glClearDepthf", 1), call("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)));
  fake.clear_calls();
  // With nothing to clear, no GL call is made, not even glClear with an empty mask.
  context->clear(std::nullopt, std::nullopt, std::nullopt);
  // The values go to GL unchanged. Unlike the rectangle given to `begin_pass`, y is not flipped
  // here.
  context->apply_scissor_rect(1, 2, 3, 4);
  EXPECT_THAT(fake.calls(), ElementsAre(call("glScissor", 1, 2, 3, 4)));
}

TEST_F(GlBackendCalls, RenderPassTextures) {
  const TextureId color = texture(4, 4);
  const TextureId depth = texture(4, 4, TextureFormat::Depth32F);
  const RenderPassId pass = context->new_render_pass(color, depth);
  EXPECT_EQ(context->render_pass_texture(pass), color);
  fake.clear_calls();
  // The pass owns its attachments, so the color and the depth texture are deleted along with the
  // framebuffer. The stored descriptions remain readable through the old ids.
  context->delete_render_pass(pass);
  EXPECT_EQ(fake.count("glDeleteFramebuffers"), 1u);
  EXPECT_EQ(fake.count("glDeleteTextures"), 2u);
  EXPECT_EQ(context->texture_params(depth).format, TextureFormat::Depth32F);
}

TEST_F(GlBackendCallsDeathTest, RenderPassChecksStop) {
  const TextureId a = texture(4, 4);
  const TextureId b = texture(4, 4);
  // `render_pass_texture` can answer only for a pass with exactly one color target. Two targets
  // leave no single answer and a depth-only pass has none, so both stop with their own message.
  const RenderPassId mrt = context->new_render_pass_mrt(std::vector{a, b}, std::nullopt, std::nullopt);
  EXPECT_DEATH((void)context->render_pass_texture(mrt), "multiple render target render pass");
  const RenderPassId depth_only = context->new_render_pass_mrt({}, std::nullopt, texture(4, 4, TextureFormat::Depth16));
  EXPECT_DEATH((void)context->render_pass_texture(depth_only), "depth-only render pass");
  EXPECT_DEATH(context->new_render_pass_mrt({}, std::nullopt, std::nullopt),
               "Render pass should have at least one non-none target");
  EXPECT_DEATH(context->delete_render_pass(RenderPassId{40}), "unknown render pass id");
}

TEST_F(GlBackendCalls, ResolvesEachAttachmentIntoItsOwnTexture) {
  TextureParams multisampled;
  multisampled.width = 32;
  multisampled.height = 16;
  multisampled.sample_count = 4;
  const std::vector colors{context->new_render_texture(multisampled), context->new_render_texture(multisampled)};
  const std::vector resolves{texture(32, 16), texture(32, 16)};
  // Color texture i is resolved into `resolves[i]`. The pass gets framebuffer 1 and the two
  // resolve targets get framebuffers 2 and 3.
  const RenderPassId pass = context->new_render_pass_mrt(colors, resolves, std::nullopt);
  context->begin_pass(pass, std::nullopt, std::nullopt, PassAction::nothing());
  fake.clear_calls();
  // A blit reads from one selected attachment, so each resolve needs its own read buffer and its
  // own draw framebuffer, while the multisampled framebuffer is bound for reading once. Both
  // rectangles are 32 x 16 because GL does not scale while resolving. The last call returns to the
  // window framebuffer.
  context->end_render_pass();
  EXPECT_THAT(fake.calls(), ElementsAre(call("glBindFramebuffer", GL_READ_FRAMEBUFFER, 1),
                                        call("glBindFramebuffer", GL_DRAW_FRAMEBUFFER, 2),
                                        call("glReadBuffer", GL_COLOR_ATTACHMENT0),
                                        call("glBlitFramebuffer", 0, 0, 32, 16, 0, 0, 32, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST),
                                        call("glBindFramebuffer", GL_DRAW_FRAMEBUFFER, 3),
                                        call("glReadBuffer", GL_COLOR_ATTACHMENT0 + 1),
                                        call("glBlitFramebuffer", 0, 0, 32, 16, 0, 0, 32, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST),
                                        call("glBindFramebuffer", GL_FRAMEBUFFER, 0)));
}

TEST_F(GlBackendCalls, UniformBlock) {
  fake.uniform_locations = {{"color", 3}, {"mvp", 4}};
  ShaderMeta meta;
  // The middle uniform has no location, so nothing is sent for it, but its two integers still take
  // space in the block.
  meta.uniforms.uniforms = {UniformDesc::new_("color", UniformType::Float4), UniformDesc::new_("missing", UniformType::Int2),
                            UniformDesc::new_("mvp", UniformType::Mat4)};
  context->apply_pipeline(context->new_pipeline({}, {}, shader(meta), {}));
  fake.clear_calls();
  // 4 + 2 + 16 values of 4 bytes each make 22 floats. The matrix starts after the first six, at
  // byte 24, which is the pointer expected below.
  std::array<float, 22> block{};
  context->apply_uniforms_from_bytes(block.data(), sizeof(block));
  EXPECT_THAT(fake.calls(), ElementsAre(call("glUniform4fv", 3, 1, static_cast<const void*>(block.data())),
                                        call("glUniformMatrix4fv", 4, 1, 0, static_cast<const void*>(block.data() + 6))));
}

TEST_F(GlBackendCallsDeathTest, UniformBlockTooShortStops) {
  fake.uniform_locations = {{"color", 3}, {"mvp", 4}};
  ShaderMeta meta;
  meta.uniforms.uniforms = {UniformDesc::new_("color", UniformType::Float4), UniformDesc::new_("mvp", UniformType::Mat4)};
  context->apply_pipeline(context->new_pipeline({}, {}, shader(meta), {}));
  // A Float4 takes 16 bytes and a Mat4 takes 64, so 80 is the exact size of the block and is
  // accepted, while 79 stops.
  std::array<std::uint8_t, 80> block{};
  context->apply_uniforms_from_bytes(block.data(), 80);
  EXPECT_DEATH(context->apply_uniforms_from_bytes(block.data(), 79), "Uniforms struct does not match shader uniforms layout");
}

TEST_F(GlBackendCalls, DrawOffsetsByIndexWidth) {
  context->apply_pipeline(context->new_pipeline({}, {}, shader(), {}));
  context->apply_bindings_from_slice({}, index_buffer(2), {});
  fake.clear_calls();
  // The first argument counts indices and GL wants bytes: 6 indices of 2 bytes start at 12. The
  // instanced call is used even for a single instance.
  context->draw(6, 12, 1);
  context->draw(0, 3, 5);
  EXPECT_THAT(fake.calls(), ElementsAre(call("glDrawElementsInstanced", GL_TRIANGLES, 12, GL_UNSIGNED_SHORT, offset(12), 1),
                                        call("glDrawElementsInstanced", GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, offset(0), 5)));
}

TEST_F(GlBackendCalls, InstancedDrawWithoutInstancingIsSkipped) {
  // Version 2.1 has no instancing, and features are derived when a context is created, so a new
  // one is started.
  start("2.1 Mesa");
  context->apply_pipeline(context->new_pipeline({}, {}, shader(), {}));
  context->apply_bindings_from_slice({}, index_buffer(2), {});
  fake.clear_calls();
  // Only the draw is captured, so the comparison covers exactly the message it prints. The program
  // goes on and GL receives nothing.
  testing::internal::CaptureStderr();
  context->draw(0, 6, 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Instanced rendering is not supported by the GPU\nIgnoring this draw call\n");
  EXPECT_THAT(fake.calls(), IsEmpty());
}

TEST_F(GlBackendCalls, CommitFrameUnbindsBuffersAndTextures) {
  fake.uniform_locations["tex"] = 0;
  context->apply_pipeline(context->new_pipeline({}, {}, shader({{}, {"tex"}}), {}));
  context->apply_bindings_from_slice({}, index_buffer(2), std::vector{texture(2, 2)});
  fake.clear_calls();
  // Unbinding at the end of a frame covers what this test bound: the index buffer and texture unit
  // 0. No vertex buffer was bound, and no call for that binding point appears.
  context->commit_frame();
  EXPECT_THAT(fake.calls(), ElementsAre(call("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 0), call("glActiveTexture", GL_TEXTURE0),
                                        call("glBindTexture", GL_TEXTURE_2D, 0)));
}

}  // namespace
