// Arbitrary markup as an HTML fragment through the document pipeline as it stands: gumbo parses it
// into the body, the style engine styles it with the user-agent sheet, and the box-layout engine
// lays it out; then the first half of the input is parsed again into the first element it made
// (another fragment context: a table, a select, a template...), and the document is restyled and
// laid out again at another viewport. Every layout box must be finite.
//
// Layout-tree construction is not built yet: the layout tests' stand-in (layout_support.h) gives
// the layout its children. Text layout, hit testing and painting join the pipeline here as they land.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "../tests/layout_support.h"
#include "brastel_dom/cressa/style_engine.h"
#include "brastel_dom/layout/dispatch.h"
#include "brastel_dom/text/text_engine.h"
#include "kestrin_common/fatal.h"

namespace {

using namespace brastel_dom;
using namespace brastel_dom::testing;

void lay_out(BaseDocument& doc, NodeId root, float width, float height) {
  doc.resolve_stylist(0);
  Prepared prepared;
  prepare(doc, root, prepared);
  layout::compute_root_layout(doc, root, width, height);
  layout::round_layout(doc, root);
  doc.visit_preorder(root, [&](const node::Node& n) {
    const auto& box = n.final_layout();
    if (!std::isfinite(box.location.x) || !std::isfinite(box.location.y) || !std::isfinite(box.size.width) ||
        !std::isfinite(box.size.height)) {
      kestrin_common::fatal("layout produced a box that is not finite");
    }
    return true;
  });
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
  lay_out(*doc, frame.html, 800, 600);

  if (const auto first = first_element_child(*doc, frame.body)) {
    {
      auto m = doc->mutate();
      m.set_inner_html(*first, html.substr(0, html.size() / 2));
    }
    lay_out(*doc, frame.html, 320, 200);
    {
      auto m = doc->mutate();
      m.remove_and_drop_node(*first);
    }
    lay_out(*doc, frame.html, 1, 1);
  }
  return 0;
}
