#pragma once

// The process-wide display state. `run` fills it once; the functions of `tarnel::window` read it
// under its lock and send window requests through it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tarnel/conf.h"
#include "tarnel/pixel_rect.h"
#include "tarnel/request.h"

namespace tarnel::native {

// The system clipboard as the display state uses it. Runs under the display-state lock.
class Clipboard {
 public:
  Clipboard() = default;
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;
  virtual ~Clipboard() = default;

  // The clipboard text; nothing when the clipboard holds no text.
  [[nodiscard]] virtual std::optional<std::string> get() = 0;
  // Places the text on the clipboard; false when the system did not take it.
  [[nodiscard]] virtual bool set(const std::string& text) = 0;
};

struct DroppedFiles {
  std::vector<std::filesystem::path> paths;
  std::vector<std::vector<std::uint8_t>> bytes;
};

// The window's content view as a platform handle (on X11 the window's id).
struct ViewHandle {
  std::uintptr_t id = 0;
  friend bool operator==(const ViewHandle&, const ViewHandle&) = default;
};

// Frames handed to the display so far, and the instant the last one's hand-over returned.
struct PresentedFrames {
  std::uint64_t count = 0;
  std::chrono::steady_clock::time_point last{};
};

struct NativeDisplayData {
  explicit NativeDisplayData(RequestSender sender) : requests(std::move(sender)) {}

  RequestSender requests;
  DroppedFiles dropped_files;
  // URLs handed to the application; nothing in this program reads them.
  std::vector<std::string> opened_urls;
  std::unique_ptr<Clipboard> clipboard;
  std::optional<ViewHandle> view;
  std::int32_t screen_width = 0;
  std::int32_t screen_height = 0;
  float dpi_scale = 1.0f;
  bool high_dpi = false;
  bool quit_requested = false;
  bool quit_ordered = false;
  bool blocking_event_loop = false;
  conf::AppleGfxApi gfx_api = conf::AppleGfxApi::OpenGl;
  // The part of the window the frame being drawn changed, when its drawing said so; the loop
  // takes it when it presents the frame.
  std::optional<std::vector<PixelRect>> present_only;
  // The back buffer holds the picture last presented, at the window's current size.
  bool frame_kept = false;
  PresentedFrames presented;
};

// One `NativeDisplayData` behind its lock.
class NativeDisplay {
 public:
  explicit NativeDisplay(NativeDisplayData data) : data_(std::move(data)) {}

  // The data while the returned guard lives.
  class Locked {
   public:
    explicit Locked(NativeDisplay& display) : guard_(display.lock_), data_(display.data_) {}
    NativeDisplayData* operator->() const { return &data_; }
    NativeDisplayData& operator*() const { return data_; }

   private:
    std::unique_lock<std::mutex> guard_;
    NativeDisplayData& data_;
  };

  [[nodiscard]] Locked lock() { return Locked(*this); }

 private:
  std::mutex lock_;
  NativeDisplayData data_;
};

}  // namespace tarnel::native

namespace tarnel {

// Fills the process-wide slot `NATIVE_DISPLAY`; a second call stops the program.
void set_display(native::NativeDisplayData data);

// The filled slot; before `set_display` the program stops.
[[nodiscard]] native::NativeDisplay& native_display();

}  // namespace tarnel
