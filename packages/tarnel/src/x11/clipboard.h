#pragma once

// The CLIPBOARD selection as the display state's clipboard. Text travels as UTF8_STRING; TARGETS
// is answered; transfers larger than one request go in chunks (INCR), both ways.

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tarnel/native_display.h"
#include "tarnel/x11/connection.h"

namespace tarnel::native::x11 {

class X11Clipboard final : public Clipboard {
 public:
  X11Clipboard(const Connection& connection, Window window);

  // Asks the selection's owner for its text and waits for it (at most two seconds per chunk).
  [[nodiscard]] std::optional<std::string> get() override;
  // Takes the selection and serves the text to other clients from the event loop. False when the
  // server refused the selection (another client took it after this window's last input); the
  // text is then not kept.
  [[nodiscard]] bool set(const std::string& text) override;

  // Serves other clients: requests for our selection, chunks of a transfer in progress and the
  // loss of the selection. True when the event was one of these.
  bool handle_event(const XEvent& event);
  // The server time of the latest user input, used to take the selection.
  void note_input_time(Time time) { input_time_.store(time); }

 private:
  struct OutgoingTransfer {
    Window requestor;
    Atom property;
    std::string data;
    std::size_t offset = 0;
  };

  void answer_request(const XSelectionRequestEvent& request);
  bool send_next_chunk(const XPropertyEvent& event);
  [[nodiscard]] bool wait_for(XEvent& event, int type, Atom atom, std::chrono::steady_clock::time_point deadline);
  struct Property {
    Atom type;
    std::string bytes;
  };
  [[nodiscard]] std::optional<Property> take_transfer_property();

  Display* display_;
  Window window_;
  Atoms atoms_;
  std::size_t chunk_size_;
  bool owner_ = false;
  std::string text_;
  std::vector<OutgoingTransfer> transfers_;
  // The request that last took the transfer property.
  unsigned long last_take_serial_ = 0;
  std::atomic<Time> input_time_{CurrentTime};
};

}  // namespace tarnel::native::x11
