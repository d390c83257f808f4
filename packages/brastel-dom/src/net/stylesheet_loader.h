#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "brastel_dom/cressa/style_engine.h"
#include "brastel_dom/document/document_event.h"
#include "brastel_traits/net.h"
#include "brastel_traits/shell.h"
#include "brastel_traits/url/url.h"

namespace brastel_dom::net {

// The document's hook for @import: what a sheet's imports need to be fetched and to come back on
// the document's channel. One is made for every author sheet the document parses.
class StylesheetLoader {
 public:
  // Imports nest to any depth; a chain this long is taken to be made up by the server.
  static constexpr std::size_t max_import_depth = 256;

  StylesheetLoader(document::DocumentEventSender tx, std::shared_ptr<brastel_traits::net::NetProvider> net_provider,
                   std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider, std::size_t document_id,
                   std::vector<std::string> chain = {})
      : tx_(std::move(tx)),
        net_provider_(std::move(net_provider)),
        shell_provider_(std::move(shell_provider)),
        document_id_(document_id),
        chain_(std::move(chain)) {}

  [[nodiscard]] const document::DocumentEventSender& tx() const noexcept { return tx_; }
  [[nodiscard]] const std::shared_ptr<brastel_traits::net::NetProvider>& net_provider() const noexcept {
    return net_provider_;
  }
  [[nodiscard]] const std::shared_ptr<brastel_traits::shell::ShellProvider>& shell_provider() const noexcept {
    return shell_provider_;
  }
  [[nodiscard]] std::size_t document_id() const noexcept { return document_id_; }
  // The URLs of the sheet this loader parses and of the sheets that imported it, outermost first.
  [[nodiscard]] const std::vector<std::string>& chain() const noexcept { return chain_; }
  // The same loader for a sheet loaded from `url` by this one's sheet.
  [[nodiscard]] StylesheetLoader nested(std::string url) const;

  // Fetches the sheet of an @import rule of a sheet whose base URL is `base`. A rule whose supports()
  // condition does not hold, a URL that does not resolve, or one that names a sheet of the chain (an
  // import cycle) is not fetched: the rule stays without its sheet.
  void request_stylesheet(const std::shared_ptr<::cressa::ImportRule>& rule, const brastel_traits::url::Url& base,
                          const cressa::StyleLock& lock) const;

 private:
  document::DocumentEventSender tx_;
  std::shared_ptr<brastel_traits::net::NetProvider> net_provider_;
  std::shared_ptr<brastel_traits::shell::ShellProvider> shell_provider_;
  std::size_t document_id_;
  std::vector<std::string> chain_;
};

}  // namespace brastel_dom::net
