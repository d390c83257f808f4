#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brastel_traits/net.h"
#include "kestrin_browser/media/browser_media_provider.h"

namespace kestrin_browser::media {

// Decodes of built-in images started before the chrome asks for them, each on a thread of its own:
// the mascot strip decodes while the window and its GL context are made, so that the start page's
// first frame does not wait for a whole decode on the main thread. The media provider hands each
// image along with its bytes to the requests of its URL. Immutable once made; usable from any
// thread.
class EarlyImageDecodes {
 public:
  // Starts decoding each asset's bytes (static, compiled in) with the default limits.
  [[nodiscard]] static std::shared_ptr<const EarlyImageDecodes> start(const std::vector<BuiltinAsset>& assets);

  // The decoded image of `url`, waiting for its decode to end; nothing when no decode was started
  // for `url` or it failed (the request then decodes the bytes itself, as it always does).
  [[nodiscard]] std::optional<brastel_traits::net::DecodedImage> image(std::string_view url) const;

 private:
  using Decoded = std::optional<brastel_traits::net::DecodedImage>;
  std::vector<std::pair<std::string, std::shared_future<Decoded>>> decodes_;
};

}  // namespace kestrin_browser::media
