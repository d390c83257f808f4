#include "brastel_dom/net/stylesheet_loader.h"

#include <algorithm>

#include "brastel_dom/net/resource_handler.h"

namespace brastel_dom::net {

StylesheetLoader StylesheetLoader::nested(std::string url) const {
  std::vector<std::string> chain = chain_;
  chain.push_back(std::move(url));
  return StylesheetLoader(tx_, net_provider_, shell_provider_, document_id_, std::move(chain));
}

void StylesheetLoader::request_stylesheet(const std::shared_ptr<::cressa::ImportRule>& rule,
                                          const brastel_traits::url::Url& base, const cressa::StyleLock& lock) const {
  // An import whose supports() condition does not hold is refused: nothing is fetched.
  if (!net_provider_ || !rule->supports_holds()) return;
  auto url = base.join(rule->url());
  if (!url) return;
  // A sheet that imports itself, directly or through others, is not fetched again.
  if (std::find(chain_.begin(), chain_.end(), url->href()) != chain_.end()) return;
  if (chain_.size() >= max_import_depth) return;
  brastel_traits::net::Request request = brastel_traits::net::Request::get(*url);
  auto handler = std::make_unique<NestedStylesheetHandler>(nested(url->href()), lock, std::move(*url), rule);
  net_provider_->fetch(document_id_, std::move(request), std::move(handler));
}

}  // namespace brastel_dom::net
