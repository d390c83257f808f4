#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "brastel_traits/url/url.h"

namespace brastel_dom {

// A shared, immutable parsed absolute URL; copies share one parse.
class DocumentUrl {
 public:
  explicit DocumentUrl(brastel_traits::url::Url url)
      : url_(std::make_shared<const brastel_traits::url::Url>(std::move(url))) {}

  // Parses a text as an absolute URL (WHATWG URL standard).
  [[nodiscard]] static std::expected<DocumentUrl, brastel_traits::url::UrlError> from_str(std::string_view text) {
    auto parsed = brastel_traits::url::Url::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    return DocumentUrl(std::move(*parsed));
  }

  [[nodiscard]] const brastel_traits::url::Url& url() const noexcept { return *url_; }
  [[nodiscard]] const brastel_traits::url::Url* operator->() const noexcept { return url_.get(); }
  [[nodiscard]] const std::shared_ptr<const brastel_traits::url::Url>& shared() const noexcept { return url_; }

 private:
  std::shared_ptr<const brastel_traits::url::Url> url_;
};

}  // namespace brastel_dom
