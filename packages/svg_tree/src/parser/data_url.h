#pragma once

// `data:` URLs of `image` elements (RFC 2397): the media type and the bytes, Base64 or
// percent-encoded. Other URLs are not fetched.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "svg_tree/tree.h"

namespace svg_tree::parser {

struct DataUrl {
  std::string media_type;  // lower case, without parameters
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

[[nodiscard]] std::optional<DataUrl> read_data_url(std::string_view url);
// Base64 as data URLs carry it: white space anywhere, padding optional.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64_lenient(std::string_view text);

// A PNG, JPEG, GIF or WebP image (by its signature) with the size in its header. A recognised
// image whose header cannot be read has no size.
[[nodiscard]] std::optional<std::pair<RasterImage, std::optional<Size>>> raster_image(const DataUrl& data);
[[nodiscard]] bool looks_like_svg(const DataUrl& data);

}  // namespace svg_tree::parser
