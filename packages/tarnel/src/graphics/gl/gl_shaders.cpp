// GlContext: shader programs.

#include <string>
#include <vector>

#include "kestrin_common/fatal.h"
#include "kestrin_common/utf8.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel/native/gl.h"

namespace tarnel::graphics::gl {

using kestrin_common::fatal;
using namespace tarnel::native::gl;

namespace {

// Reads an info log (shader or program) of GL_INFO_LOG_LENGTH bytes, the NUL terminator counted,
// and answers it without the terminator, invalid UTF-8 replaced. A driver that reports no log
// gives an empty text: the failure is still returned as an error.
template <class GetParameter, class GetLog>
std::string read_info_log(std::uint32_t object, GetParameter get_parameter, GetLog get_log) {
  GLint max_length = 0;
  get_parameter(object, GL_INFO_LOG_LENGTH, &max_length);
  // A reported length of 1 is just the terminator and goes on to give an empty text below.
  if (max_length < 1) return {};
  std::vector<char> buffer(static_cast<std::size_t>(max_length) + 1, '\0');
  GLsizei length = 0;
  get_log(object, max_length, &length, buffer.data());
  // A reported length of 42 gives 41 bytes. The length the driver wrote is not used, so if it
  // wrote less, the zeros the buffer was filled with remain at the end.
  return kestrin_common::utf8_lossy(std::string_view(buffer.data(), static_cast<std::size_t>(max_length - 1)));
}

// Owns a GL shader object until it is handed on.
class ShaderObject {
 public:
  explicit ShaderObject(std::uint32_t name) : name_(name) {}
  // A copy would delete the same GL name twice.
  ShaderObject(const ShaderObject&) = delete;
  ShaderObject& operator=(const ShaderObject&) = delete;
  ~ShaderObject() {
    if (name_ != 0) glDeleteShader(name_);
  }
  [[nodiscard]] std::uint32_t get() const { return name_; }

 private:
  std::uint32_t name_;
};

}  // namespace

// Compiles one stage and hands the GL shader name to the caller, who must delete it. On an error
// the object has already been deleted here, so the caller has nothing to release.
std::expected<std::uint32_t, ShaderError> load_shader(std::uint32_t shader_type, std::string_view source) {
  const GLuint shader = glCreateShader(shader_type);
  if (shader == 0) fatal("assertion failed: shader != 0");
  if (auto nul = find_nul(source)) {
    glDeleteShader(shader);
    return std::unexpected(std::move(*nul));
  }
  const GLchar* text = source.data();
  // The explicit length lets GL read a string_view, which need not end in a NUL.
  const GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);

  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == 0) {
    std::string log = read_info_log(shader, glGetShaderiv, glGetShaderInfoLog);
    // Drops one NUL left at the end of the log, as can happen when the driver wrote less than it
    // announced.
    if (!log.empty() && log.back() == '\0') log.pop_back();
    glDeleteShader(shader);
    // Any type other than the vertex shader is reported as a fragment shader.
    const ShaderType type = shader_type == GL_VERTEX_SHADER ? ShaderType::Vertex : ShaderType::Fragment;
    return std::unexpected(ShaderError::compilation(type, std::move(log)));
  }
  return shader;
}

// An empty result means the program has no active uniform of that name, for instance because the
// linker removed an unused one. That is no error: the binding and uniform code skip it.
std::optional<std::int32_t> get_uniform_location(std::uint32_t program, std::string_view name) {
  if (auto nul = find_nul(name)) fatal(to_string(*nul));
  const std::string text(name);
  const GLint location = glGetUniformLocation(program, text.c_str());
  if (location == -1) return std::nullopt;
  return location;
}

// Compiles both stages, links them and looks up the locations of the images and uniforms in meta.
// Compile and link errors are returned to the caller, while a source that is not GLSL is fatal.
std::expected<ShaderId, ShaderError> GlContext::new_shader(const ShaderSource& source, const ShaderMeta& meta) {
  const auto* glsl = std::get_if<GlslSource>(&source);
  if (glsl == nullptr) fatal("Metal source on OpenGl context");

  auto vertex_name = load_shader(GL_VERTEX_SHADER, glsl->vertex);
  if (!vertex_name) return std::unexpected(std::move(vertex_name.error()));
  // Wrapped before the fragment stage is compiled, so that a failure there still deletes the
  // vertex shader.
  const ShaderObject vertex(*vertex_name);
  auto fragment_name = load_shader(GL_FRAGMENT_SHADER, glsl->fragment);
  if (!fragment_name) return std::unexpected(std::move(fragment_name.error()));
  const ShaderObject fragment(*fragment_name);

  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex.get());
  glAttachShader(program, fragment.get());
  glLinkProgram(program);
  glDetachShader(program, vertex.get());
  // Both shader objects are deleted when they go out of scope; the program keeps what it needs.

  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status == 0) {
    // The log has to be read before the program is deleted.
    std::string log = read_info_log(program, glGetProgramiv, glGetProgramInfoLog);
    glDeleteProgram(program);
    return std::unexpected(ShaderError::link(std::move(log)));
  }

  glUseProgram(program);
  ShaderInternal shader{program, {}, {}, {}};
  // A missing image is stored as an empty entry, not left out, because its position is also its
  // texture unit and its index in the bindings.
  for (const std::string& image : meta.images) shader.images.push_back(get_uniform_location(program, image));
  shader.image_units_set.assign(shader.images.size(), false);
  // The order of meta is kept, and uniforms without a location stay in the list, since
  // apply_uniforms_from_bytes finds each value by adding up the sizes before it.
  for (const UniformDesc& uniform : meta.uniforms.uniforms) {
    shader.uniforms.push_back({get_uniform_location(program, uniform.name),
                               static_cast<std::int32_t>(uniform.array_count), uniform.uniform_type});
  }
  return shaders_.insert(std::move(shader));
}

// The record is a reference into the map, so the program name is used before the erase.
void GlContext::delete_shader(ShaderId shader) {
  const ShaderInternal& record = shader_record(shader);
  glDeleteProgram(record.program);
  shaders_.records.erase(shader);
  // Done whichever shader the current pipeline uses, so apply_pipeline must be called again before
  // the next bindings, uniforms or draw.
  cache_.cur_pipeline.reset();
}

}  // namespace tarnel::graphics::gl
