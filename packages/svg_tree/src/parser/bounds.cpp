/*
 * Works out boxes from the leaves up. finish_bounds recurses through finish_group and finish_node,
 * which store each node's absolute box and hand it to the parent for a union, dropping childless
 * groups on the way. object_bounding_box changes nothing: it gives a node's box in a chosen space,
 * for paths from the geometry without its stroke.
 */
#include <algorithm>

#include "svg_tree/parser/converter.h"

namespace svg_tree::parser {

std::optional<Rect> object_bounding_box(const Node& node, const Transform& to_space) {
  if (const Path* p = node.path()) return p->data.bounds_under(to_space * p->abs_transform);
  if (const Group* g = node.group()) {
    std::optional<Rect> out;
    for (const Node& child : g->children) {
      if (auto b = object_bounding_box(child, to_space)) out = out ? out->union_with(*b) : *b;
    }
    return out;
  }
  if (const Image* i = node.image()) return (to_space * i->abs_transform).map_rect(Rect::from_xywh(0, 0, i->size.width, i->size.height));
  if (const Text* t = node.text()) {
    if (t->flattened.children.empty()) return std::nullopt;
    return (to_space * t->abs_transform).map_rect(t->bounding_box);
  }
  return std::nullopt;
}

namespace {

std::optional<Rect> finish_node(Node& node);

std::optional<Rect> finish_group(Group& group) {
  std::optional<Rect> out;
  for (Node& child : group.children) {
    if (auto b = finish_node(child)) out = out ? out->union_with(*b) : *b;
  }
  // Empty groups draw nothing.
  std::erase_if(group.children, [](const Node& n) { return n.group() && n.group()->children.empty(); });
  group.abs_bounding_box = out.value_or(Rect{});
  // The layer box is the absolute box taken back into the group's own space, which needs an
  // invertible transform; a group scaled to zero width gets an empty box instead.
  if (auto inverse = group.abs_transform.inverted(); inverse && out) {
    group.layer_bounding_box = inverse->map_rect(*out);
  } else {
    group.layer_bounding_box = Rect{};
  }
  return out;
}

std::optional<Rect> finish_node(Node& node) {
  if (Group* g = node.group()) return finish_group(*g);
  if (Path* p = node.path()) {
    p->abs_bounding_box = p->abs_transform.map_rect(p->stroke_bounding_box);
    return p->abs_bounding_box;
  }
  if (Text* t = node.text()) {
    // The result is dropped because the text's own box comes from its layout, not from its
    // outlines.
    finish_group(t->flattened);
    t->abs_bounding_box = t->abs_transform.map_rect(t->bounding_box);
    return t->abs_bounding_box;
  }
  if (auto* i = std::get_if<Image>(&node)) {
    i->abs_bounding_box = i->abs_transform.map_rect(Rect::from_xywh(0, 0, i->size.width, i->size.height));
    return i->abs_bounding_box;
  }
  return std::nullopt;
}

}  // namespace

void finish_bounds(Group& group) { finish_group(group); }

}  // namespace svg_tree::parser
