/*
 * Copies the arguments of draw calls into draws, in call order, and does texture work on byte
 * vectors keyed by id. Clears, texture updates, triangle draws and flushes also add a line to log,
 * so a test can check their order among themselves; fills and strokes add none. A texture gets its
 * id and bytes on creation, updates write into those bytes, and deletion drops them. A flush is
 * counted and logged but leaves draws as they are, so draws from several flushes accumulate in one
 * list.
 */
#pragma once

// A renderer that records what the vector context hands it and keeps its textures in memory, for
// tests of the context and the glyph atlas without a GPU.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "quenna/renderer.h"

namespace quenna_test {

using namespace quenna;

// Owns copies of the paths and vertices, so it can be inspected after the spans passed to the draw
// call are gone. A path locates its vertices by offset into the vertex list, so the two must be
// kept together.
struct RecordedDraw {
  enum class Kind { Fill, Stroke, Triangles } kind = Kind::Fill;
  context::Paint paint;
  context::Scissor scissor;
  float fringe = 0;
  float stroke_width = 0;
  std::array<float, 4> bounds{};
  std::vector<cache::Path> paths;
  std::vector<cache::Vertex> vertices;
};

struct TextureRecord {
  renderer::TextureType type = renderer::TextureType::Rgba;
  std::uint32_t width = 0, height = 0;
  renderer::ImageFlags flags = 0;
  std::vector<std::uint8_t> pixels;
};

class RecordingRenderer final : public renderer::Renderer {
 public:
  float ratio = 1.0f;
  std::pair<float, float> size{64, 64};
  std::vector<RecordedDraw> draws;
  std::map<context::ImageId, TextureRecord> textures;
  std::vector<std::string> log;  // "flush", "update 0 (x, y, w, h)", ...
  std::size_t flushes = 0;
  // Gets one entry per fill, so entry n belongs to the nth Fill, not to draws[n]: after a stroke
  // and then a fill, the rule for draws[1] is fill_rules[0].
  std::vector<context::FillRule> fill_rules;

  std::pair<float, float> view_size() override { return size; }
  float device_pixel_ratio() override { return ratio; }
  errors::Result<> clear_screen(const context::Color&) override {
    log.push_back("clear");
    return {};
  }
  errors::Result<context::ImageId> create_texture(renderer::TextureType type, std::uint32_t width,
                                                  std::uint32_t height, renderer::ImageFlags flags,
                                                  std::optional<std::span<const std::uint8_t>> data) override {
    const context::ImageId id = next_id_++;
    TextureRecord record{type, width, height, flags, {}};
    // Widened before multiplying, so that large sizes do not wrap at 32 bits. Without data the
    // texture starts as zeros: 2 × 3 pixels take 24 bytes for Rgba and 6 otherwise.
    const std::size_t bytes = std::size_t{width} * height * (type == renderer::TextureType::Rgba ? 4 : 1);
    record.pixels = data ? std::vector<std::uint8_t>(data->begin(), data->end()) : std::vector<std::uint8_t>(bytes);
    textures[id] = std::move(record);
    return id;
  }
  errors::Result<> update_texture(context::ImageId image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height, std::span<const std::uint8_t> data) override {
    log.push_back("update " + std::to_string(image) + " (" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                  std::to_string(width) + ", " + std::to_string(height) + ")");
    // Throws std::out_of_range for an id without a record, such as a deleted one; the log line is
    // already written by then.
    TextureRecord& t = textures.at(image);
    for (std::uint32_t row = 0; row < height; ++row) {
      // Source rows are packed, while destination rows lie a whole texture width apart. With x = 1
      // and y = 2 in a texture 8 wide, row 0 lands at byte (2 · 8 + 1) · 4 = 68.
      std::copy_n(data.begin() + std::ptrdiff_t(row) * width * 4, width * 4,
                  t.pixels.begin() + (std::ptrdiff_t(y) + row) * t.width * 4 + std::ptrdiff_t(x) * 4);
    }
    return {};
  }
  errors::Result<> delete_texture(context::ImageId image) override {
    textures.erase(image);
    return {};
  }
  errors::Result<context::ImageId> create_texture_from_raw_gl(std::uint32_t, std::uint32_t, std::uint32_t,
                                                              renderer::ImageFlags) override {
    // Uses up an id but adds nothing to textures.
    return next_id_++;
  }
  errors::Result<> fill(const context::Paint& paint, const context::CompositeOperationState&,
                        const context::Scissor& scissor, float fringe, const std::array<float, 4>& bounds,
                        std::span<const cache::Path> paths, std::span<const cache::Vertex> vertices,
                        context::FillRule rule) override {
    fill_rules.push_back(rule);
    draws.push_back({RecordedDraw::Kind::Fill, paint, scissor, fringe, 0, bounds, {paths.begin(), paths.end()},
                     {vertices.begin(), vertices.end()}});
    return {};
  }
  errors::Result<> stroke(const context::Paint& paint, const context::CompositeOperationState&,
                          const context::Scissor& scissor, float fringe, float stroke_width,
                          std::span<const cache::Path> paths, std::span<const cache::Vertex> vertices) override {
    draws.push_back({RecordedDraw::Kind::Stroke, paint, scissor, fringe, stroke_width, {}, {paths.begin(), paths.end()},
                     {vertices.begin(), vertices.end()}});
    return {};
  }
  errors::Result<> triangles(const context::Paint& paint, const context::CompositeOperationState&,
                             const context::Scissor& scissor, std::span<const cache::Vertex> vertices) override {
    draws.push_back({RecordedDraw::Kind::Triangles, paint, scissor, 0, 0, {}, {}, {vertices.begin(), vertices.end()}});
    // Counts groups of six vertices, two triangles each: 12 vertices log "triangles 2", and a
    // remainder is dropped.
    log.push_back("triangles " + std::to_string(vertices.size() / 6));
    return {};
  }
  errors::Result<> flush() override {
    flushes += 1;
    log.push_back("flush");
    return {};
  }

 private:
  // Deletion does not give an id back, so an old id cannot come to name a newer texture.
  context::ImageId next_id_ = 0;
};

}  // namespace quenna_test
