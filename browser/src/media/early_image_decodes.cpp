#include "kestrin_browser/media/early_image_decodes.h"

#include <exception>
#include <system_error>

#include "image_decode/image.h"

namespace kestrin_browser::media {

std::shared_ptr<const EarlyImageDecodes> EarlyImageDecodes::start(const std::vector<BuiltinAsset>& assets) {
  auto decodes = std::make_shared<EarlyImageDecodes>();
  for (const BuiltinAsset& asset : assets) {
    auto decode = [bytes = asset.bytes]() -> Decoded {
      try {
        auto image = image_decode::decode(bytes);
        if (!image) return std::nullopt;
        return brastel_traits::net::DecodedImage{
            image->width, image->height, std::make_shared<const kestrin_common::Bytes>(std::move(image->rgba))};
      } catch (const std::exception&) {
        return std::nullopt;  // out of memory: the request decodes on its own, as it would have
      }
    };
    try {
      decodes->decodes_.emplace_back(asset.url, std::async(std::launch::async, std::move(decode)).share());
    } catch (const std::system_error&) {
      // No thread to be had: this image is decoded when it is asked for.
    }
  }
  return decodes;
}

std::optional<brastel_traits::net::DecodedImage> EarlyImageDecodes::image(std::string_view url) const {
  for (const auto& [decoded_url, result] : decodes_) {
    // A copy of the future per caller: concurrent callers then never share one future object.
    if (decoded_url == url) return std::shared_future<Decoded>(result).get();
  }
  return std::nullopt;
}

}  // namespace kestrin_browser::media
