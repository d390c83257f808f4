/*
 * Takes a guest from a file to a picture in the window. A detached thread reads and compiles the
 * file and sends the result through a channel, which prepare_frame polls without blocking before
 * it instantiates the module and follows the window size. run_frame then calls the guest once and
 * records in picture_ what to show, and draw_picture works from that record, so a frame needs
 * these three in that order. Guest and drawing framework use the same GL state, so batched drawing
 * is flushed before the guest's frame and the back end's cache is reset after it.
 */
#include "quarvell/app_runtime.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "kestrin_common/fatal.h"
#include "kestrin_common/read_file.h"
#include "kestrin_common/utf8.h"
#include "orvale/error.h"
#include "orvale/input.h"
#include "orvale/plovek_gl.h"
#include "orvale/shapes.h"
#include "orvale/text.h"
#include "orvale/window.h"
#include "quarvell/printf_text.h"
#include "quarvell/process_metrics.h"
#include "tarnel/native/gl.h"
#include "tarnel/window.h"

namespace quarvell {
namespace {

using Clock = std::chrono::steady_clock;

// Text and newline go out in one fwrite, which locks the stream for the call, so lines from the
// compile thread and the main thread do not mix.
void log_line(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

double milliseconds(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Reads and compiles the guest file; the thread's only link to the shell is the channel and the
// wake-up after it.
void compile_body(brastel_dom::util::Sender<CompileResult> sender, std::filesystem::path path, WakeFunction wake) {
  pthread_setname_np(pthread_self(), "kestrin-wasm-compile");
  // The lambda lets each failure return early while the send and the wake-up below still happen
  // for every outcome.
  CompileResult result = [&]() -> CompileResult {
    auto bytes = kestrin_common::read_file(path);
    if (!bytes) {
      return std::unexpected("could not read cached artifact " + path.string() + ": " + bytes.error().message());
    }
    log_line(printf_text("read %zu wasm bytes", bytes->size()));
    // Started after the read, so the reported compile time leaves out the disk.
    const auto started = Clock::now();
    // The bytes are of no use after the compilation, which may rearrange them.
    auto prepared =
        pontrel::PreparedGame::compile_in_place(std::span(reinterpret_cast<std::uint8_t*>(bytes->data()), bytes->size()));
    const auto compile_time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    return PreparedLoad{std::move(*prepared), compile_time};
  }();
  // A receiver that is gone (a newer load or a stop) discards the result.
  (void)sender.send(std::move(result));
  // Called after the send, so that the frame it triggers finds the result in the channel. The
  // other way round, that frame could poll too early and nothing would ask for another.
  if (wake) wake();
}

orvale::color::Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return orvale::color::from_rgba(r, g, b, 255); }

}  // namespace

// Binds the name and reads the binding back: GL refuses to bind a name that belongs to another
// texture target and keeps the old binding. A mismatch, or name 0, skips the queries and leaves
// width at 0, which gives false.
bool texture_reads_opaque(std::uint32_t name) {
  namespace gl = tarnel::native::gl;
  gl::glBindTexture(GL_TEXTURE_2D, name);
  GLint bound = 0;
  gl::glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  GLint width = 0, alpha_bits = -1, alpha_source = 0;
  if (bound == static_cast<GLint>(name) && name != 0) {
    gl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alpha_bits);
    gl::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, &alpha_source);
  }
  gl::glBindTexture(GL_TEXTURE_2D, 0);
  if (width <= 0) return false;
  // An RGB8 texture with the default swizzle has 0 alpha bits and counts as opaque. An RGBA8 one
  // has 8 and does not, even if all its texels happen to hold full alpha, unless its alpha swizzle
  // is GL_ONE.
  return alpha_source == GL_ONE || (alpha_source == GL_ALPHA && alpha_bits == 0);
}

// A guest texture shown pixel for pixel (its size the area's in window pixels, the area's edges on
// pixel boundaries) is sampled unfiltered while the host draws it: the same pixels, for about 70 %
// of the rasteriser's work (a software rasteriser filters every fetch, and a window-sized texture
// cost more than the guest's whole frame). The guest's filters come back afterwards: the
// texture is the guest's, which may sample it itself. The texture binding of the active unit is
// left as found, so that the rendering back end's record of it holds.
class UnfilteredPixelForPixel {
 public:
  UnfilteredPixelForPixel(std::uint32_t name, const GuestArea& area, float dpi_scale) : name_(name) {
    namespace gl = tarnel::native::gl;
    const double scale = std::max(dpi_scale, minimum_dpi_scale);
    // The tolerance absorbs float rounding. At scale 1.5 an edge at 10 lands on pixel 15 and
    // passes, while one at 11 lands on 16.5 and the guest's filters stay in use.
    const auto whole = [](double e) { return std::abs(e - std::round(e)) < 1e-3; };
    if (!whole(area.x * scale) || !whole(area.y * scale)) return;
    const BoundTexture bound(name);
    GLint width = 0, height = 0;
    gl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // At scale 1.5 an area 400 wide needs a texture 600 wide. Any other size means real scaling,
    // where nearest sampling would look different.
    if (width <= 0 || std::abs(area.width * scale - width) >= 1e-3 || std::abs(area.height * scale - height) >= 1e-3) return;
    gl::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter_);
    gl::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter_);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Set only once both filters are saved and replaced; after each earlier return the destructor
    // has nothing to undo.
    active_ = true;
  }
  UnfilteredPixelForPixel(const UnfilteredPixelForPixel&) = delete;
  UnfilteredPixelForPixel& operator=(const UnfilteredPixelForPixel&) = delete;
  // Draws what was batched with the texture unfiltered, then gives the guest its filters back.
  ~UnfilteredPixelForPixel() {
    if (!active_) return;
    namespace gl = tarnel::native::gl;
    // Filters belong to the texture and apply when GL draws, not when the quad is batched. Without
    // this flush the batch would be drawn later with the guest's filters.
    orvale::window::get_internal_gl().flush();
    const BoundTexture bound(name_);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter_);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter_);
  }

 private:
  // The texture bound to the active unit for the object's life; then the one bound before.
  class BoundTexture {
   public:
    explicit BoundTexture(std::uint32_t name) {
      tarnel::native::gl::glGetIntegerv(GL_TEXTURE_BINDING_2D, &before_);
      tarnel::native::gl::glBindTexture(GL_TEXTURE_2D, name);
    }
    BoundTexture(const BoundTexture&) = delete;
    BoundTexture& operator=(const BoundTexture&) = delete;
    ~BoundTexture() { tarnel::native::gl::glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(before_)); }

   private:
    GLint before_ = 0;
  };

  std::uint32_t name_;
  bool active_ = false;
  GLint min_filter_ = GL_LINEAR;
  GLint mag_filter_ = GL_LINEAR;
};

std::string display_file_name(const std::filesystem::path& path) {
  return kestrin_common::utf8_lossy(path.filename().string());
}

AppRuntime AppRuntime::new_with_content_top(devtools::DeveloperHub hub, float content_top) {
  const auto kind = pontrel::configured_runtime_kind();
  if (!kind) kestrin_common::fatal(kind.error());
  return with_runtime_and_content_top(*kind, std::move(hub), content_top);
}

AppRuntime AppRuntime::with_runtime_and_content_top(pontrel::RuntimeKind kind, devtools::DeveloperHub hub,
                                                    float content_top) {
  return AppRuntime(kind, std::move(hub), content_top);
}

AppRuntime::AppRuntime(pontrel::RuntimeKind kind, devtools::DeveloperHub hub, float content_top)
    : engine_kind_(kind),
      hub_(std::move(hub)),
      content_top_(content_top),
      wake_([] { tarnel::window::schedule_update(); }) {}

// A compile thread still running is not waited for. It owns copies of all it uses, and its result
// finds no receiver.
AppRuntime::~AppRuntime() { unload_game(); }

// Runs the callback synchronously; an absent callback and an empty one are both skipped.
void AppRuntime::notify(const GuestLoadState& state) const {
  if (on_state_ && *on_state_) (*on_state_)(state);
}

// The callback of the previous load hears "cancelled", even if its guest is already running,
// because it stays installed to hear of later failures. The running guest itself goes on until the
// new one is instantiated in install_prepared.
void AppRuntime::load_path(const std::filesystem::path& path, LoadStateCallback on_state) {
  if (on_state_) {
    notify(GuestLoadState::cancelled());
    on_state_.reset();
  }
  on_state_ = std::move(on_state);
  notify(GuestLoadState::preparing());
  log_line("loading embedded application from " + path.string());
  // Dropping the old receiver abandons an older compilation, so only the newest load can be
  // installed.
  pending_load_.reset();

  auto [sender, receiver] = brastel_dom::util::unbounded_channel<CompileResult>();
  try {
    // The thread gets its own copies of the path and the wake-up, so it may outlive this object,
    // and a later set_wake affects only later loads.
    std::thread(compile_body, std::move(sender), path, wake_).detach();
  } catch (const std::system_error& error) {
    const std::string text = error.code().message();
    log_line("could not start wasm compilation worker: " + text);
    // pending_load_ is still empty here, so later frames do not poll for a result that cannot
    // come.
    status_text_ = "Could not start application: " + text;
    notify(GuestLoadState::failed(text));
    return;
  }
  log_line("reading and compiling " + path.string() + " on the background wasm worker");
  status_text_ = "Preparing " + display_file_name(path);
  // Set only once the thread has started. A result sent before this line waits in the channel.
  pending_load_.emplace(PendingLoad{std::move(receiver), path});
}

void AppRuntime::prepare_frame() {
  metrics_.follow_hub(hub_);
  // Cleared each frame, so that a frame without a guest call reports zeros and not the last
  // guest's times.
  guest_frame_time_ = {};
  if (pending_load_) take_compile_result();
  follow_window_size();
}

void AppRuntime::take_compile_result() {
  auto received = pending_load_->result.try_recv();
  // No result while the sender is still connected means that the compilation goes on; the next
  // frame looks again.
  if (!received && !pending_load_->result.is_disconnected()) return;
  PendingLoad load = std::move(*pending_load_);
  // Cleared before the callback runs, so has_pending_load() is already false when it hears
  // "instantiating".
  pending_load_.reset();
  notify(GuestLoadState::instantiating());
  if (!received) {
    fail_start("wasm compilation worker stopped unexpectedly");
    return;
  }
  if (!*received) {
    fail_start(received->error());
    return;
  }
  // The outer dereference opens what the channel delivered, the inner one the compilation's own
  // success value.
  install_prepared(std::move(load), std::move(**received));
}

// Leaves a guest that is already running alone: a failed load does not end it.
void AppRuntime::fail_start(const std::string& text) {
  log_line("failed to start embedded application: " + text);
  status_text_ = "Failed to start application: " + text;
  notify(GuestLoadState::failed(text));
}

// The new guest is instantiated before the old one is unloaded, so a failure leaves the old one
// running. For a short time both exist.
void AppRuntime::install_prepared(PendingLoad load, PreparedLoad prepared) {
  const auto started = Clock::now();
  const auto [width, height] = tarnel::window::screen_size();
  const pontrel::Viewport viewport = guest_viewport(width, height, tarnel::window::dpi_scale(), content_top_);
  auto game = pontrel::PreparedGame::instantiate_with_viewport(std::move(prepared.prepared), viewport, guest_call_limit_);
  if (!game) {
    fail_start(game.error());
    return;
  }
  const auto instantiate_time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started);
  unload_game();
  const pontrel::Viewport& actual = game->viewport();
  log_line(printf_text("loaded embedded application from %s at %ux%u @ %.2fx", load.path.string().c_str(), actual.width,
                       actual.height, static_cast<double>(actual.dpi_scale)));
  game_.emplace(std::move(*game));
  hub_.set_app_running(true);
  guest_texture_.reset();
  // GL may give the new guest the same texture number the old one had; -1 makes the first frame
  // wrap it afresh all the same.
  last_texture_id_ = -1;
  guest_surface_size_ = {game_->viewport().width, game_->viewport().height};
  guest_name_ = display_file_name(load.path);
  if (guest_name_.empty()) guest_name_ = "application.wasm";
  status_text_ = "Running " + guest_name_;
  // Presses held in the old guest mean nothing to the new one, which would otherwise get releases
  // for presses it never saw.
  held_guest_buttons_ = {};
  held_guest_keys_.clear();
  resize_support_ = ResizeSupport::Untried;
  metrics_.activate_game(guest_name_, engine_kind_, milliseconds(prepared.compile_time), milliseconds(instantiate_time));
  notify(GuestLoadState::running());
}

// The guest's answer has three forms: true when it resized, false when it has no resize function,
// or an error, which ends it. False is remembered as No, so the guest is not asked again and the
// log line appears once; its old surface is then fitted into the new area.
void AppRuntime::follow_window_size() {
  if (!game_ || resize_support_ == ResizeSupport::No) return;
  const auto [width, height] = tarnel::window::screen_size();
  const pontrel::Viewport viewport = guest_viewport(width, height, tarnel::window::dpi_scale(), content_top_);
  if (viewport == game_->viewport()) return;
  const auto resized = game_->resize(viewport);
  if (resized && *resized) {
    resize_support_ = ResizeSupport::Yes;
    guest_surface_size_ = {viewport.width, viewport.height};
    // The guest may draw to a new texture after a resize, perhaps under the same id, so the next
    // frame must wrap it again.
    guest_texture_.reset();
    last_texture_id_ = -1;
  } else if (resized) {
    resize_support_ = ResizeSupport::No;
    log_line("embedded application does not expose mavik_resize; retaining its initial surface");
  } else if (game_->stopped_responding()) {
    end_failed_game(resized.error());
  } else {
    log_line("could not resize embedded application: " + resized.error());
    status_text_ = "Could not resize application: " + resized.error();
    unload_game();
    hub_.set_app_running(false);
    metrics_.clear_game();
    last_texture_id_ = -1;
    resize_support_ = ResizeSupport::No;
  }
}

GuestArea AppRuntime::current_area() const {
  std::optional<SurfaceSize> guest;
  // Without a guest the size stays empty, so that a surface size left from an ended guest does not
  // shape the placeholder's area.
  if (game_) guest = guest_surface_size_;
  return guest_area(orvale::window::screen_width(), orvale::window::screen_height(), content_top_, guest);
}

GuestPoint AppRuntime::map_logical_to_guest(float x, float y) const {
  return map_to_guest(current_area(), guest_surface_size_, x, y);
}

void AppRuntime::forget_game_metrics() {
  hub_.set_app_running(false);
  metrics_.clear_game();
}

// A running guest whose frame failed, or that a call stopped for running too long ended: the
// status says why, the product hears of the failure, and the guest is unloaded.
void AppRuntime::end_failed_game(const std::string& text) {
  status_text_ = "Embedded application stopped: " + text;
  // The callback runs before the unload, so game() is still non-null while it does.
  notify(GuestLoadState::failed(text));
  unload_game();
  forget_game_metrics();
  last_texture_id_ = -1;
}

void AppRuntime::draw() {
  run_frame();
  draw_picture();
}

void AppRuntime::run_frame() {
  // A frame that returns early thus shows the placeholder, never the previous frame's texture.
  picture_ = {};
  // An input callback of this frame may have run too long and ended the guest.
  if (game_ && game_->stopped_responding()) {
    const std::string text = *game_->stopped_responding();
    end_failed_game(text);
  }
  if (!game_) {
    picture_.area = current_area();
    return;
  }
  const GuestArea area = current_area();
  // Host drawing batched so far must reach GL before the guest changes bindings and state under
  // it.
  orvale::window::get_internal_gl().flush();
  const auto started = Clock::now();
  const auto cpu_started = process_metrics::thread_cpu_time();
  auto frame = game_->frame();
  // Wall and CPU time cover the guest call alone. A wall time of 12 ms with 4 ms of CPU means that
  // the thread was off the processor for 8 ms.
  guest_frame_time_ = {std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started),
                       process_metrics::thread_cpu_time() - cpu_started};
  metrics_.record_guest_frame(milliseconds(guest_frame_time_.wall));
  // Asked every frame, since the guest can change the format or swizzle under the same id. It must
  // come before the cache reset, because it changes the texture binding behind the back end's
  // record.
  if (frame && frame->value >= 0) picture_.opaque = texture_reads_opaque(static_cast<std::uint32_t>(frame->value));
  orvale::window::get_internal_gl().backend.reset_cache();

  if (!frame) {
    end_failed_game(frame.error());
    // Computed again because the guest is gone: the area taken before its frame was fitted to its
    // surface.
    picture_.area = current_area();
    return;
  }
  picture_.area = area;
  if (frame->value < 0) {
    status_text_ = std::string(waiting_status_text);
    return;
  }
  // The wrapper is made, and the line logged, only when the id changes, not on every frame.
  if (frame->value != last_texture_id_) {
    log_line(printf_text("embedded application produced GL texture id %d", frame->value));
    guest_texture_ = orvale::texture::Texture2D::from_raw_gl(static_cast<std::uint32_t>(frame->value));
    last_texture_id_ = frame->value;
  }
  // The only place that sets this, with guest_texture_ holding the wrapper of last_texture_id_.
  // draw_picture dereferences the wrapper on this flag alone, so the guest must not be unloaded
  // between the two calls.
  picture_.texture = true;
}

void AppRuntime::draw_picture(std::optional<std::span<const PixelRect>> clip) {
  if (!picture_.texture) {
    if (!clip) {
      draw_placeholder(picture_.area);
      return;
    }
    orvale::window::InternalGlContext gl = orvale::window::get_internal_gl();
    // The whole placeholder is drawn once for each rectangle and cut by the scissor: x0 = 10 and
    // x1 = 50 give a width of 40. An empty clip draws nothing, whereas an absent one draws it
    // whole.
    for (const PixelRect& r : *clip) {
      gl.batcher.scissor(orvale::math::IRect{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
      draw_placeholder(picture_.area);
    }
    // Otherwise later drawing would stay cut to the last rectangle.
    gl.batcher.scissor(std::nullopt);
    return;
  }
  orvale::texture::DrawTextureParams params;
  params.dest_size = orvale::math::Vec2{picture_.area.width, picture_.area.height};
  // GL keeps a rendered image with its bottom row first.
  params.flip_y = true;
  // An opaque texture covers what lies below it whatever the blending: drawn without, so that the
  // window need not hold anything there first.
  if (picture_.opaque) {
    // Built for the first opaque picture and then kept, also across guests.
    if (!opaque_material_) {
      orvale::window::InternalGlContext gl = orvale::window::get_internal_gl();
      tarnel::graphics::PipelineParams unblended;
      auto material = orvale::material::load_material(orvale::plovek_gl::main_shader_source(gl.backend),
                                                       orvale::material::MaterialParams{unblended, {}, {}});
      if (!material) kestrin_common::fatal("guest picture material: " + orvale::error::to_string(material.error()));
      opaque_material_ = std::move(*material);
    }
    orvale::material::gl_use_material(*opaque_material_);
  }
  {
    // The inner scope matters: its end flushes the quad and restores the filters while the
    // unblended material is still in use and before the guest runs again.
    const UnfilteredPixelForPixel unfiltered(static_cast<std::uint32_t>(last_texture_id_), picture_.area,
                                             tarnel::window::dpi_scale());
    orvale::texture::draw_texture_ex(*guest_texture_, picture_.area.x, picture_.area.y, orvale::color::WHITE, params);
  }
  // Without this, later host drawing would also go unblended.
  if (picture_.opaque) orvale::material::gl_use_default_material();
}

void AppRuntime::draw_placeholder(const GuestArea& a) const {
  orvale::shapes::draw_rectangle(a.x, a.y, a.width, a.height, rgb(12, 13, 16));
  // Both outlines grow evenly around the area: with x = 100 and a width of 200, this one runs from
  // 86 to 314.
  orvale::shapes::draw_rectangle_lines(a.x - 14, a.y - 14, a.width + 28, a.height + 28, 6, rgb(33, 27, 47));
  orvale::shapes::draw_rectangle_lines(a.x - 4, a.y - 4, a.width + 8, a.height + 8, 3, rgb(90, 76, 120));
  // One line that stays inside the area, clear of its frame; the whole text stays in
  // status_text() and in what the product was told.
  constexpr std::uint16_t size = 22;
  constexpr float margin = 16;
  const auto measure = [](std::string_view text) { return orvale::text::measure_text(text, nullptr, size, 1.0f).width; };
  // The same measuring function fits and centres the line. An area 400 wide leaves 368 for the
  // text, and a line measuring 100 starts 150 from the left edge.
  const std::string line = status_line(status_text_, a.width - 2 * margin, measure);
  (void)orvale::text::draw_text(line, a.x + (a.width - measure(line)) / 2, a.y + a.height / 2, size, rgb(150, 140, 165));
}

void AppRuntime::finish_host_frame(Clock::duration frame) {
  if (!metrics_.active) return;
  metrics_.finish_frame(frame, game_ ? game_->memory_size_bytes() : 0, hub_);
}

// Does nothing beyond dropping the texture wrapper when no guest is loaded, so it may be called
// repeatedly. Status text, metrics and last_texture_id_ are left to the callers.
void AppRuntime::unload_game() {
  guest_texture_.reset();
  if (!game_) return;
  pontrel::Game game = std::move(*game_);
  // Emptied before the shutdown, so game() already returns null while the guest shuts down.
  game_.reset();
  game.shutdown();
  orvale::window::get_internal_gl().backend.reset_cache();
}

// Acts only on changes from the stored flags, so repeating a call has no effect. When the product
// takes over, the guest is sent releases for what it still holds; it would otherwise see those
// buttons and keys as stuck down.
void AppRuntime::set_input_capture(bool pointer_to_product, bool keyboard_to_product) {
  if (pointer_to_product && !pointer_to_product_) {
    tarnel::window::show_mouse(true);
    if (game_) {
      const auto mouse = orvale::input::mouse_position();
      // The releases carry the present mouse position in guest pixels, not the place where the
      // button went down.
      const GuestPoint at = map_logical_to_guest(mouse.x, mouse.y);
      for (std::int32_t button = 0; button < 3; ++button) {
        if (!held_guest_buttons_[static_cast<std::size_t>(button)]) continue;
        game_->mouse_up(button, at.x, at.y);
        held_guest_buttons_[static_cast<std::size_t>(button)] = false;
      }
    }
  }
  if (keyboard_to_product && !keyboard_to_product_) {
    if (game_) {
      for (const std::int32_t key : held_guest_keys_) game_->key_up(key, 0);
      held_guest_keys_.clear();
      // The guest is told to end its composition before the window's IME is switched off below.
      if (const auto sent = game_->ime_event({tarnel::event::ImeEvent::Disabled{}}); !sent) {
        log_line("could not cancel guest IME composition: " + sent.error());
      }
    }
    tarnel::window::set_ime_enabled(false);
  } else if (!keyboard_to_product && keyboard_to_product_) {
    // Keys released on capture are not pressed again when the guest gets the keyboard back; only
    // the IME is restored.
    tarnel::window::set_ime_enabled(true);
    if (game_) {
      if (const auto sent = game_->ime_event({tarnel::event::ImeEvent::Enabled{}}); !sent) {
        log_line("could not restore guest IME state: " + sent.error());
      }
    }
  }
  // Stored last, since the branches above compare against the old values.
  pointer_to_product_ = pointer_to_product;
  keyboard_to_product_ = keyboard_to_product;
}

void AppRuntime::stop() {
  pending_load_.reset();
  // Must come before the unload: it sends the guest its outstanding releases while it still
  // exists. The matching call below finds no guest and leaves both flags false, whatever they were
  // before.
  set_input_capture(true, true);
  unload_game();
  last_texture_id_ = -1;
  guest_name_.clear();
  status_text_ = std::string(stopped_status_text);
  guest_surface_size_ = {1, 1};
  held_guest_buttons_ = {};
  held_guest_keys_.clear();
  resize_support_ = ResizeSupport::Untried;
  forget_game_metrics();
  set_input_capture(false, false);
  // Told last, when the state already reads as stopped, and then dropped, so nobody is notified
  // until the next load_path.
  if (on_state_) {
    notify(GuestLoadState::cancelled());
    on_state_.reset();
  }
}

}  // namespace quarvell
