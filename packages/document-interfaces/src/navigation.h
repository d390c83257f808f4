#pragma once

#include <cstddef>
#include <string>

#include "brastel_traits/net.h"

namespace brastel_traits::navigation {

// A navigation request (a form submission).
struct NavigationOptions {
  url::Url url;
  std::string content_type;
  std::size_t source_document = 0;  // id of the document that asks
  net::HttpMethod method = net::HttpMethod::Get;
  net::Body document_resource;

  NavigationOptions(url::Url target, std::string type, std::size_t source)
      : url(std::move(target)), content_type(std::move(type)), source_document(source) {}

  [[nodiscard]] NavigationOptions set_method(net::HttpMethod new_method) && {
    method = new_method;
    return std::move(*this);
  }
  [[nodiscard]] NavigationOptions set_document_resource(net::Body body) && {
    document_resource = std::move(body);
    return std::move(*this);
  }
};

// Receives navigation requests; the document does not wait for or observe the outcome.
class NavigationProvider {
 public:
  virtual ~NavigationProvider() = default;
  virtual void navigate_to(NavigationOptions options) = 0;
};

class DummyNavigationProvider final : public NavigationProvider {
 public:
  void navigate_to(NavigationOptions) override {}
};

}  // namespace brastel_traits::navigation
