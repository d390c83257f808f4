#include "brastel_dom/net/resource_handler.h"

#include <string_view>

#include "kestrin_common/bytes.h"
#include "kestrin_common/utf8.h"

namespace brastel_dom::net {
namespace {

std::atomic<std::uint64_t> next_request_id{0};

}  // namespace

ResourceHandler::ResourceHandler(std::optional<node::NodeRef> node, document::DocumentEventSender tx,
                                 std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider,
                                 std::size_t document_id, std::string requested_url)
    : node_(node),
      tx_(std::move(tx)),
      shell_provider_(std::move(shell_provider)),
      document_id_(document_id),
      request_id_(next_request_id.fetch_add(1, std::memory_order_relaxed)),
      requested_url_(std::move(requested_url)) {}

ResourceHandler::~ResourceHandler() {
  if (!answered_) answer(requested_url_, std::unexpected(std::string(request_dropped_error)));
}

void ResourceHandler::bytes(std::string resolved_url, brastel_traits::net::SharedBytes body) {
  static const brastel_traits::net::Bytes no_bytes;
  auto result = decode(body ? *body : no_bytes);
  answer(std::move(resolved_url), std::move(result));
}

void ResourceHandler::answer(std::optional<std::string> resolved_url, std::expected<Resource, std::string> result) {
  answered_ = true;
  // A document that is gone no longer receives; that is not an error here.
  (void)tx_.send(document::DocumentEvent{node_, std::move(resolved_url), std::move(result), request_id_});
  shell_provider_->request_redraw();
}

std::expected<Resource, std::string> ImageHandler::decode(const brastel_traits::net::Bytes&) {
  // Raster and SVG decoding come with the image decoders of resource loading; until then no bytes
  // decode as an image.
  (void)kind_;
  return std::unexpected(std::string("Could not parse image"));
}

std::expected<Resource, std::string> StylesheetHandler::decode(const brastel_traits::net::Bytes& body) {
  const std::string_view text = kestrin_common::as_text(body);
  if (!kestrin_common::is_valid_utf8(text)) return std::unexpected(std::string("Invalid UTF8"));
  return resource::Css{cressa::parse_stylesheet(text, url_, cressa::Origin::Author, lock_, &loader_)};
}

}  // namespace brastel_dom::net
