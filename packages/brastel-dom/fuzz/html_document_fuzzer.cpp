// Arbitrary markup as an HTML fragment through the document pipeline as it stands: gumbo parses it
// into the body, and the resolve pipeline styles it with the user-agent sheet, builds the layout
// tree, lays its text out and lays it out; every layout box must be finite, and every inline root
// answers a text position for points inside and outside its box. Then the first half of the input
// is parsed again into the first element it made (another fragment context: a table, a select, a
// template...), and the document is resolved again at another viewport and scale; then that element
// is removed and the document resolved once more at a single pixel.
//
// Hit testing and painting into a recording scene join the pipeline here as they land.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "../tests/test_support.h"
#include "brastel_dom/cressa/style_engine.h"
#include "brastel_dom/text/text_engine.h"
#include "kestrin_common/fatal.h"

namespace {

using namespace brastel_dom;
using namespace brastel_dom::testing;

bool finite(const layout::Layout& box) {
  return std::isfinite(box.location.x) && std::isfinite(box.location.y) && std::isfinite(box.size.width) &&
         std::isfinite(box.size.height);
}

// Every box of the layout tree below `id` (anonymous blocks and pseudo-elements included).
void check_layout_tree(const BaseDocument& doc, NodeId id, std::size_t depth) {
  if (depth > 100000) kestrin_common::fatal("the layout tree has a cycle");
  const node::Node& n = doc.node(id);
  if (!finite(n.final_layout())) kestrin_common::fatal("layout produced a box that is not finite");
  if (n.flags.contains(node::NodeFlags::IS_INLINE_ROOT)) {
    const auto& box = n.final_layout();
    (void)n.text_offset_at_point(box.size.width / 2, box.size.height / 2);
    (void)n.text_offset_at_point(-1, -1);
    (void)n.text_offset_at_point(box.size.width + 1, box.size.height + 1);
  }
  const auto& children = n.layout_children.get();
  if (!children) return;
  for (NodeId child : *children) check_layout_tree(doc, child, depth + 1);
}

void resolve(BaseDocument& doc, NodeId root, std::uint32_t width, std::uint32_t height, float scale) {
  doc.set_viewport({width, height, scale, 1.0f});
  doc.resolve(0);
  check_layout_tree(doc, root, 0);
}

// The first element child of `parent`, if any.
std::optional<NodeId> first_element_child(const BaseDocument& doc, NodeId parent) {
  for (NodeId child : doc.node(parent).children) {
    if (doc.node(child).is_element()) return child;
  }
  return std::nullopt;
}

// A document whose network loads nothing: every request is dropped at once, as a provider does
// when a load fails (a provider that kept requests forever would keep their handlers, and the
// document they point back to, alive).
std::unique_ptr<BaseDocument> make_document() {
  DocumentConfig config;
  config.base_url = "https://kestrin.test/app/";
  config.ua_stylesheets = std::vector<std::string>{};
  config.shell_provider = std::make_shared<brastel_traits::shell::DummyShellProvider>();
  config.net_provider = std::make_shared<brastel_traits::net::DummyNetProvider>();
  config.html_parser_provider = std::make_shared<html::GumboHtmlParserProvider>();
  // One font context for every document, as the browser's documents share theirs: loading the
  // system's fonts once.
  static const text::SharedFontContext fonts = text::make_default_font_context();
  config.font_ctx = fonts;
  return std::make_unique<BaseDocument>(std::move(config));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const auto doc = make_document();
  doc->add_user_agent_stylesheet(brastel_dom::cressa::html_user_agent_stylesheet());
  Frame frame;
  {
    auto m = doc->mutate();
    frame = make_frame(m);
    m.set_inner_html(frame.body, html);
  }
  resolve(*doc, frame.html, 800, 600, 1.0f);

  if (const auto first = first_element_child(*doc, frame.body)) {
    {
      auto m = doc->mutate();
      m.set_inner_html(*first, html.substr(0, html.size() / 2));
    }
    resolve(*doc, frame.html, 640, 400, 2.0f);
    {
      auto m = doc->mutate();
      m.remove_and_drop_node(*first);
    }
    resolve(*doc, frame.html, 1, 1, 1.0f);
  }
  return 0;
}
