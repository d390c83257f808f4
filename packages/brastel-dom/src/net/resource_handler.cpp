/*
 * Turns the bytes fetched for images, stylesheets and fonts into resources and reports each
 * outcome to the document as an event. A body enters through `bytes` or `bytes_with_image`, goes
 * through the decoding of the concrete handler, and the resource or error text leaves through
 * `answer`, together with the request's id and kind. A handler destroyed before it answered
 * reports a failure itself, so a request does not end in silence. An imported sheet is also
 * written into its shared rule under the style lock, before its event is sent.
 */
#include "brastel_dom/net/resource_handler.h"

#include <mutex>
#include <string_view>

#include "brastel_dom/net/svg_parse.h"
#include "image_decode/image.h"
#include "kestrin_common/bytes.h"
#include "kestrin_common/utf8.h"
#include "pelvar/woff.h"

namespace brastel_dom::net {
namespace {

// Atomic so that handlers built on different threads still get distinct ids; relaxed order is
// enough because the counter guards no other data.
std::atomic<std::uint64_t> next_request_id{0};

// The returned view points into `body` and must not outlive it.
std::expected<std::string_view, std::string> utf8_text(const brastel_traits::net::Bytes& body) {
  const std::string_view text = kestrin_common::as_text(body);
  if (!kestrin_common::is_valid_utf8(text)) return std::unexpected(std::string("Invalid UTF8"));
  return text;
}

// The format a font file announces by its first four bytes.
std::optional<FontFormat> sniff_font_format(const brastel_traits::net::Bytes& body) {
  if (body.size() < 4) return std::nullopt;
  // The size check above must come first, since four bytes are read here whatever they hold.
  const std::string_view tag(reinterpret_cast<const char*>(body.data()), 4);
  // The length is given explicitly because the tag starts with a zero byte, at which a plain
  // literal would end.
  if (tag == std::string_view("\x00\x01\x00\x00", 4) || tag == "true") return FontFormat::Truetype;
  if (tag == "OTTO") return FontFormat::Opentype;
  if (tag == "wOFF") return FontFormat::Woff;
  if (tag == "wOF2") return FontFormat::Woff2;
  return std::nullopt;
}

}  // namespace

ResourceHandler::ResourceHandler(RequestKind kind, std::optional<node::NodeRef> node, document::DocumentEventSender tx,
                                 std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider,
                                 std::size_t document_id, std::string requested_url)
    : kind_(kind),
      node_(node),
      tx_(std::move(tx)),
      shell_provider_(std::move(shell_provider)),
      document_id_(document_id),
      request_id_(next_request_id.fetch_add(1, std::memory_order_relaxed)),
      requested_url_(std::move(requested_url)) {}

ResourceHandler::~ResourceHandler() {
  // The derived part is already destroyed here, so this answer uses only fields of the base and
  // decodes nothing.
  if (!answered_) answer(requested_url_, std::unexpected(std::string(request_dropped_error)));
}

void ResourceHandler::bytes(std::string resolved_url, brastel_traits::net::SharedBytes body) {
  static const brastel_traits::net::Bytes no_bytes;
  // A null body is decoded as an empty one, so the request still gets an answer, with whatever the
  // handler makes of zero bytes.
  auto result = decode(body ? *body : no_bytes);
  answer(std::move(resolved_url), std::move(result));
}

void ResourceHandler::bytes_with_image(std::string resolved_url, brastel_traits::net::SharedBytes body,
                                       brastel_traits::net::DecodedImage image) {
  static const brastel_traits::net::Bytes no_bytes;
  auto result = decode_with_image(body ? *body : no_bytes, std::move(image));
  answer(std::move(resolved_url), std::move(result));
}

void ResourceHandler::answer(std::optional<std::string> resolved_url, std::expected<Resource, std::string> result) {
  // Set before sending, so that the destructor does not add a second event for the same request.
  answered_ = true;
  // A document that is gone no longer receives; that is not an error here.
  (void)tx_.send(document::DocumentEvent{node_, std::move(resolved_url), std::move(result), request_id_, kind_});
  // Asked for after the send, so that the event is already on its way when the redraw comes;
  // failures ask for one too.
  if (shell_provider_) shell_provider_->request_redraw();
}

std::expected<Resource, std::string> ImageHandler::decode(const brastel_traits::net::Bytes& body) {
  // Raster formats are tried first and SVG second; the request fails only when both refuse the
  // bytes.
  if (auto image = image_decode::decode(body)) {
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(image->rgba));
    return resource::Image{kind_, image->width, image->height, std::move(pixels)};
  }
  if (auto tree = parse_svg(body)) return resource::Svg{kind_, std::move(*tree)};
  return std::unexpected(std::string("Could not parse image"));
}

std::expected<Resource, std::string> ImageHandler::decode_with_image(const brastel_traits::net::Bytes& body,
                                                                    brastel_traits::net::DecodedImage image) {
  // Pixels that do not fill the stated size are not trusted: the bytes are decoded instead.
  if (!image.rgba || image.width == 0 || image.height == 0) return decode(body);
  const std::size_t bytes = image.rgba->size();
  // At four bytes a pixel, 2 by 3 needs 24 bytes: 24 / 4 = 6, 6 % 2 = 0 and 6 / 2 = 3. With 20
  // bytes, 5 % 2 = 1 sends it to `decode`. Dividing avoids the overflow that multiplying the
  // stated sizes could cause, and the zero check above keeps the divisor valid.
  if (bytes % 4 != 0 || (bytes / 4) % image.width != 0 || bytes / 4 / image.width != image.height) return decode(body);
  return resource::Image{kind_, image.width, image.height, std::move(image.rgba)};
}

std::expected<Resource, std::string> StylesheetHandler::decode(const brastel_traits::net::Bytes& body) {
  const auto text = utf8_text(body);
  if (!text) return std::unexpected(text.error());
  return resource::Css{cressa::parse_stylesheet(*text, url_, cressa::Origin::Author, lock_, &loader_)};
}

// The base is initialised before the members, so it reads `loader` and `url` while they are still
// whole; the moves come after.
NestedStylesheetHandler::NestedStylesheetHandler(StylesheetLoader loader, cressa::StyleLock lock,
                                                 brastel_traits::url::Url url, std::shared_ptr<::cressa::ImportRule> rule)
    : ResourceHandler(RequestKind::ImportedStylesheet, std::nullopt, loader.tx(), loader.shell_provider(),
                      loader.document_id(), url.href()),
      loader_(std::move(loader)),
      lock_(std::move(lock)),
      url_(std::move(url)),
      rule_(std::move(rule)) {}

std::expected<Resource, std::string> NestedStylesheetHandler::decode(const brastel_traits::net::Bytes& body) {
  const auto text = utf8_text(body);
  if (!text) return std::unexpected(text.error());  // the rule stays without its sheet
  const cressa::SharedStylesheet sheet = cressa::parse_stylesheet(*text, url_, cressa::Origin::Author, lock_, &loader_);
  // The sheet's own fonts are requested without a node, as an import belongs to a rule and not to
  // an element.
  fetch_font_face(loader_.tx(), loader_.document_id(), std::nullopt, *sheet, loader_.net_provider(),
                  loader_.shell_provider());
  {
    // Parsing and the font requests are finished by now, so the exclusive lock is held just for
    // the change of the shared rule.
    const std::unique_lock write(*lock_);
    rule_->set_sheet(sheet->parsed);
  }
  return resource::ImportedSheet{};
}

std::expected<Resource, std::string> FontFaceHandler::decode(const brastel_traits::net::Bytes& body) {
  // A format chosen from the rule or the URL wins over the bytes. Without one, unknown bytes give
  // an empty resource and no error.
  const std::optional<FontFormat> format = format_ ? format_ : sniff_font_format(body);
  if (!format) return resource::None{};
  // WOFF data that does not decompress goes on as it is; registering it then adds no faces.
  std::expected<std::vector<std::uint8_t>, pelvar::WoffError> decoded = std::unexpected(pelvar::WoffError::NotWoff);
  if (*format == FontFormat::Woff) decoded = pelvar::decode_woff(body);
  if (*format == FontFormat::Woff2) decoded = pelvar::decode_woff2(body);
  // `decoded` starts as an error, so a format such as Truetype, which skips both decoders, lands
  // in the second branch and is copied unchanged. The copy is needed because `body` is only
  // borrowed for this call.
  auto bytes = decoded ? std::make_shared<const brastel_traits::net::Bytes>(std::move(*decoded))
                       : std::make_shared<const brastel_traits::net::Bytes>(body);
  return resource::Font{std::move(bytes), family_};
}

}  // namespace brastel_dom::net
