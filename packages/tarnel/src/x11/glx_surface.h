#pragma once

// The window and its OpenGL context: a GLX frame-buffer configuration like the AppKit pixel
// format the layer was written for (double-buffered RGBA8, depth 24, stencil 8, optional
// multisampling), an X window of its visual and a 3.3 core, forward-compatible context.

#include <X11/Xlib.h>
#include <GL/glx.h>

#include <cstdint>
#include <optional>
#include <span>

#include "tarnel/conf.h"
#include "tarnel/pixel_rect.h"
#include "tarnel/x11/connection.h"

namespace tarnel::native::x11 {

struct SurfaceOptions {
  int width = 0;  // pixels
  int height = 0;
  std::int32_t sample_count = 1;
  std::optional<conf::Rgb8> background;
  long event_mask = 0;
};

class GlxSurface {
 public:
  GlxSurface(const Connection& connection, const SurfaceOptions& options);
  GlxSurface(const GlxSurface&) = delete;
  GlxSurface& operator=(const GlxSurface&) = delete;
  ~GlxSurface();

  [[nodiscard]] Window window() const { return window_; }
  // Makes the context current on this thread and sets the swap interval to 1.
  void make_current();
  // Whether `present` keeps the back buffer's picture: a software renderer presents by copying the
  // back buffer into the window, whole or in part (GLX_MESA_copy_sub_buffer), which leaves it as it
  // was; other renderers swap buffers. Known once the context is current.
  [[nodiscard]] bool keeps_back_buffer() const { return copy_sub_buffer_ != nullptr; }
  // Gives the window a back buffer of its new size of `width` x `height` pixels, before anything
  // is drawn at that size; nothing when the size is the one the buffer has. Mesa's software GLX
  // sizes a drawable's buffers when the drawable is made and at a swap, never at a copy of its
  // rectangles, so a drawable presented only by copies would keep the size it was made with: the
  // frame would be drawn into a buffer of the old size, its rows counted from that buffer's
  // bottom (the picture moved by the difference in height), and copies beyond its edges refused
  // by the server. A new GLX drawable for the window is sized anew; the context keeps its state.
  // What the old buffer held is gone: the next frame is drawn whole.
  void fit(int width, int height);
  // Hands the frame to the display: the rectangles given (clipped to the back buffer), or all of
  // it. Without a kept back buffer the buffers are swapped whole.
  void present(std::optional<std::span<const PixelRect>> rects);

 private:
  void swap_buffers();
  // Makes the context current on the window's drawable (a new one when `new_drawable`: it is sized
  // anew) and learns the size of its back buffer.
  void bind(bool new_drawable);

  Display* display_;
  GLXFBConfig config_ = nullptr;
  Colormap colormap_ = None;
  Window window_ = None;
  GLXWindow glx_window_ = None;
  int fitted_width_ = 0;  // the size the frames are laid out for when the buffer was last fitted
  int fitted_height_ = 0;
  int buffer_width_ = 0;  // of the back buffer, in pixels
  int buffer_height_ = 0;
  GLXContext context_ = nullptr;
  void (*copy_sub_buffer_)(Display*, GLXDrawable, int, int, int, int) = nullptr;
};

}  // namespace tarnel::native::x11
