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

// The three icon sizes, each resized at build time from the mascot picture.
[[nodiscard]] tarnel::conf::Icon embedded_icon();

}  // namespace entry
}  // namespace kestrin_browser
