#pragma once

#include <cstddef>
#include <memory>

#include "brastel_dom/document/document_event.h"
#include "brastel_traits/net.h"
#include "brastel_traits/shell.h"

namespace brastel_dom::net {

// The document's hook for @import: what a sheet's imports need to be fetched and to come back on
// the document's channel. One is made for every author sheet the document parses.
class StylesheetLoader {
 public:
  StylesheetLoader(document::DocumentEventSender tx, std::shared_ptr<brastel_traits::net::NetProvider> net_provider,
                   std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider, std::size_t document_id)
      : tx_(std::move(tx)),
        net_provider_(std::move(net_provider)),
        shell_provider_(std::move(shell_provider)),
        document_id_(document_id) {}

  [[nodiscard]] const document::DocumentEventSender& tx() const noexcept { return tx_; }
  [[nodiscard]] const std::shared_ptr<brastel_traits::net::NetProvider>& net_provider() const noexcept {
    return net_provider_;
  }
  [[nodiscard]] const std::shared_ptr<brastel_traits::shell::ShellProvider>& shell_provider() const noexcept {
    return shell_provider_;
  }
  [[nodiscard]] std::size_t document_id() const noexcept { return document_id_; }

 private:
  document::DocumentEventSender tx_;
  std::shared_ptr<brastel_traits::net::NetProvider> net_provider_;
  std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider_;
  std::size_t document_id_;
};

}  // namespace brastel_dom::net
