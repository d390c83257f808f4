/*
 * Answers the rendering interface without a GPU. Calls that create, change, delete or draw append
 * a line to one log in the order they arrive, while plain queries such as texture_params and
 * buffer_size leave no line. Ids come from counters and container sizes, and deleting something
 * only logs it, so an id is not handed out twice. Uploads, bindings, uniforms and the applied
 * pipeline overwrite a current state, which draw copies into a snapshot, so they must come before
 * the draw they are meant for.
 */
#include "recording_backend.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "kestrin_common/fatal.h"

namespace orvale_test {

using namespace tarnel::graphics;

namespace {

std::string rect_text(const std::optional<Rect>& rect) {
  if (!rect) return "none";
  std::ostringstream out;
  out << rect->x << " " << rect->y << " " << rect->w << " " << rect->h;
  return out.str();
}

// Only the parts that are set appear: black with alpha 1 and depth 1 gives "clear colour 0 0 0 1
// depth 1". The stream prints a float 1 as "1", where std::to_string would give "1.000000", which
// keeps expected lines short.
std::string action_text(const PassAction& action) {
  if (action.kind == PassAction::Kind::Nothing) return "keep";
  std::ostringstream out;
  out << "clear";
  if (action.color) out << " colour " << action.color->r << " " << action.color->g << " " << action.color->b << " "
                        << action.color->a;
  if (action.depth) out << " depth " << *action.depth;
  if (action.stencil) out << " stencil " << *action.stencil;
  return out.str();
}

// "draw(0, 6, 1)" gives "draw". Without a parenthesis find returns npos and the whole line is the
// name, so a plain note is matched by its full text. The result points into the line and must not
// outlive it.
std::string_view name_of(std::string_view line) { return line.substr(0, line.find('(')); }

// For GLSL both stages are searched, so the text may sit in either one. Any other source must hold
// MslSource, since std::get throws otherwise.
bool contains_text(const ShaderSource& source, std::string_view text) {
  if (const auto* glsl = std::get_if<GlslSource>(&source)) {
    return glsl->vertex.find(text) != std::string_view::npos || glsl->fragment.find(text) != std::string_view::npos;
  }
  return std::get<MslSource>(source).program.find(text) != std::string_view::npos;
}

}  // namespace

std::string texture_text(const TextureId& texture) {
  if (texture.is_managed()) return "t" + std::to_string(texture.index());
  return "gl" + std::to_string(texture.raw().gl_name());
}

// The result follows the order of the log, not that of `names`, and holds copies, so it outlasts a
// later clear().
std::vector<std::string> RecordingBackend::calls_named(std::initializer_list<std::string_view> names) const {
  std::vector<std::string> selected;
  for (const std::string& line : calls_) {
    if (std::find(names.begin(), names.end(), name_of(line)) != names.end()) selected.push_back(line);
  }
  return selected;
}

// Compares whole names as the lines spell them, which can differ from the method:
// new_render_pass_mrt is logged as "new_render_pass", and apply_bindings_from_slice as
// "apply_bindings".
std::size_t RecordingBackend::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [&](const std::string& line) { return name_of(line) == name; }));
}

void RecordingBackend::reset_cache() { calls_.push_back("reset_cache()"); }

ContextInfo RecordingBackend::info() { return ContextInfo{BackendKind::OpenGl, "recording", {}, {}}; }

std::expected<ShaderId, ShaderError> RecordingBackend::new_shader(const ShaderSource& source, const ShaderMeta&) {
  // Logged before the check, so a failed compilation shows in the log too. It uses up no id:
  // success, failure, success gives three lines and the ids 0 and 1.
  calls_.push_back("new_shader()");
  if (contains_text(source, failing_shader_text)) {
    return std::unexpected(ShaderError::compilation(ShaderType::Fragment, "0:1(1): error: recording failure"));
  }
  return ShaderId{shaders_++};
}

TextureId RecordingBackend::new_texture(TextureAccess, const TextureSource&, const TextureParams& params) {
  // The id is the position the parameters are about to take in textures_, so it must be read
  // before the push_back. A first texture of 64 by 32 is logged as "new_texture(t0, 64x32)".
  const TextureId id = TextureId::managed(textures_.size());
  textures_.push_back(params);
  calls_.push_back("new_texture(" + texture_text(id) + ", " + std::to_string(params.width) + "x" +
                   std::to_string(params.height) + ")");
  return id;
}

TextureParams RecordingBackend::texture_params(TextureId texture) {
  // Nothing is stored for a raw texture, so it gets default parameters, while a managed index that
  // was never handed out ends in fatal.
  if (!texture.is_managed()) return TextureParams{};
  if (texture.index() >= textures_.size()) kestrin_common::fatal("recording back end: unknown texture");
  return textures_[texture.index()];
}

RawId RecordingBackend::texture_raw_id(TextureId texture) {
  if (!texture.is_managed()) return texture.raw();
  // An invented GL name that still shows which texture it came from: t3 answers 1003, which
  // texture_text writes as "gl1003".
  return RawId::opengl(static_cast<std::uint32_t>(1000 + texture.index()));
}

// The mipmap filter is not recorded, and a filter other than Linear is written as "nearest".
void RecordingBackend::texture_set_min_filter(TextureId texture, FilterMode filter, MipmapFilter) {
  calls_.push_back("texture_set_min_filter(" + texture_text(texture) + ", " +
                   (filter == FilterMode::Linear ? "linear" : "nearest") + ")");
}

void RecordingBackend::texture_set_mag_filter(TextureId texture, FilterMode filter) {
  calls_.push_back("texture_set_mag_filter(" + texture_text(texture) + ", " +
                   (filter == FilterMode::Linear ? "linear" : "nearest") + ")");
}

void RecordingBackend::texture_set_wrap(TextureId texture, TextureWrap, TextureWrap) {
  calls_.push_back("texture_set_wrap(" + texture_text(texture) + ")");
}

void RecordingBackend::texture_generate_mipmaps(TextureId texture) {
  calls_.push_back("texture_generate_mipmaps(" + texture_text(texture) + ")");
}

void RecordingBackend::texture_resize(TextureId texture, std::uint32_t width, std::uint32_t height,
                                      std::optional<Bytes>) {
  calls_.push_back("texture_resize(" + texture_text(texture) + ")");
  // Keeps texture_params in step with the new size. A raw or unknown texture is logged and
  // otherwise skipped, unlike in texture_params, where an unknown one is fatal.
  if (texture.is_managed() && texture.index() < textures_.size()) {
    textures_[texture.index()].width = width;
    textures_[texture.index()].height = height;
  }
}

void RecordingBackend::texture_read_pixels(TextureId texture, std::span<std::uint8_t> destination) {
  calls_.push_back("texture_read_pixels(" + texture_text(texture) + ")");
  // No pixels are kept, so a read gives zeros whatever was uploaded before.
  std::fill(destination.begin(), destination.end(), 0);
}

void RecordingBackend::texture_update_part(TextureId texture, std::int32_t x, std::int32_t y, std::int32_t w,
                                           std::int32_t h, Bytes) {
  calls_.push_back("texture_update_part(" + texture_text(texture) + ", " + std::to_string(x) + " " +
                   std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h) + ")");
}

RenderPassId RecordingBackend::new_render_pass_mrt(std::span<const TextureId> colors,
                                                   std::optional<std::span<const TextureId>>,
                                                   std::optional<TextureId>) {
  const RenderPassId id{next_pass_++};
  // Only the colour attachments are kept, for render_pass_color_attachments; resolve and depth
  // targets leave no record.
  passes_[id.value] = std::vector<TextureId>(colors.begin(), colors.end());
  calls_.push_back("new_render_pass(p" + std::to_string(id.value) + ")");
  return id;
}

std::span<const TextureId> RecordingBackend::render_pass_color_attachments(RenderPassId pass) {
  const auto found = passes_.find(pass.value);
  if (found == passes_.end()) kestrin_common::fatal("recording back end: unknown render pass");
  // The span points into the vector stored in the map. It stays valid as long as the back end,
  // because passes are not erased and adding to a std::map does not move existing entries.
  return found->second;
}

void RecordingBackend::delete_render_pass(RenderPassId pass) {
  calls_.push_back("delete_render_pass(p" + std::to_string(pass.value) + ")");
}

PipelineId RecordingBackend::new_pipeline(std::span<const BufferLayout>, std::span<const VertexAttribute>, ShaderId,
                                          const PipelineParams&) {
  // Written before the increment, so the line shows the same id that is returned.
  calls_.push_back("new_pipeline(" + std::to_string(pipelines_) + ")");
  return PipelineId{pipelines_++};
}

void RecordingBackend::apply_pipeline(PipelineId pipeline) {
  current_pipeline_ = pipeline.value;
  calls_.push_back("apply_pipeline(" + std::to_string(pipeline.value) + ")");
}

void RecordingBackend::delete_pipeline(PipelineId pipeline) {
  calls_.push_back("delete_pipeline(" + std::to_string(pipeline.value) + ")");
}

BufferId RecordingBackend::new_buffer(BufferType type, BufferUsage, const BufferSource& source) {
  const BufferId id{buffers_.size()};
  // Only the size of the source is used: the buffer starts as zeros, and the source's bytes do not
  // reach the data a draw reports.
  buffers_[id.value] = std::vector<std::uint8_t>(source.size(), 0);
  calls_.push_back(std::string("new_buffer(") + (type == BufferType::VertexBuffer ? "vertex" : "index") + ", " +
                   std::to_string(source.size()) + ")");
  return id;
}

// Accepts only a slice that fits the buffer; anything else is fatal, and an unknown id makes at()
// throw. A shorter update overwrites the front and leaves the rest as it was.
void RecordingBackend::buffer_update(BufferId buffer, const BufferSource& source) {
  const auto* slice = std::get_if<BufferSource::Slice>(&source.data);
  if (slice == nullptr) kestrin_common::fatal("buffer_update expects BufferSource::slice");
  std::vector<std::uint8_t>& contents = buffers_.at(buffer.value);
  if (slice->size > contents.size()) kestrin_common::fatal("recording back end: buffer_update larger than the buffer");
  std::memcpy(contents.data(), slice->start, slice->size);
  calls_.push_back("buffer_update(b" + std::to_string(buffer.value) + ", " + std::to_string(slice->size) + ")");
  // The element size alone decides what the data counts as: two bytes means indices, other sizes
  // mean vertices. The size is in bytes, so a 12-byte slice gives 6 indices. The latest upload of
  // either kind replaces the one before, whichever buffer it went to.
  if (slice->element_size == 2) {
    current_indices_.assign(static_cast<const std::uint16_t*>(slice->start),
                            static_cast<const std::uint16_t*>(slice->start) + slice->size / 2);
  } else {
    current_vertices_.assign(static_cast<const std::uint8_t*>(slice->start),
                             static_cast<const std::uint8_t*>(slice->start) + slice->size);
  }
}

std::size_t RecordingBackend::buffer_size(BufferId buffer) { return buffers_.at(buffer.value).size(); }

// The entry must stay in buffers_, because new_buffer takes its id from the map's size: with b0
// and b1 made, erasing b0 would hand out 1 again.
void RecordingBackend::delete_buffer(BufferId buffer) {
  calls_.push_back("delete_buffer(b" + std::to_string(buffer.value) + ")");
}

// The parameters stay in textures_, since removing one would shift the index of the textures after
// it.
void RecordingBackend::delete_texture(TextureId texture) {
  calls_.push_back("delete_texture(" + texture_text(texture) + ")");
}

void RecordingBackend::delete_shader(ShaderId shader) {
  calls_.push_back("delete_shader(" + std::to_string(shader.value) + ")");
}

void RecordingBackend::apply_viewport(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  calls_.push_back("apply_viewport(" + rect_text(Rect{x, y, w, h}) + ")");
}

void RecordingBackend::apply_scissor_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  calls_.push_back("apply_scissor_rect(" + rect_text(Rect{x, y, w, h}) + ")");
}

void RecordingBackend::apply_bindings_from_slice(std::span<const BufferId> vertex_buffers, BufferId index_buffer,
                                                 std::span<const TextureId> textures) {
  current_images_.assign(textures.begin(), textures.end());
  current_vertex_buffer_ = vertex_buffers.empty() ? BufferId{} : vertex_buffers.front();
  current_index_buffer_ = index_buffer;
  std::string line = "apply_bindings(";
  // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
  // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  // Textures are listed in binding order, parted by spaces: "apply_bindings(t0 t1)". The buffers
  // are not part of the line.
  for (std::size_t i = 0; i < textures.size(); ++i) line += (i ? " " : "") + texture_text(textures[i]);
#pragma GCC diagnostic pop
  calls_.push_back(line + ")");
}

void RecordingBackend::apply_uniforms_from_bytes(const void* start, std::size_t size) {
  // Copied, so the caller may reuse its memory after the call. The line shows only the size; the
  // bytes are found in the snapshot of the next draw.
  current_uniforms_.assign(static_cast<const std::uint8_t*>(start), static_cast<const std::uint8_t*>(start) + size);
  calls_.push_back("apply_uniforms(" + std::to_string(size) + ")");
}

void RecordingBackend::clear(std::optional<Color> color, std::optional<float> depth, std::optional<std::int32_t> stencil) {
  // Goes through PassAction so that a clear reads the same here as in a begin_pass line.
  calls_.push_back("clear(" + action_text(PassAction::clear(color, depth, stencil)) + ")");
}

void RecordingBackend::begin_pass(std::optional<RenderPassId> pass, std::optional<Rect> viewport,
                                  std::optional<Rect> scissor, const PassAction& action) {
  // A call without a pass is written as "window"; a first offscreen pass might read
  // "begin_pass(p0, viewport 0 0 64 64, scissor none, keep)".
  calls_.push_back("begin_pass(" + (pass ? "p" + std::to_string(pass->value) : std::string("window")) + ", viewport " +
                   rect_text(viewport) + ", scissor " + rect_text(scissor) + ", " + action_text(action) + ")");
}

void RecordingBackend::end_render_pass() { calls_.push_back("end_render_pass()"); }

void RecordingBackend::commit_frame() { calls_.push_back("commit_frame()"); }

void RecordingBackend::draw(std::int32_t base_element, std::int32_t num_elements, std::int32_t num_instances) {
  calls_.push_back("draw(" + std::to_string(base_element) + ", " + std::to_string(num_elements) + ", " +
                   std::to_string(num_instances) + ")");
  // Copies the current state, so later uploads or bindings do not change this entry. The values
  // must follow the field order of Draw. The base element is only in the log line: after draw(6,
  // 6, 1) the indices used begin at indices[6].
  draws_.push_back(Draw{current_pipeline_, current_uniforms_, current_images_, current_vertices_, current_indices_,
                        num_elements});
}

}  // namespace orvale_test
