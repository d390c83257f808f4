#pragma once

// Handles, description records and enumerations of the rendering interface.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnel::graphics {

// ---------------------------------------------------------------------------------------------
// Handles

// The native form of a texture: an OpenGL texture name or a Metal texture object.
struct RawId {
  enum class Kind : std::uint8_t { OpenGl, Metal };
  Kind kind = Kind::OpenGl;
  std::uintptr_t value = 0;  // the GL name, or the Metal object's address

  [[nodiscard]] static constexpr RawId opengl(std::uint32_t name) { return {Kind::OpenGl, name}; }
  [[nodiscard]] static RawId metal(const void* object) {
    return {Kind::Metal, reinterpret_cast<std::uintptr_t>(object)};
  }
  [[nodiscard]] constexpr std::uint32_t gl_name() const { return static_cast<std::uint32_t>(value); }
  friend constexpr bool operator==(const RawId&, const RawId&) = default;
};

// A texture: a raw texture of a back end, wrapped by the caller without any call and not owned,
// or a managed index into the back end's texture list.
class TextureId {
 public:
  enum class Kind : std::uint8_t { Raw, Managed };

  // The raw OpenGL name 0: no texture.
  constexpr TextureId() : TextureId(Kind::Raw, RawId{}, 0) {}

  [[nodiscard]] static constexpr TextureId from_raw_id(RawId raw) { return TextureId(Kind::Raw, raw, 0); }
  [[nodiscard]] static constexpr TextureId from_raw_gl(std::uint32_t name) {
    return from_raw_id(RawId::opengl(name));
  }
  [[nodiscard]] static constexpr TextureId managed(std::size_t index) {
    return TextureId(Kind::Managed, RawId{}, index);
  }

  [[nodiscard]] constexpr Kind kind() const { return kind_; }
  [[nodiscard]] constexpr bool is_managed() const { return kind_ == Kind::Managed; }
  [[nodiscard]] constexpr RawId raw() const { return raw_; }            // for raw ids
  [[nodiscard]] constexpr std::size_t index() const { return index_; }  // for managed ids

  friend constexpr bool operator==(const TextureId&, const TextureId&) = default;

 private:
  constexpr TextureId(Kind kind, RawId raw, std::size_t index) : kind_(kind), raw_(raw), index_(index) {}
  Kind kind_;
  RawId raw_;
  std::size_t index_;
};

// A number issued by a back end, increasing from 0 per resource kind and never reused.
template <class Tag>
struct Handle {
  std::size_t value = 0;
  friend constexpr auto operator<=>(const Handle&, const Handle&) = default;
};

using BufferId = Handle<struct BufferTag>;
using ShaderId = Handle<struct ShaderTag>;
using PipelineId = Handle<struct PipelineTag>;
using RenderPassId = Handle<struct RenderPassTag>;

// ---------------------------------------------------------------------------------------------
// Textures

// Depth24Stencil8 (a 24-bit depth with an 8-bit stencil) is for offscreen targets whose drawing
// uses the stencil, such as vector fills that are not convex.
enum class TextureFormat : std::uint8_t { Rgb8, Rgba8, Rgba16F, Depth16, Depth32F, Alpha8, Depth24Stencil8 };
enum class TextureWrap : std::uint8_t { Repeat, MirroredRepeat, ClampToEdge };
enum class FilterMode : std::uint8_t { Linear, Nearest };
enum class MipmapFilter : std::uint8_t { None, Linear, Nearest };
enum class TextureKind : std::uint8_t { Texture2D, CubeMap };
enum class TextureAccess : std::uint8_t { Static, RenderTarget };

// Bytes per pixel of a format in the data size checks.
[[nodiscard]] constexpr std::uint64_t bytes_per_pixel(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgb8: return 3;
    case TextureFormat::Rgba8: return 4;
    case TextureFormat::Rgba16F: return 8;
    case TextureFormat::Depth16: return 2;
    case TextureFormat::Depth32F: return 4;
    case TextureFormat::Alpha8: return 1;
    case TextureFormat::Depth24Stencil8: return 4;
  }
  return 4;
}

struct TextureParams {
  TextureFormat format = TextureFormat::Rgba8;
  TextureWrap wrap = TextureWrap::ClampToEdge;
  MipmapFilter mipmap_filter = MipmapFilter::None;
  TextureKind kind = TextureKind::Texture2D;
  FilterMode min_filter = FilterMode::Linear;
  FilterMode mag_filter = FilterMode::Linear;
  std::uint32_t width = 400;
  std::uint32_t height = 400;
  std::int32_t sample_count = 1;
  bool mipmapped = false;
  friend constexpr bool operator==(const TextureParams&, const TextureParams&) = default;
};

struct TextureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend constexpr bool operator==(const TextureSize&, const TextureSize&) = default;
};

using Bytes = std::span<const std::uint8_t>;

// The initial contents of a texture: nothing, the whole top level, or a list of images (for a cube
// map exactly six faces, +X, -X, +Y, -Y, +Z, -Z), each a list of mipmap levels.
struct TextureSource {
  struct Empty {};
  struct Array {
    std::vector<std::vector<Bytes>> images;
  };
  std::variant<Empty, Bytes, Array> data = Empty{};

  [[nodiscard]] static TextureSource empty() { return {}; }
  [[nodiscard]] static TextureSource bytes(Bytes bytes) { return {bytes}; }
  [[nodiscard]] static TextureSource array(std::vector<std::vector<Bytes>> images) {
    return {Array{std::move(images)}};
  }
};

// ---------------------------------------------------------------------------------------------
// Buffers

enum class BufferType : std::uint8_t { VertexBuffer, IndexBuffer };
enum class BufferUsage : std::uint8_t { Immutable, Dynamic, Stream };

// The contents of a buffer: a borrowed view of caller data, or a size with no data. For index
// buffers the element size is the index width (1, 2 or 4 bytes).
struct BufferSource {
  struct Slice {
    const void* start = nullptr;
    std::size_t element_size = 0;
    std::size_t size = 0;  // bytes
    bool is_typed = false;
  };
  struct Empty {
    std::size_t size = 0;  // bytes
    std::size_t element_size = 0;
  };
  std::variant<Slice, Empty> data = Empty{};

  template <class T>
  [[nodiscard]] static BufferSource slice(std::span<const T> elements) {
    return {Slice{elements.data(), sizeof(T), elements.size_bytes(), true}};
  }
  template <class T>
  [[nodiscard]] static BufferSource slice(const std::vector<T>& elements) {
    return slice(std::span<const T>(elements));
  }
  [[nodiscard]] static BufferSource bytes(const void* start, std::size_t size, std::size_t element_size) {
    return {Slice{start, element_size, size, false}};
  }
  [[nodiscard]] static BufferSource empty(std::size_t size, std::size_t element_size) {
    return {Empty{size, element_size}};
  }
  template <class T>
  [[nodiscard]] static BufferSource empty(std::size_t count) {
    return empty(count * sizeof(T), sizeof(T));
  }
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] std::size_t element_size() const;
};

// ---------------------------------------------------------------------------------------------
// Vertex input

enum class VertexStep : std::uint8_t { PerVertex, PerInstance };

struct BufferLayout {
  std::int32_t stride = 0;  // 0: the sum of the sizes of the attributes that read this buffer
  VertexStep step_func = VertexStep::PerVertex;
  std::int32_t step_rate = 1;
};

enum class VertexFormat : std::uint8_t {
  Float1, Float2, Float3, Float4,
  Byte1, Byte2, Byte3, Byte4,
  Short1, Short2, Short3, Short4,
  Int1, Int2, Int3, Int4,
  Mat4,
};

[[nodiscard]] constexpr std::int32_t component_count(VertexFormat format) {
  switch (format) {
    case VertexFormat::Mat4: return 16;
    default: return static_cast<std::int32_t>(format) % 4 + 1;
  }
}

[[nodiscard]] constexpr std::int32_t size_in_bytes(VertexFormat format) {
  const auto group = static_cast<int>(format) / 4;  // float, byte, short, int, mat4
  constexpr std::int32_t component_bytes[] = {4, 1, 2, 4, 4};
  return component_count(format) * component_bytes[group];
}

struct VertexAttribute {
  std::string name;
  VertexFormat format = VertexFormat::Float1;
  std::size_t buffer_index = 0;
  bool integer_as_float = true;

  [[nodiscard]] static VertexAttribute new_(std::string name, VertexFormat format) {
    return {std::move(name), format, 0, true};
  }
  [[nodiscard]] static VertexAttribute with_buffer(std::string name, VertexFormat format,
                                                   std::size_t buffer_index) {
    return {std::move(name), format, buffer_index, true};
  }
};

// ---------------------------------------------------------------------------------------------
// Pipelines

enum class CullFace : std::uint8_t { Nothing, Front, Back };
enum class FrontFaceOrder : std::uint8_t { Clockwise, CounterClockwise };
enum class Comparison : std::uint8_t { Never, Less, LessOrEqual, Greater, GreaterOrEqual, Equal, NotEqual, Always };
enum class CompareFunc : std::uint8_t { Always, Never, Less, Equal, LessOrEqual, Greater, NotEqual, GreaterOrEqual };
enum class Equation : std::uint8_t { Add, Subtract, ReverseSubtract };
enum class BlendValue : std::uint8_t { SourceColor, SourceAlpha, DestinationColor, DestinationAlpha };

struct BlendFactor {
  enum class Kind : std::uint8_t { Zero, One, Value, OneMinusValue, SourceAlphaSaturate };
  Kind kind = Kind::One;
  BlendValue value = BlendValue::SourceColor;  // read for Value and OneMinusValue only

  [[nodiscard]] static constexpr BlendFactor zero() { return {Kind::Zero}; }
  [[nodiscard]] static constexpr BlendFactor one() { return {Kind::One}; }
  [[nodiscard]] static constexpr BlendFactor of(BlendValue v) { return {Kind::Value, v}; }
  [[nodiscard]] static constexpr BlendFactor one_minus(BlendValue v) { return {Kind::OneMinusValue, v}; }
  [[nodiscard]] static constexpr BlendFactor source_alpha_saturate() { return {Kind::SourceAlphaSaturate}; }

  friend constexpr bool operator==(const BlendFactor& a, const BlendFactor& b) {
    const bool has_value = a.kind == Kind::Value || a.kind == Kind::OneMinusValue;
    return a.kind == b.kind && (!has_value || a.value == b.value);
  }
};

struct BlendState {
  Equation equation = Equation::Add;
  BlendFactor src_factor;
  BlendFactor dst_factor;
  friend constexpr bool operator==(const BlendState&, const BlendState&) = default;
};

enum class StencilOp : std::uint8_t {
  Keep, Zero, Replace, IncrementClamp, DecrementClamp, Invert, IncrementWrap, DecrementWrap,
};

struct StencilFaceState {
  StencilOp fail_op = StencilOp::Keep;
  StencilOp depth_fail_op = StencilOp::Keep;
  StencilOp pass_op = StencilOp::Keep;
  CompareFunc test_func = CompareFunc::Always;
  std::int32_t test_ref = 0;
  std::uint32_t test_mask = 0xFFFFFFFF;
  std::uint32_t write_mask = 0xFFFFFFFF;
  friend constexpr bool operator==(const StencilFaceState&, const StencilFaceState&) = default;
};

struct StencilState {
  StencilFaceState front;
  StencilFaceState back;
  friend constexpr bool operator==(const StencilState&, const StencilState&) = default;
};

struct ColorMask {
  bool red = true;
  bool green = true;
  bool blue = true;
  bool alpha = true;
  friend constexpr bool operator==(const ColorMask&, const ColorMask&) = default;
};

enum class PrimitiveType : std::uint8_t { Triangles, Lines, Points };

struct PipelineParams {
  CullFace cull_face = CullFace::Nothing;
  FrontFaceOrder front_face_order = FrontFaceOrder::CounterClockwise;
  Comparison depth_test = Comparison::Always;
  bool depth_write = false;
  std::optional<BlendState> color_blend;
  std::optional<BlendState> alpha_blend;
  std::optional<StencilState> stencil_test;
  ColorMask color_write;
  PrimitiveType primitive_type = PrimitiveType::Triangles;
};

// ---------------------------------------------------------------------------------------------
// Passes

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// A rectangle in pixels (viewports and scissor rectangles).
struct Rect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// What `begin_pass` does with the target: keep it, or clear the parts present.
struct PassAction {
  enum class Kind : std::uint8_t { Nothing, Clear };
  Kind kind = Kind::Nothing;
  std::optional<Color> color;
  std::optional<float> depth;
  std::optional<std::int32_t> stencil;

  [[nodiscard]] static PassAction nothing() { return {}; }
  [[nodiscard]] static PassAction clear(std::optional<Color> color, std::optional<float> depth = std::nullopt,
                                        std::optional<std::int32_t> stencil = std::nullopt) {
    return {Kind::Clear, color, depth, stencil};
  }
  [[nodiscard]] static PassAction clear_color(float r, float g, float b, float a) {
    return clear(Color{r, g, b, a});
  }
};

// ---------------------------------------------------------------------------------------------
// Shaders

struct GlslSource {
  std::string_view vertex;
  std::string_view fragment;
};

// One Metal program whose entry points are named "vertexShader" and "fragmentShader".
struct MslSource {
  std::string_view program;
};

using ShaderSource = std::variant<GlslSource, MslSource>;

enum class UniformType : std::uint8_t { Float1, Float2, Float3, Float4, Int1, Int2, Int3, Int4, Mat4 };

// Number of 4-byte components of a uniform type.
[[nodiscard]] constexpr std::uint32_t component_count(UniformType type) {
  switch (type) {
    case UniformType::Mat4: return 16;
    default: return static_cast<std::uint32_t>(type) % 4 + 1;
  }
}

struct UniformDesc {
  std::string name;
  UniformType uniform_type = UniformType::Float1;
  std::uint32_t array_count = 1;

  [[nodiscard]] static UniformDesc new_(std::string name, UniformType type) {
    return {std::move(name), type, 1};
  }
  [[nodiscard]] static UniformDesc array(std::string name, UniformType type, std::uint32_t count) {
    return {std::move(name), type, count};
  }
};

struct UniformBlockLayout {
  std::vector<UniformDesc> uniforms;
};

struct ShaderMeta {
  UniformBlockLayout uniforms;
  std::vector<std::string> images;  // sampler names in binding order
};

enum class ShaderType : std::uint8_t { Vertex, Fragment };

[[nodiscard]] std::string_view to_string(ShaderType type);

struct ShaderError {
  enum class Kind : std::uint8_t { CompilationError, LinkError, FFINulError };
  Kind kind = Kind::CompilationError;
  ShaderType shader_type = ShaderType::Vertex;  // CompilationError
  std::string message;                          // the compiler's or linker's text
  std::size_t nul_position = 0;                 // FFINulError: position of the first NUL
  std::string nul_bytes;                        // FFINulError: the offending bytes

  [[nodiscard]] static ShaderError compilation(ShaderType type, std::string message) {
    return {Kind::CompilationError, type, std::move(message), 0, {}};
  }
  [[nodiscard]] static ShaderError link(std::string message) {
    return {Kind::LinkError, ShaderType::Vertex, std::move(message), 0, {}};
  }
  [[nodiscard]] static ShaderError nul(std::size_t position, std::string bytes) {
    return {Kind::FFINulError, ShaderType::Vertex, {}, position, std::move(bytes)};
  }
};

// The display text of a shader error.
[[nodiscard]] std::string to_string(const ShaderError& error);

// The error a text containing a NUL character gives, or nothing.
[[nodiscard]] std::optional<ShaderError> find_nul(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Drawing

struct Bindings {
  std::vector<BufferId> vertex_buffers;  // position = the attributes' buffer_index
  BufferId index_buffer;
  std::vector<TextureId> images;  // position = the sampler's position in ShaderMeta images
};

// A borrowed view of one uniform block record.
struct UniformsSource {
  const void* start = nullptr;
  std::size_t size = 0;

  template <class T>
  [[nodiscard]] static UniformsSource table(const T& block) {
    return {&block, sizeof(T)};
  }
};

// ---------------------------------------------------------------------------------------------
// Context information

enum class BackendKind : std::uint8_t { Metal, OpenGl };

struct GlslSupport {
  bool glsl_130 = false;
  bool glsl_150 = false;
  bool glsl_330 = false;
  bool glsl_300_es = false;
  bool glsl_100_ext = false;
  bool glsl_100 = false;
  friend constexpr bool operator==(const GlslSupport&, const GlslSupport&) = default;
};

struct ContextFeatures {
  bool instancing = false;
  bool resolve_attachments = false;
  friend constexpr bool operator==(const ContextFeatures&, const ContextFeatures&) = default;
};

struct ContextInfo {
  BackendKind backend = BackendKind::OpenGl;
  std::string version_text;
  GlslSupport glsl;
  ContextFeatures features;
};

}  // namespace tarnel::graphics
