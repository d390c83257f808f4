#pragma once

// Whole HTML pages as laid-out documents for the painter's tests, benchmarks and screenshots: the
// user-agent sheet, the gumbo parser, and a network provider that answers from a table of
// resources at once.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brastel_dom/document/document.h"

namespace brastel_paint_test {

using brastel_dom::document::BaseDocument;

struct Viewport {
  std::uint32_t width = 200;
  std::uint32_t height = 100;
  float scale = 1.0f;
};

// URL text to the bytes served for it.
using Resources = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

class Page {
 public:
  // `html` is a whole document ("<head>...</head><body>...</body>" inside the html element).
  Page(std::string_view html, Viewport viewport = {}, Resources resources = {});
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Resolves again (after a change, or for resources that arrived).
  void resolve();
  [[nodiscard]] BaseDocument& doc() { return *doc_; }
  [[nodiscard]] const BaseDocument& doc() const { return *doc_; }
  // The element with this id attribute.
  [[nodiscard]] brastel_traits::NodeId id(std::string_view element_id) const;

 private:
  std::shared_ptr<brastel_traits::net::NetProvider> net_;
  std::unique_ptr<BaseDocument> doc_;
};

// A small RGBA8 image as PNG bytes: `pixels` rows from the top.
[[nodiscard]] std::vector<std::uint8_t> png_bytes(std::uint32_t width, std::uint32_t height,
                                                  const std::vector<std::uint8_t>& rgba);
// A w x h PNG of four quadrants: red top-left, green top-right, blue bottom-left, yellow bottom-right.
[[nodiscard]] std::vector<std::uint8_t> quadrant_png(std::uint32_t width, std::uint32_t height);

}  // namespace brastel_paint_test
