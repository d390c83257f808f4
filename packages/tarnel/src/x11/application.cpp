// The life of the window: start, event loop, redraw, dimension updates and the quit flow.

#include <X11/XKBlib.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "kestrin_common/fatal.h"
#include "tarnel/dimensions.h"
#include "tarnel/gfx_api.h"
#include "tarnel/native_display.h"
#include "tarnel/x11/gl_table.h"
#include "tarnel/x11/text_locale.h"
#include "tarnel/x11/x11_display.h"

namespace tarnel::native::x11 {
namespace {

constexpr long window_event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                   PointerMotionMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask |
                                   ExposureMask | VisibilityChangeMask | PropertyChangeMask;

int to_pixels(std::int32_t points, float scale) {
  return std::max(1, static_cast<int>(std::lround(static_cast<float>(points) * scale)));
}

// Waits (at most two seconds) until the server has mapped the window, so that focus and drawing
// reach it. Other events stay queued.
void wait_until_mapped(Display* display, Window window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  XEvent event{};
  const auto is_map_notify = [](Display*, XEvent* candidate, XPointer argument) -> Bool {
    return candidate->type == MapNotify && candidate->xmap.window == *reinterpret_cast<Window*>(argument);
  };
  while (!XCheckIfEvent(display, &event, is_map_notify, reinterpret_cast<XPointer>(&window))) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()));
  }
}

// Makes the window the one that receives the keyboard.
void activate(const Connection& connection, Window window) {
  Display* const display = connection.display();
  if (!connection.has_window_manager()) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    return;
  }
  // Source 1: a normal application asks.
  connection.send_to_window_manager(window, connection.atoms().net_active_window, {1, CurrentTime, 0, 0, 0});
}

void create_window(X11Display& display, const conf::Conf& conf) {
  const Connection& connection = display.connection;
  const int width = to_pixels(conf.window_width, display.backing_scale);
  const int height = to_pixels(conf.window_height, display.backing_scale);
  std::optional<conf::Rgb8> background;
  if (conf.transparent_titlebar) background = conf.background_color;
  display.surface = std::make_unique<GlxSurface>(
      connection, SurfaceOptions{width, height, conf.sample_count, background, window_event_mask});
  display.window = display.surface->window();
  display.pixel_width = width;
  display.pixel_height = height;
  if (conf.icon) set_icon(connection, display.window, *conf.icon);
  set_window_properties(connection, display.window, conf, width, height);

  auto clipboard = std::make_unique<X11Clipboard>(connection, display.window);
  display.clipboard = clipboard.get();
  {
    const auto state = native_display().lock();
    state->view = ViewHandle{display.window};
    state->clipboard = std::move(clipboard);
  }

  display.input_method = std::make_unique<InputMethod>(
      display.display, display.window, [&display](std::string text, std::uint64_t location, std::uint64_t length) {
        set_marked_text(display, std::move(text), location, length);
      });
  XSelectInput(display.display, display.window, window_event_mask | display.input_method->filter_event_mask());
  // Held keys repeat as presses without releases in between.
  XkbSetDetectableAutoRepeat(display.display, True, nullptr);
  read_modifier_masks(display);
}

void show_window(X11Display& display, const conf::Conf& conf) {
  Display* const x = display.display;
  const int screen = display.connection.screen();
  XMoveWindow(x, display.window, (DisplayWidth(x, screen) - display.pixel_width) / 2,
              (DisplayHeight(x, screen) - display.pixel_height) / 2);
  XMapRaised(x, display.window);
  wait_until_mapped(x, display.window);
  if (conf.fullscreen) toggle_fullscreen(display);
  apply_cursor(display);
  activate(display.connection, display.window);
  XFlush(x);
}

// Answers whether the window may close (the close protocol): a close the program ordered is
// accepted at once; otherwise the handler is asked and may cancel.
bool window_should_close(X11Display& display) {
  bool ask_handler = false;
  {
    const auto state = native_display().lock();
    if (!state->quit_ordered) {
      state->quit_requested = true;
      ask_handler = true;
    }
  }
  if (ask_handler) {
    with_handler(display, [](event::EventHandler& handler) { handler.quit_requested_event(); });
    const auto state = native_display().lock();
    if (state->quit_requested) state->quit_ordered = true;
  }
  return native_display().lock()->quit_ordered;
}

void drain_events(X11Display& display) {
  while (XPending(display.display) > 0) {
    XEvent event;
    XNextEvent(display.display, &event);
    dispatch_event(display, event);
  }
}

// The wait of a swap with an interval of 1. Events are handed on as they arrive meanwhile: tools
// that remap key codes for one key press (xdotool) undo the mapping right after it, so a key must
// be looked up before the next mapping change.
void wait_for_frame_tick(X11Display& display) {
  for (;;) {
    drain_events(display);
    std::array<pollfd, 2> sources{pollfd{display.pacer->fd(), POLLIN, 0},
                                  pollfd{display.connection.fd(), POLLIN, 0}};
    poll(sources.data(), sources.size(), -1);
    if ((sources[0].revents & POLLIN) != 0) {
      display.pacer->acknowledge();
      return;
    }
  }
}

// Hands the frame just drawn to the display: the part its drawing named, when the back buffer held
// the last frame's picture and the window's contents were not lost meanwhile, else all of it.
void present(X11Display& display) {
  std::optional<std::vector<PixelRect>> region;
  bool kept = false;
  {
    const auto state = native_display().lock();
    region = std::exchange(state->present_only, std::nullopt);
    kept = state->frame_kept;
  }
  const bool in_part = region && kept && !display.present_whole;
  display.surface->present(in_part ? std::optional<std::span<const PixelRect>>(*region) : std::nullopt);
  display.present_whole = false;
  const auto state = native_display().lock();
  state->frame_kept = display.surface->keeps_back_buffer();
  state->presented.count += 1;
  state->presented.last = std::chrono::steady_clock::now();
}

void perform_redraw(X11Display& display) {
  if (display.minimized || display.occluded) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return;
  }
  if (!display.event_handler) {
    if (!display.event_handler_factory) kestrin_common::fatal("the event handler factory was already used");
    auto factory = std::move(display.event_handler_factory);
    display.event_handler_factory = nullptr;
    display.event_handler = factory();
  }
  // The frame is laid out for the window's size: its back buffer must have that size first.
  display.surface->fit(display.pixel_width, display.pixel_height);
  display.event_handler->update();
  display.event_handler->draw();
  display.update_requested = false;
  bool close = false;
  {
    const auto state = native_display().lock();
    close = state->quit_requested || state->quit_ordered;
  }
  if (close) perform_close(display);
  if (!display.closed) {
    present(display);
    wait_for_frame_tick(display);
  }
}

void apply_answer(X11Display& display, RequestAnswer answer) {
  switch (answer) {
    case RequestAnswer::Nothing: break;
    case RequestAnswer::DiscardMarkedText: display.input_method->discard_composition(); break;
    case RequestAnswer::InvalidateCharacterCoordinates: {
      const ImeCursorArea& area = display.ime_cursor_area;
      const float scale = display.backing_scale;
      display.input_method->set_spot(pixel_coordinate(area.x, scale), pixel_coordinate(area.y + area.height, scale));
      break;
    }
  }
}

// Sleeps until the X server sends something or a window request arrives, then hands on exactly
// one event, if a whole one came.
void wait_for_one_event(X11Display& display) {
  if (XPending(display.display) == 0) {
    std::array<pollfd, 2> sources{pollfd{display.connection.fd(), POLLIN, 0},
                                  pollfd{display.requests.wake_fd(), POLLIN, 0}};
    poll(sources.data(), sources.size(), -1);
    if (XPending(display.display) == 0) return;
  }
  XEvent event;
  XNextEvent(display.display, &event);
  dispatch_event(display, event);
}

// One turn of the loop; true when the loop is to end after it.
bool loop_turn(X11Display& display) {
  display.requests.clear_wake();
  while (const auto request = display.requests.try_receive()) apply_answer(display, process_request(display, *request));

  bool exit = false;
  {
    const auto state = native_display().lock();
    exit = state->quit_requested || state->quit_ordered;
  }
  if (!display.blocking_event_loop || display.update_requested) {
    drain_events(display);
  } else {
    wait_for_one_event(display);
  }
  if (!display.blocking_event_loop || display.update_requested) perform_redraw(display);
  return exit;
}

// The end of `run`: the cursors, then the root handler (its own clean-up runs with the GL context
// still current), then an unused factory, the request channel and the text-input state. The
// clipboard leaves the display state before the X connection closes.
void tear_down(X11Display& display) {
  display.cursors.reset();
  display.event_handler.reset();
  display.event_handler_factory = nullptr;
  display.requests.close();
  display.marked_text.clear();
  display.pending_ime_events.clear();
  native_display().lock()->clipboard.reset();
  display.clipboard = nullptr;
  display.input_method.reset();
  display.surface.reset();
}

}  // namespace

X11Display::X11Display(const Connection& connection, RequestReceiver receiver, macos::EventHandlerFactory factory,
                       const conf::Conf& conf)
    : connection(connection),
      display(connection.display()),
      requests(std::move(receiver)),
      cursors(std::make_unique<CursorCache>(connection.display())),
      event_handler_factory(std::move(factory)),
      blocking_event_loop(conf.blocking_event_loop),
      high_dpi(conf.high_dpi),
      developer_tools_menu(conf.developer_tools_menu) {
  if (conf.transparent_titlebar) drag_strip = conf.titlebar_drag_strip;
}

std::optional<std::pair<int, int>> update_dimensions(X11Display& display) {
  const auto state = native_display().lock();
  // The X window's size is its drawable's size in pixels; its bounds in points are that size
  // divided by the backing scale factor.
  const float bounds_width = static_cast<float>(display.pixel_width) / display.backing_scale;
  state->dpi_scale = display.high_dpi
                         ? display.backing_scale
                         : measured_dpi_scale(static_cast<float>(display.pixel_width), bounds_width, state->dpi_scale);
  const int width = display.pixel_width;
  const int height = display.pixel_height;
  if (width == state->screen_width && height == state->screen_height) return std::nullopt;
  // The back buffer is made anew at the new size: the next frame draws everything.
  state->frame_kept = false;
  state->screen_width = width;
  state->screen_height = height;
  return std::pair{width, height};
}

void perform_close(X11Display& display) {
  if (display.closed || !window_should_close(display)) return;
  display.closed = true;
  XUnmapWindow(display.display, display.window);
  XFlush(display.display);
}

void run_application(conf::Conf conf, macos::EventHandlerFactory factory) {
  // Before any input method opens: it takes its compose rules from the locale.
  static_cast<void>(use_text_locale());
  auto [sender, receiver] = request_channel();
  NativeDisplayData data(std::move(sender));
  data.screen_width = conf.window_width;
  data.screen_height = conf.window_height;
  data.high_dpi = conf.high_dpi;
  data.blocking_event_loop = conf.blocking_event_loop;
  data.gfx_api = conf.apple_gfx_api;
  set_display(std::move(data));
  if (conf.apple_gfx_api == conf::AppleGfxApi::Metal) kestrin_common::fatal(metal_unavailable_message);

  const Connection connection;
  X11Display display(connection, std::move(receiver), std::move(factory), conf);
  if (conf.high_dpi) display.backing_scale = scale_from_xft_dpi(XResourceManagerString(connection.display()));
  create_window(display, conf);
  display.surface->make_current();
  load_gl_table();
  static_cast<void>(update_dimensions(display));  // no handler exists yet to hear of it
  show_window(display, conf);
  display.pacer = std::make_unique<FramePacer>();

  for (;;) {
    if (native_display().lock()->quit_ordered) break;
    if (loop_turn(display)) break;
  }
  tear_down(display);
}

}  // namespace tarnel::native::x11

namespace tarnel::native::macos {

void run(conf::Conf conf, EventHandlerFactory factory) { x11::run_application(std::move(conf), std::move(factory)); }

}  // namespace tarnel::native::macos
