#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "brastel_dom/cressa/style_engine.h"
#include "brastel_dom/document/document_event.h"
#include "brastel_dom/net/resource.h"
#include "brastel_dom/net/stylesheet_loader.h"
#include "brastel_traits/net.h"
#include "brastel_traits/shell.h"

namespace brastel_dom::net {

// The handler of one request the document makes. The provider calls `bytes` at most once, on any
// thread; the handler decodes there, posts the result on the document's channel and asks for a
// redraw. A handler dropped unanswered posts an error result instead, so that the document stops
// waiting for it (a render-blocking stylesheet would otherwise hold the document unpainted).
class ResourceHandler : public brastel_traits::net::NetHandler {
 public:
  ~ResourceHandler() override;
  ResourceHandler(const ResourceHandler&) = delete;
  ResourceHandler& operator=(const ResourceHandler&) = delete;

  void bytes(std::string resolved_url, brastel_traits::net::SharedBytes body) final;
  void bytes_with_image(std::string resolved_url, brastel_traits::net::SharedBytes body,
                        brastel_traits::net::DecodedImage image) final;
  [[nodiscard]] std::uint64_t request_id() const noexcept { return request_id_; }

 protected:
  ResourceHandler(RequestKind kind, std::optional<node::NodeRef> node, document::DocumentEventSender tx,
                  std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider, std::size_t document_id,
                  std::string requested_url);
  // Decodes the response into the resource to apply, or a short error text.
  [[nodiscard]] virtual std::expected<Resource, std::string> decode(const brastel_traits::net::Bytes& body) = 0;
  // The same, when the provider handed the decoded image along; only images use it.
  [[nodiscard]] virtual std::expected<Resource, std::string> decode_with_image(const brastel_traits::net::Bytes& body,
                                                                               brastel_traits::net::DecodedImage image) {
    (void)image;
    return decode(body);
  }

 private:
  void answer(std::optional<std::string> resolved_url, std::expected<Resource, std::string> result);

  RequestKind kind_;
  std::optional<node::NodeRef> node_;
  document::DocumentEventSender tx_;
  std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider_;
  std::size_t document_id_;
  std::uint64_t request_id_;
  std::string requested_url_;
  bool answered_ = false;
};

// The text of the error a handler dropped unanswered reports.
inline constexpr std::string_view request_dropped_error = "Request dropped";

// An element's own image or a background layer. An image the provider decoded already is taken as
// it is.
class ImageHandler final : public ResourceHandler {
 public:
  ImageHandler(document::DocumentEventSender tx, std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider,
               std::size_t document_id, std::string requested_url, ImageKind kind)
      : ResourceHandler(RequestKind::Image, std::nullopt, std::move(tx), std::move(shell_provider), document_id,
                        std::move(requested_url)),
        kind_(kind) {}

 private:
  std::expected<Resource, std::string> decode(const brastel_traits::net::Bytes& body) override;
  std::expected<Resource, std::string> decode_with_image(const brastel_traits::net::Bytes& body,
                                                         brastel_traits::net::DecodedImage image) override;
  ImageKind kind_;
};

// A stylesheet linked by a link element.
class StylesheetHandler final : public ResourceHandler {
 public:
  StylesheetHandler(node::NodeRef link, document::DocumentEventSender tx,
                    std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider, std::size_t document_id,
                    brastel_traits::url::Url url, cressa::StyleLock lock,
                    std::shared_ptr<brastel_traits::net::NetProvider> net_provider)
      : ResourceHandler(RequestKind::Stylesheet, link, tx, shell_provider, document_id, url.href()),
        url_(std::move(url)),
        lock_(std::move(lock)),
        loader_(std::move(tx), std::move(net_provider), std::move(shell_provider), document_id, {url_.href()}) {}

 private:
  std::expected<Resource, std::string> decode(const brastel_traits::net::Bytes& body) override;
  brastel_traits::url::Url url_;
  cressa::StyleLock lock_;
  StylesheetLoader loader_;
};

// The sheet of an @import rule. It is parsed where it arrives (its own imports are fetched from
// there), its web fonts are requested, and it is put into its rule under the style lock.
class NestedStylesheetHandler final : public ResourceHandler {
 public:
  NestedStylesheetHandler(StylesheetLoader loader, cressa::StyleLock lock, brastel_traits::url::Url url,
                          std::shared_ptr<::cressa::ImportRule> rule);

 private:
  std::expected<Resource, std::string> decode(const brastel_traits::net::Bytes& body) override;
  StylesheetLoader loader_;
  cressa::StyleLock lock_;
  brastel_traits::url::Url url_;
  std::shared_ptr<::cressa::ImportRule> rule_;
};

// The CSS format() keywords a web font can be fetched as.
enum class FontFormat : std::uint8_t {
  Collection,
  EmbeddedOpentype,
  Opentype,
  Svg,
  Truetype,
  Woff,
  Woff2,
  Unrecognised
};

// One source of an @font-face rule.
class FontFaceHandler final : public ResourceHandler {
 public:
  FontFaceHandler(std::optional<node::NodeRef> node, document::DocumentEventSender tx,
                  std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider, std::size_t document_id,
                  std::string requested_url, std::optional<FontFormat> format, std::string family)
      : ResourceHandler(RequestKind::Font, node, std::move(tx), std::move(shell_provider), document_id,
                        std::move(requested_url)),
        format_(format),
        family_(std::move(family)) {}

 private:
  std::expected<Resource, std::string> decode(const brastel_traits::net::Bytes& body) override;
  std::optional<FontFormat> format_;  // none: sniffed from the bytes
  std::string family_;
};

// Starts the web-font requests of a sheet: for each of its top-level @font-face rules the first
// usable source (not local(), not an SVG or EOT font, with an absolute URL).
void fetch_font_face(const document::DocumentEventSender& tx, std::size_t document_id,
                     std::optional<node::NodeRef> node, const cressa::Stylesheet& sheet,
                     const std::shared_ptr<brastel_traits::net::NetProvider>& net_provider,
                     const std::shared_ptr<brastel_traits::shell::ShellProvider>& shell_provider);

}  // namespace brastel_dom::net
