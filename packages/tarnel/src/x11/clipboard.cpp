/*
 * Plays both roles of the X clipboard protocol for one window: owner of its own text and reader of
 * other clients' text. `set` claims the selection and keeps the text, which `handle_event` then
 * serves as requests come in from the event loop. `get` asks the current owner and blocks, picking
 * its replies out of the event queue itself. Text too large for one property goes in chunks in
 * both directions, each step driven by the reader deleting the property.
 */
#include "tarnel/x11/clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <array>

#include "kestrin_common/utf8.h"

namespace tarnel::native::x11 {
namespace {

// Limits each single wait, not a whole transfer: the deadline starts afresh for every chunk.
constexpr auto chunk_timeout = std::chrono::seconds(2);

struct EventMatch {
  Window window;
  int type;
  Atom atom;
  // Property notices from before this request (the announcement of a chunked transfer, say)
  // name no new chunk.
  unsigned long first_serial;
};

// Xlib runs this predicate while it searches its queue, so it must not call Xlib functions itself.
Bool matches(Display*, XEvent* event, XPointer argument) {
  const auto& match = *reinterpret_cast<const EventMatch*>(argument);
  if (event->type != match.type || event->xany.window != match.window) return False;
  if (event->type == SelectionNotify) return event->xselection.selection == match.atom;
  if (event->type == PropertyNotify) {
    return event->xproperty.atom == match.atom && event->xproperty.state == PropertyNewValue &&
           event->xproperty.serial >= match.first_serial;
  }
  return False;
}

}  // namespace

X11Clipboard::X11Clipboard(const Connection& connection, Window window)
    : display_(connection.display()), window_(window), atoms_(connection.atoms()) {
  // Zero means the server has no extended requests, and the ordinary limit applies. A limit of
  // 65535 units, for example, gives chunks of 131070 bytes, below the cap.
  long max_request = XExtendedMaxRequestSize(display_);
  if (max_request == 0) max_request = XMaxRequestSize(display_);
  // Half of the largest request (in 4-byte units), so the property change's header fits too.
  chunk_size_ = std::min<std::size_t>(static_cast<std::size_t>(max_request) * 2, 256 * 1024);
}

bool X11Clipboard::set(const std::string& text) {
  XSetSelectionOwner(display_, atoms_.clipboard, window_, input_time_.load());
  // The server ignores a request older than the selection's last change; asking the owner back
  // is the only way to learn the outcome.
  owner_ = XGetSelectionOwner(display_, atoms_.clipboard) == window_;
  XFlush(display_);
  if (!owner_) {
    text_.clear();
    return false;
  }
  text_ = text;
  return true;
}

std::optional<std::string> X11Clipboard::get() {
  const Window owner = XGetSelectionOwner(display_, atoms_.clipboard);
  // Our own text must be answered here: a conversion request would come back to this window as an
  // event, and nothing would serve it while this call waits.
  if (owner == window_) return text_.empty() ? std::nullopt : std::optional(text_);
  if (owner == None) return std::nullopt;

  // Removes any leftover value, so that it cannot be taken for the coming reply.
  XDeleteProperty(display_, window_, atoms_.clipboard_transfer);
  XConvertSelection(display_, atoms_.clipboard, atoms_.utf8_string, atoms_.clipboard_transfer, window_,
                    input_time_.load());
  XFlush(display_);
  XEvent notify{};
  // A notice that names no property is the owner's refusal to convert.
  if (!wait_for(notify, SelectionNotify, atoms_.clipboard, std::chrono::steady_clock::now() + chunk_timeout) ||
      notify.xselection.property == None) {
    return std::nullopt;
  }
  auto reply = take_transfer_property();
  if (!reply) return std::nullopt;
  std::string bytes = std::move(reply->bytes);
  if (reply->type == atoms_.incr) {
    // Deleting the announcement asked for the first chunk; the owner then sends the chunks one
    // by one, each after we deleted the one before, and ends with an empty chunk.
    bytes.clear();
    for (;;) {
      XEvent chunk{};
      if (!wait_for(chunk, PropertyNotify, atoms_.clipboard_transfer,
                    std::chrono::steady_clock::now() + chunk_timeout)) {
        return std::nullopt;
      }
      const auto piece = take_transfer_property();
      // A notice can find its property already taken; it carries no data, so the wait goes on.
      if (!piece) continue;
      if (piece->bytes.empty()) break;
      bytes += piece->bytes;
    }
  }
  if (bytes.empty()) return std::nullopt;
  return kestrin_common::utf8_lossy(bytes);
}

// Reads and deletes the transfer property of our window; nothing when it does not exist.
std::optional<X11Clipboard::Property> X11Clipboard::take_transfer_property() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // Noted before the read that deletes the property. If that read is request 120, a notice with
  // serial 119 belongs to the old value, and one with 120 or more can announce the next chunk.
  last_take_serial_ = NextRequest(display_);
  // The server deletes the property only when the read reaches its end, hence the very large
  // length.
  const int status = XGetWindowProperty(display_, window_, atoms_.clipboard_transfer, 0, 0x1FFFFFFF, True,
                                        AnyPropertyType, &type, &format, &count, &remaining, &data);
  if (status != Success || type == None) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  Property property{type, {}};
  if (data != nullptr) {
    // Other formats leave the bytes empty but keep the type, which is all `get` needs to recognise
    // the announcement of a chunked transfer.
    if (format == 8) property.bytes.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return property;
}

bool X11Clipboard::wait_for(XEvent& event, int type, Atom atom, std::chrono::steady_clock::time_point deadline) {
  EventMatch match{window_, type, atom, last_take_serial_};
  for (;;) {
    // Takes out only the matching event; the others stay queued in order for the event loop.
    // Checking before the deadline test accepts a reply that has already arrived.
    if (XCheckIfEvent(display_, &event, matches, reinterpret_cast<XPointer>(&match))) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()));
    XEventsQueued(display_, QueuedAfterReading);
  }
}

// True means the event was used up here. A deleted property counts only when it belongs to a
// running transfer.
bool X11Clipboard::handle_event(const XEvent& event) {
  switch (event.type) {
    case SelectionRequest:
      answer_request(event.xselectionrequest);
      return true;
    case SelectionClear:
      if (event.xselectionclear.selection != atoms_.clipboard) return false;
      owner_ = false;
      text_.clear();
      return true;
    case PropertyNotify:
      return event.xproperty.state == PropertyDelete && send_next_chunk(event.xproperty);
    case DestroyNotify:
      // A requestor that is gone will never ask for its next chunk, so its transfers are dropped.
      return std::erase_if(transfers_, [&](const OutgoingTransfer& transfer) {
               return transfer.requestor == event.xdestroywindow.window;
             }) > 0;
    default: return false;
  }
}

// Each request gets a notice, even a refused one, so the requestor need not wait in vain. The
// property stays `None` as the refusal until a branch below has stored data.
void X11Clipboard::answer_request(const XSelectionRequestEvent& request) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display_;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = None;
  reply.xselection.time = request.time;
  // Clients from before ICCCM 2 name no property: the target then names it.
  const Atom property = request.property != None ? request.property : request.target;

  if (request.selection == atoms_.clipboard && owner_) {
    if (request.target == atoms_.targets) {
      // Xlib takes 32-bit format items as longs, and `Atom` has that size, so the array can be
      // passed as it is.
      const std::array<Atom, 2> targets{atoms_.targets, atoms_.utf8_string};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
      reply.xselection.property = property;
    } else if (request.target == atoms_.utf8_string) {
      if (text_.size() <= chunk_size_) {
        XChangeProperty(display_, request.requestor, property, atoms_.utf8_string, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
      } else {
        // Announce the size; the requestor deletes the property to ask for each chunk.
        XSelectInput(display_, request.requestor, PropertyChangeMask | StructureNotifyMask);
        // Events of the requestor's window are selected by now, so even an immediate deletion of
        // the announcement is noticed.
        const long size = static_cast<long>(text_.size());
        XChangeProperty(display_, request.requestor, property, atoms_.incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        transfers_.push_back(OutgoingTransfer{request.requestor, property, text_});
      }
      reply.xselection.property = property;
    }
  }
  XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
  XFlush(display_);
}

bool X11Clipboard::send_next_chunk(const XPropertyEvent& event) {
  const auto transfer = std::ranges::find_if(transfers_, [&](const OutgoingTransfer& candidate) {
    return candidate.requestor == event.window && candidate.property == event.atom;
  });
  if (transfer == transfers_.end()) return false;
  // With chunks of 262144 bytes, a text of 600000 goes out as 262144, 262144, 75712 and then 0
  // bytes.
  const std::size_t length = std::min(chunk_size_, transfer->data.size() - transfer->offset);
  XChangeProperty(display_, transfer->requestor, transfer->property, atoms_.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(transfer->data.data() + transfer->offset),
                  static_cast<int>(length));
  transfer->offset += length;
  // The empty property just written told the requestor that the text is complete; nothing more is
  // expected from its window.
  if (length == 0) {
    XSelectInput(display_, transfer->requestor, NoEventMask);
    transfers_.erase(transfer);
  }
  XFlush(display_);
  return true;
}

}  // namespace tarnel::native::x11
