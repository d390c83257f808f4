#pragma once

// Documents resolved from a body of HTML at 800 x 600, and the boxes of their elements in document
// coordinates, for the layout tests.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brastel_dom/layout/inline.h"
#include "test_support.h"

namespace brastel_dom::testing {

struct Laid {
  TestDocument doc;
  Frame frame;
};

// A document whose body holds `html`, styled with the user-agent sheet and resolved at 800 x 600.
inline std::unique_ptr<Laid> lay_out(std::string_view html, std::string_view body_style = "margin: 0") {
  auto laid = std::make_unique<Laid>();
  BaseDocument& doc = *laid->doc;
  doc.add_user_agent_stylesheet(brastel_dom::cressa::html_user_agent_stylesheet());
  {
    auto m = doc.mutate();
    laid->frame = make_frame(m);
    m.set_attribute(laid->frame.body, QualName::plain("style"), body_style);
    m.set_inner_html(laid->frame.body, html);
  }
  doc.set_viewport({800, 600, 1.0f, 1.0f});
  doc.resolve(0);
  return laid;
}

// A document parsed from the inside of an `html` element (`head` and `body` as written), with the
// user-agent sheet, resolved at 800 x 600. Only `frame.html` is set.
inline std::unique_ptr<Laid> lay_out_document(std::string_view html) {
  auto laid = std::make_unique<Laid>();
  BaseDocument& doc = *laid->doc;
  doc.add_user_agent_stylesheet(brastel_dom::cressa::html_user_agent_stylesheet());
  {
    auto m = doc.mutate();
    laid->frame.html = element(m, "html");
    append(m, NodeId{0}, {laid->frame.html});
    m.set_inner_html(laid->frame.html, html);
  }
  doc.set_viewport({800, 600, 1.0f, 1.0f});
  doc.resolve(0);
  return laid;
}

inline std::optional<NodeId> find_id(const BaseDocument& doc, NodeId from, std::string_view id) {
  static const kestrin_common::Atom id_attr("id");
  std::optional<NodeId> found;
  doc.visit_preorder(from, [&](const node::Node& n) {
    if (n.attr(id_attr) == id) found = n.id;
    return !found;
  });
  return found;
}

struct Box {
  float x, y, width, height;
};

// The border box of a node in document coordinates; an inline element without a box of its own
// gives the union of its text fragments.
inline Box box_of(const Laid& laid, NodeId id) {
  const BaseDocument& doc = *laid.doc.doc;
  const node::Node& node = doc.node(id);
  const auto [x, y] = node.absolute_position(0, 0);
  if (node.layout_children.get().has_value() || !node.layout_parent) {
    return Box{x, y, node.final_layout().size.width, node.final_layout().size.height};
  }
  // An inline element: find its inline root among its layout ancestors.
  NodeId root = *node.layout_parent;
  while (!doc.node(root).flags.contains(node::NodeFlags::IS_INLINE_ROOT) && doc.node(root).layout_parent) {
    root = *doc.node(root).layout_parent;
  }
  const node::Node& root_node = doc.node(root);
  const auto [rx, ry] = root_node.absolute_position(0, 0);
  const layout::Layout& r = root_node.final_layout();
  const float ox = rx + r.border.left + r.padding.left;
  const float oy = ry + r.border.top + r.padding.top;
  std::optional<Box> box;
  for (const layout::InlineFragment& f : layout::inline_fragments(doc, root, id)) {
    const Box b{ox + f.x, oy + f.y, f.width, f.height};
    if (!box) {
      box = b;
      continue;
    }
    const float x0 = std::min(box->x, b.x), y0 = std::min(box->y, b.y);
    const float x1 = std::max(box->x + box->width, b.x + b.width), y1 = std::max(box->y + box->height, b.y + b.height);
    box = Box{x0, y0, x1 - x0, y1 - y0};
  }
  return box.value_or(Box{ox, oy, 0, 0});
}

inline Box box_of(const Laid& laid, std::string_view id) {
  const auto node = find_id(*laid.doc.doc, laid.frame.html, id);
  EXPECT_TRUE(node) << id;
  return node ? box_of(laid, *node) : Box{};
}

// The node with this id attribute; a missing one is a broken test.
inline NodeId id_of(const Laid& laid, std::string_view id) {
  const auto node = find_id(*laid.doc.doc, laid.frame.html, id);
  if (!node) kestrin_common::fatal("no element with that id");
  return *node;
}

}  // namespace brastel_dom::testing
