#include "tarnel/x11/glx_surface.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

#include "kestrin_common/fatal.h"

namespace tarnel::native::x11 {
namespace {

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned int);
using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
using QueryRendererInteger = Bool (*)(int, unsigned int*);
constexpr int renderer_accelerated = 0x8186;  // GLX_RENDERER_ACCELERATED_MESA

template <class Function>
Function glx_function(const char* name) {
  return reinterpret_cast<Function>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

bool has_extension(Display* display, int screen, std::string_view name) {
  const char* const list = glXQueryExtensionsString(display, screen);
  if (list == nullptr) return false;
  for (std::string_view rest(list); !rest.empty();) {
    const auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

std::vector<int> config_attributes(std::int32_t sample_count, int alpha_size) {
  std::vector<int> attributes{GLX_X_RENDERABLE, True,         GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE,  GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
                              GLX_DOUBLEBUFFER, True,         GLX_RED_SIZE,      8,
                              GLX_GREEN_SIZE,   8,            GLX_BLUE_SIZE,     8,
                              GLX_ALPHA_SIZE,   alpha_size,   GLX_DEPTH_SIZE,    24,
                              GLX_STENCIL_SIZE, 8};
  if (sample_count < 2) {
    attributes.insert(attributes.end(), {GLX_SAMPLE_BUFFERS, 0});
  } else {
    attributes.insert(attributes.end(), {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, sample_count});
  }
  attributes.push_back(None);
  return attributes;
}

// The first matching configuration, preferring one whose visual has the screen's usual depth of
// 24 (a 32-bit visual would make the window translucent under a compositor).
GLXFBConfig choose_config(Display* display, int screen, std::int32_t sample_count) {
  for (const int alpha_size : {8, 0}) {
    const auto attributes = config_attributes(sample_count, alpha_size);
    int count = 0;
    GLXFBConfig* const configs = glXChooseFBConfig(display, screen, attributes.data(), &count);
    if (configs == nullptr) continue;
    GLXFBConfig chosen = nullptr;
    for (int i = 0; i < count && chosen == nullptr; ++i) {
      XVisualInfo* const visual = glXGetVisualFromFBConfig(display, configs[i]);
      if (visual != nullptr && visual->depth == 24) chosen = configs[i];
      if (visual != nullptr) XFree(visual);
    }
    if (chosen == nullptr && count > 0) chosen = configs[0];
    XFree(configs);
    if (chosen != nullptr) return chosen;
  }
  kestrin_common::fatal("no GLX frame-buffer configuration with RGBA8, depth 24 and stencil 8");
}

unsigned long pixel_of(const XVisualInfo& visual, conf::Rgb8 colour) {
  const auto channel = [](unsigned long mask, std::uint8_t value) {
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    return ((static_cast<unsigned long>(value) * max + 127) / 255) << shift;
  };
  return channel(visual.red_mask, colour.red) | channel(visual.green_mask, colour.green) |
         channel(visual.blue_mask, colour.blue);
}

}  // namespace

GlxSurface::GlxSurface(const Connection& connection, const SurfaceOptions& options)
    : display_(connection.display()), fitted_width_(options.width), fitted_height_(options.height) {
  const int screen = connection.screen();
  int glx_major = 0;
  int glx_minor = 0;
  if (!glXQueryVersion(display_, &glx_major, &glx_minor) || (glx_major == 1 && glx_minor < 3)) {
    kestrin_common::fatal("GLX 1.3 or later is required");
  }
  config_ = choose_config(display_, screen, options.sample_count);
  XVisualInfo* const visual = glXGetVisualFromFBConfig(display_, config_);
  if (visual == nullptr) kestrin_common::fatal("the GLX frame-buffer configuration has no X visual");

  colormap_ = XCreateColormap(display_, connection.root(), visual->visual, AllocNone);
  XSetWindowAttributes attributes{};
  attributes.colormap = colormap_;
  attributes.event_mask = options.event_mask;
  attributes.border_pixel = 0;
  // At a change of size the server keeps the picture at the window's top left and fills only the
  // strips it uncovers with the background, until the next frame replaces it (the default,
  // ForgetGravity, clears the whole window: it would flash the bare background at every step of a
  // drag).
  attributes.bit_gravity = NorthWestGravity;
  unsigned long mask = CWColormap | CWEventMask | CWBorderPixel | CWBitGravity;
  if (options.background) {
    attributes.background_pixel = pixel_of(*visual, *options.background);
    mask |= CWBackPixel;
  }
  window_ = XCreateWindow(display_, connection.root(), 0, 0, static_cast<unsigned>(options.width),
                          static_cast<unsigned>(options.height), 0, visual->depth, InputOutput,
                          visual->visual, mask, &attributes);
  XFree(visual);
  if (window_ == None) kestrin_common::fatal("cannot create the window");

  const auto create_context = glx_function<CreateContextAttribs>("glXCreateContextAttribsARB");
  if (!has_extension(display_, screen, "GLX_ARB_create_context_profile") || create_context == nullptr) {
    kestrin_common::fatal("GLX cannot create an OpenGL core-profile context");
  }
  const std::array<int, 9> context_attributes{GLX_CONTEXT_MAJOR_VERSION_ARB,
                                              3,
                                              GLX_CONTEXT_MINOR_VERSION_ARB,
                                              3,
                                              GLX_CONTEXT_PROFILE_MASK_ARB,
                                              GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                                              GLX_CONTEXT_FLAGS_ARB,
                                              GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB,
                                              None};
  context_ = create_context(display_, config_, nullptr, True, context_attributes.data());
  XSync(display_, False);
  if (context_ == nullptr) kestrin_common::fatal("cannot create an OpenGL 3.3 core context");
  glx_window_ = glXCreateWindow(display_, config_, window_, nullptr);
}

GlxSurface::~GlxSurface() {
  glXMakeContextCurrent(display_, None, None, nullptr);
  if (context_ != nullptr) glXDestroyContext(display_, context_);
  if (glx_window_ != None) glXDestroyWindow(display_, glx_window_);
  if (window_ != None) XDestroyWindow(display_, window_);
  if (colormap_ != None) XFreeColormap(display_, colormap_);
}

void GlxSurface::bind(bool new_drawable) {
  // The buffer takes the size the window has as the drawable is bound, which a drag may have
  // changed again since the size the frame is laid out for; the server is held while the buffer is
  // made and its size asked, so that the answer is the buffer's (presentation clips to it: a copy
  // beyond the buffer is an X error). Mesa asks on this connection, which a grab does not hold.
  XGrabServer(display_);
  if (new_drawable) {
    glXMakeContextCurrent(display_, None, None, nullptr);
    glXDestroyWindow(display_, glx_window_);
    glx_window_ = glXCreateWindow(display_, config_, window_, nullptr);
  }
  if (!glXMakeContextCurrent(display_, glx_window_, glx_window_, context_)) {
    kestrin_common::fatal("cannot make the OpenGL context current");
  }
  Window root = None;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(display_, window_, &root, &x, &y, &width, &height, &border, &depth)) {
    buffer_width_ = static_cast<int>(width);
    buffer_height_ = static_cast<int>(height);
  }
  XUngrabServer(display_);
  XFlush(display_);
  // The swap interval belongs to the drawable.
  const int screen = DefaultScreen(display_);
  if (has_extension(display_, screen, "GLX_EXT_swap_control")) {
    if (const auto swap_interval = glx_function<SwapIntervalExt>("glXSwapIntervalEXT")) swap_interval(display_, glx_window_, 1);
  } else if (has_extension(display_, screen, "GLX_MESA_swap_control")) {
    if (const auto swap_interval = glx_function<SwapIntervalMesa>("glXSwapIntervalMESA")) swap_interval(1);
  }
}

void GlxSurface::make_current() {
  bind(false);
  const int screen = DefaultScreen(display_);
  // Mesa's software renderer copies the back buffer into the window at each swap: copying only
  // parts of it presents the same pixels and, unlike a swap, is defined to leave the back buffer
  // as it was. (glXGetProcAddress answers every name, so the extension strings decide.)
  copy_sub_buffer_ = nullptr;
  unsigned int accelerated = 1;
  if (has_extension(display_, screen, "GLX_MESA_copy_sub_buffer") &&
      has_extension(display_, screen, "GLX_MESA_query_renderer")) {
    const auto query = glx_function<QueryRendererInteger>("glXQueryCurrentRendererIntegerMESA");
    if (query != nullptr && query(renderer_accelerated, &accelerated) && accelerated == 0) {
      copy_sub_buffer_ = glx_function<CopySubBuffer>("glXCopySubBufferMESA");
    }
  }
}

void GlxSurface::fit(int width, int height) {
  if (width == fitted_width_ && height == fitted_height_) return;
  bind(true);
  fitted_width_ = width;
  fitted_height_ = height;
}

void GlxSurface::swap_buffers() { glXSwapBuffers(display_, glx_window_); }

void GlxSurface::present(std::optional<std::span<const PixelRect>> rects) {
  if (copy_sub_buffer_ == nullptr) {
    swap_buffers();
    return;
  }
  const PixelRect whole{0, 0, buffer_width_, buffer_height_};
  for (const PixelRect& r : rects ? *rects : std::span<const PixelRect>(&whole, 1)) {
    const int x0 = std::clamp(r.x0, 0, buffer_width_), x1 = std::clamp(r.x1, 0, buffer_width_);
    const int y0 = std::clamp(r.y0, 0, buffer_height_), y1 = std::clamp(r.y1, 0, buffer_height_);
    // GLX counts rows from the bottom.
    if (x1 > x0 && y1 > y0) copy_sub_buffer_(display_, glx_window_, x0, buffer_height_ - y1, x1 - x0, y1 - y0);
  }
  // The copies are X requests: sent now, as a swap sends its own, rather than with whatever the
  // event loop sends next.
  XFlush(display_);
}

}  // namespace tarnel::native::x11
