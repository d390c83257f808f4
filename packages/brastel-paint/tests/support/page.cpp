/*
 * Builds a laid-out document from HTML text and a table of resource bytes, and makes small PNG
 * images as byte vectors. The Page constructor gives the document an in-memory network provider,
 * parses the markup under a new html element and resolves twice. Requests for URLs outside the
 * table are held by the provider until the page is destroyed. The PNG helpers do not depend on the
 * page.
 */
#include "page.h"

#include <png.h>

#include "brastel_dom/cressa/style_engine.h"
#include "brastel_dom/html/parser_provider.h"
#include "brastel_dom/mutator/mutator.h"
#include "kestrin_common/fatal.h"

namespace brastel_paint_test {

namespace {

// The lookup compares the whole text of the request's href(), so a table key must be the complete
// URL, not the relative path written in the markup.
class TableNet final : public brastel_traits::net::NetProvider {
 public:
  explicit TableNet(Resources resources) : resources_(std::move(resources)) {}
  void fetch(std::size_t, brastel_traits::net::Request request,
             std::unique_ptr<brastel_traits::net::NetHandler> handler) override {
    const std::string url = request.url.href();
    const auto found = resources_.find(url);
    if (found == resources_.end()) {
      unanswered_.push_back(std::move(handler));  // never answered: the resource stays missing
      return;
    }
    // The answer is delivered before fetch returns. The bytes are copied out of the table, so the
    // same URL can be asked for again.
    handler->bytes(url, std::make_shared<const brastel_traits::net::Bytes>(found->second));
  }

 private:
  Resources resources_;

 public:
  // Public so that ~Page can empty it.
  std::vector<std::unique_ptr<brastel_traits::net::NetHandler>> unanswered_;
};

}  // namespace

Page::Page(std::string_view html, Viewport viewport, Resources resources) {
  brastel_dom::document::DocumentConfig config;
  config.base_url = "https://kestrin.test/";
  auto net = std::make_shared<TableNet>(std::move(resources));
  net_ = net;
  config.net_provider = net;
  config.html_parser_provider = std::make_shared<brastel_dom::html::GumboHtmlParserProvider>();
  config.viewport = brastel_dom::document::DocumentViewport{viewport.width, viewport.height, viewport.scale, 1.0f};
  doc_ = std::make_unique<BaseDocument>(std::move(config));
  {
    // The inner block ends the mutator's life before the viewport is set and the document is
    // resolved.
    auto m = doc_->mutate();
    const brastel_traits::NodeId root = m.create_element(brastel_dom::node::QualName::html("html"), {});
    m.append_children(brastel_traits::NodeId{0}, std::vector<brastel_traits::NodeId>{root});
    m.set_inner_html(root, html);
  }
  doc_->set_viewport({viewport.width, viewport.height, viewport.scale, 1.0f});
  // Resources answer at once; the second pass takes up what arrived.
  resolve();
  resolve();
}

// A destructor's body runs before its members are destroyed, so doc_ still exists while the held
// handlers are released. The cast holds because the constructor only ever stores a TableNet in
// net_.
Page::~Page() {
  // Requests still held are dropped while the document can still take their answers.
  static_cast<TableNet*>(net_.get())->unanswered_.clear();
}

void Page::resolve() { doc_->resolve(0); }

brastel_traits::NodeId Page::id(std::string_view element_id) const {
  static const kestrin_common::Atom id_attr("id");
  std::optional<brastel_traits::NodeId> found;
  doc_->visit_preorder(brastel_traits::NodeId{0}, [&](const brastel_dom::node::Node& n) {
    if (n.attr(id_attr) == element_id) found = n.id;
    return !found;
  });
  // An unknown id is a fatal error rather than an empty result, so tests use the returned id
  // without a check.
  if (!found) kestrin_common::fatal("no element with that id");
  return *found;
}

// `rgba` must hold width * height * 4 bytes, as a row stride of 0 tells libpng that the rows are
// packed. The first write has no buffer and only reports the size needed; the second fills the
// buffer.
std::vector<std::uint8_t> png_bytes(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> quadrant_png(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Halves round down: for width 5 the left half is columns 0 and 1, the right half columns 2
      // to 4.
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      const std::uint8_t r = (!bottom && !right) || (bottom && right) ? 255 : 0;
      const std::uint8_t g = right ? 255 : 0;
      const std::uint8_t b = bottom && !right ? 255 : 0;
      rgba.insert(rgba.end(), {r, g, b, 255});
    }
  }
  return png_bytes(width, height, rgba);
}

}  // namespace brastel_paint_test
