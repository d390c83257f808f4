#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "brastel_dom/net/resource.h"
#include "brastel_dom/node/node.h"
#include "brastel_dom/util/channel.h"

namespace brastel_dom::document {

// One finished request, posted on the document's channel by a network handler.
struct DocumentEvent {
  // The node the request was made for (a linked sheet's link, the element whose sheet declared
  // font faces); image and @import requests carry none.
  std::optional<node::NodeRef> node;
  std::optional<std::string> resolved_url;
  std::expected<net::Resource, std::string> result;
  std::uint64_t request_id = 0;
  net::RequestKind kind = net::RequestKind::Other;
};

using DocumentEventSender = util::Sender<DocumentEvent>;
using DocumentEventReceiver = util::Receiver<DocumentEvent>;

}  // namespace brastel_dom::document
