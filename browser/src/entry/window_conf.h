#pragma once

// The browser's window: title, size, icon, blocking event loop, the developer-tools item and the
// framework's update triggers.

#include <cstdint>
#include <span>

#include "orvale/conf.h"
#include "tarnel/conf.h"

namespace kestrin_browser {

[[nodiscard]] orvale::conf::Conf window_conf();

namespace entry {

// The three icon sizes, each resized from the decoded picture; stops the program when the PNG
// cannot be decoded or a resize gives the wrong number of bytes.
[[nodiscard]] tarnel::conf::Icon icon_from_png(std::span<const std::uint8_t> png);

// The icon picture embedded in the program.
[[nodiscard]] std::span<const std::uint8_t> embedded_icon_png();

}  // namespace entry
}  // namespace kestrin_browser
