/*
 * Splits a `data:` URL at its first comma into header and payload, decodes the payload from Base64
 * or percent escapes, and keeps the bytes behind a shared pointer. The image checks work on that
 * decoded result: one sniffs the signature and hands the same buffer on with the image, the other
 * goes by the media type or the leading bytes. Failure is reported as an empty optional.
 */
#include "svg_tree/parser/data_url.h"

#include "image_decode/image.h"
#include "kestrin_common/ascii.h"
#include "svg_tree/parser/values.h"

namespace svg_tree::parser {

// Gathers six bits per character and emits a byte once eight are there: "TWFu" gives 19, 22, 5, 46
// and so the bytes 77, 97, 110. The first '=' ends the input, and fewer than eight bits left over
// are dropped.
std::optional<std::vector<std::uint8_t>> decode_base64_lenient(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else if (c == '=') break;
    else if (is_space(c)) continue;
    else return std::nullopt;
    // Emitted bits are not masked off; they shift up and out of the unsigned buffer. At most 12
    // bits are pending here, so none still needed is lost.
    buffer = (buffer << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(std::uint8_t(buffer >> bits));
    }
  }
  return out;
}

namespace {
std::vector<std::uint8_t> percent_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = kestrin_common::ascii_lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is kept literally, as in "50%".
    if (text[i] == '%' && i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(std::uint8_t(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(std::uint8_t(text[i]));
    }
  }
  return out;
}
}  // namespace

std::optional<DataUrl> read_data_url(std::string_view url) {
  url = trim(url);
  if (url.size() < 5 || !kestrin_common::equals_ignore_ascii_case(url.substr(0, 5), "data:")) return std::nullopt;
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // Only the header is lowercased; Base64 in the payload is case-sensitive.
  const std::string header = kestrin_common::ascii_lowercase(url.substr(5, comma - 5));
  const std::string_view payload = url.substr(comma + 1);
  DataUrl out;
  out.media_type = std::string(trim(std::string_view(header).substr(0, header.find(';'))));
  const bool base64 = header.find(";base64") != std::string::npos;
  if (base64) {
    // Percent escapes may wrap Base64 too.
    const std::vector<std::uint8_t> unescaped = percent_decode(payload);
    auto bytes = decode_base64_lenient(std::string_view(reinterpret_cast<const char*>(unescaped.data()), unescaped.size()));
    if (!bytes) return std::nullopt;
    out.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  } else {
    out.bytes = std::make_shared<const std::vector<std::uint8_t>>(percent_decode(payload));
  }
  return out;
}

std::optional<std::pair<RasterImage, std::optional<Size>>> raster_image(const DataUrl& data) {
  const auto format = image_decode::sniff_format(*data.bytes);
  if (!format) return std::nullopt;
  RasterImage image;
  switch (*format) {
    case image_decode::ImageFormat::Png: image.format = ImageFormat::Png; break;
    case image_decode::ImageFormat::Jpeg: image.format = ImageFormat::Jpeg; break;
    case image_decode::ImageFormat::Gif: image.format = ImageFormat::Gif; break;
    case image_decode::ImageFormat::Webp: image.format = ImageFormat::Webp; break;
  }
  image.data = data.bytes;
  std::optional<Size> size;
  // A zero width or height counts as no size, but the image is still returned.
  if (auto header = image_decode::read_size(*data.bytes); header && header->width > 0 && header->height > 0) {
    size = Size{float(header->width), float(header->height)};
  }
  return std::make_pair(std::move(image), size);
}

bool looks_like_svg(const DataUrl& data) {
  if (data.media_type == "image/svg+xml") return true;
  const std::string_view text(reinterpret_cast<const char*>(data.bytes->data()), std::min<std::size_t>(data.bytes->size(), 512));
  return text.find("<svg") != std::string_view::npos;
}

}  // namespace svg_tree::parser
