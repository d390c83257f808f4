// The window layer's demo: a 1280 x 800 window cleared to rgb(54, 43, 85) with a textured square
// drawn through the rendering interface. The square follows the pointer, a left click swaps the
// colours of its checker texture, the wheel resizes it and the arrow keys nudge it. Closing the
// window ends the program through the close protocol.
//
// Prints "ready <window id> <width>x<height>" once its first frame is drawn, for the tests.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tarnel/conf.h"
#include "tarnel/event.h"
#include "tarnel/graphics/rendering_backend.h"
#include "tarnel/native/macos.h"
#include "tarnel/window.h"

namespace {

using namespace tarnel;
using namespace tarnel::graphics;

constexpr const char* vertex_shader = R"(#version 330 core
in vec2 in_pos;
uniform vec4 rect;
uniform vec2 screen;
out vec2 uv;
void main() {
  vec2 p = rect.xy + in_pos * rect.zw;
  gl_Position = vec4(p.x / screen.x * 2.0 - 1.0, 1.0 - p.y / screen.y * 2.0, 0.0, 1.0);
  uv = in_pos;
}
)";

constexpr const char* fragment_shader = R"(#version 330 core
in vec2 uv;
uniform sampler2D tex;
out vec4 colour;
void main() { colour = texture(tex, uv); }
)";

// The uniform block in the order of the shader's uniforms: a rectangle in pixels from the top
// left, then the drawable size.
struct Uniforms {
  std::array<float, 4> rect;
  std::array<float, 2> screen;
};

constexpr std::array<std::uint8_t, 4> orange{255, 160, 40, 255};
constexpr std::array<std::uint8_t, 4> blue{40, 160, 255, 255};

class Demo final : public event::EventHandler {
 public:
  Demo() : backend_(window::new_rendering_backend()) {
    ShaderMeta meta;
    meta.images = {"tex"};
    meta.uniforms.uniforms = {UniformDesc::new_("rect", UniformType::Float4),
                              UniformDesc::new_("screen", UniformType::Float2)};
    const auto shader = backend_->new_shader(GlslSource{vertex_shader, fragment_shader}, meta);
    if (!shader) {
      std::fprintf(stderr, "demo shader: %s\n", to_string(shader.error()).c_str());
      std::exit(1);
    }
    const std::array<BufferLayout, 1> layouts{BufferLayout{}};
    const std::array<VertexAttribute, 1> attributes{VertexAttribute::new_("in_pos", VertexFormat::Float2)};
    pipeline_ = backend_->new_pipeline(layouts, attributes, *shader, PipelineParams{});
    constexpr std::array<float, 8> corners{0, 0, 1, 0, 1, 1, 0, 1};
    constexpr std::array<std::uint16_t, 6> indices{0, 1, 2, 0, 2, 3};
    vertices_ = backend_->new_buffer(BufferType::VertexBuffer, BufferUsage::Immutable,
                                     BufferSource::slice(std::span<const float>(corners)));
    indices_ = backend_->new_buffer(BufferType::IndexBuffer, BufferUsage::Immutable,
                                    BufferSource::slice(std::span<const std::uint16_t>(indices)));
    texture_ = backend_->new_texture_from_rgba8(2, 2, checker());
    backend_->texture_set_filter(texture_, FilterMode::Nearest, MipmapFilter::None);
    const auto [width, height] = window::screen_size();
    centre_ = {width / 2, height / 2};
  }

  void update() override {}

  void draw() override {
    const auto [width, height] = window::screen_size();
    backend_->begin_default_pass(PassAction::clear_color(54 / 255.0f, 43 / 255.0f, 85 / 255.0f, 1.0f));
    backend_->apply_pipeline(pipeline_);
    backend_->apply_bindings(Bindings{{vertices_}, indices_, {texture_}});
    const Uniforms uniforms{{centre_[0] - size_ / 2, centre_[1] - size_ / 2, size_, size_}, {width, height}};
    backend_->apply_uniforms(UniformsSource::table(uniforms));
    backend_->draw(0, 6, 1);
    backend_->end_render_pass();
    backend_->commit_frame();
    if (!announced_) {
      announced_ = true;
      const auto view = window::apple_view();
      std::printf("ready %lu %.0fx%.0f\n", static_cast<unsigned long>(view ? view->id : 0), width, height);
      std::fflush(stdout);
    }
  }

  void mouse_motion_event(float x, float y) override {
    centre_ = {x, y};
    window::schedule_update();
  }

  void mouse_wheel_event(float, float dy) override {
    size_ = std::clamp(size_ + (dy > 0 ? 8.0f : -8.0f), 16.0f, 512.0f);
    window::schedule_update();
  }

  void mouse_button_down_event(event::MouseButton button, float, float) override {
    if (button != event::MouseButton::Left) return;
    swapped_ = !swapped_;
    backend_->texture_update(texture_, checker());
    window::schedule_update();
  }

  void key_down_event(event::KeyCode key, event::KeyMods, bool) override {
    switch (key) {
      case event::KeyCode::Left: centre_[0] -= 10; break;
      case event::KeyCode::Right: centre_[0] += 10; break;
      case event::KeyCode::Up: centre_[1] -= 10; break;
      case event::KeyCode::Down: centre_[1] += 10; break;
      default: return;
    }
    window::schedule_update();
  }

  void resize_event(float, float) override { window::schedule_update(); }

  void quit_requested_event() override {
    // Not cancelled: the window closes and `run` returns.
    std::printf("quit requested\n");
    std::fflush(stdout);
  }

 private:
  // A 2 x 2 checker, orange at the top left (blue there once swapped).
  [[nodiscard]] std::array<std::uint8_t, 16> checker() const {
    const auto& first = swapped_ ? blue : orange;
    const auto& second = swapped_ ? orange : blue;
    std::array<std::uint8_t, 16> pixels{};
    for (int i = 0; i < 4; ++i) {
      const auto& colour = (i == 0 || i == 3) ? first : second;
      std::copy(colour.begin(), colour.end(), pixels.begin() + i * 4);
    }
    return pixels;
  }

  std::unique_ptr<RenderingBackend> backend_;
  PipelineId pipeline_;
  BufferId vertices_;
  BufferId indices_;
  TextureId texture_;
  std::array<float, 2> centre_{};
  float size_ = 128.0f;
  bool swapped_ = false;
  bool announced_ = false;
};

}  // namespace

int main() {
  conf::Conf conf;
  conf.window_title = "Kestrin";
  conf.window_width = 1280;
  conf.window_height = 800;
  conf.blocking_event_loop = true;
  native::macos::run(std::move(conf), [] { return std::make_unique<Demo>(); });
  return 0;
}
