/*
 * Turns a declared tree of nodes into lookup tables once, at construction. The constructor walks
 * each root depth first through index, which records the path of every node slot and groups
 * attribute slots by the element that carries them. A slot used twice is caught during the walk, a
 * gap only after the last root, since any root may hold the missing number. The tpl builders just
 * fill in values, so numbering mistakes surface when a Template is constructed from them.
 */
#include "zembra/template.h"

#include <limits>
#include <utility>

#include "kestrin_common/fatal.h"

namespace zembra {

namespace {

// Callers go straight on after this call without a return, so it must not come back: the code
// behind each check relies on the check having held.
[[noreturn]] void malformed(const std::string& name, const std::string& what) {
  kestrin_common::fatal("zembra: template \"" + name + "\": " + what);
}

}  // namespace

// Messages use name_, because the parameter has already been moved from when the body runs.
Template::Template(std::string name, std::vector<TemplateNode> roots) : name_(std::move(name)), roots_(std::move(roots)) {
  if (roots_.empty()) malformed(name_, "a template needs at least one root");
  // A root index is stored in one byte, so 256 roots (0 to 255) is the limit; one more would wrap
  // to 0.
  if (roots_.size() > std::numeric_limits<std::uint8_t>::max() + std::size_t{1}) malformed(name_, "too many roots");
  // Sized before the walk and not resized during it, so the reference index takes into this vector
  // survives the recursion.
  root_info_.resize(roots_.size());
  for (std::size_t root = 0; root < roots_.size(); ++root) {
    TemplatePath path{static_cast<std::uint8_t>(root)};
    index(roots_[root], path, root);
  }
  // Slots may appear in any order in the tree; their numbers must still cover 0..n-1 once each.
  for (std::size_t slot = 0; slot < attribute_owner_.size(); ++slot) {
    // The vector is as long as the highest slot plus one, and the maximum value marks an unclaimed
    // number. With slots 0 and 2 the size is 3 and entry 1 still holds the marker.
    if (attribute_owner_[slot] == std::numeric_limits<std::size_t>::max()) {
      malformed(name_, "attribute slot " + std::to_string(slot) + " is missing");
    }
  }
  for (std::size_t slot = 0; slot < node_paths_.size(); ++slot) {
    if (node_paths_[slot].empty()) malformed(name_, "node slot " + std::to_string(slot) + " is missing");
  }
}

void Template::index(const TemplateNode& node, TemplatePath& path, std::size_t root) {
  RootInfo& info = root_info_[root];
  switch (node.kind) {
    case TemplateNode::Kind::Text:
      return;
    case TemplateNode::Kind::Dynamic: {
      if (node.slot >= node_paths_.size()) node_paths_.resize(node.slot + 1);
      // An empty path means the slot is unclaimed. That works because a recorded path holds at
      // least the root index.
      if (!node_paths_[node.slot].empty()) malformed(name_, "node slot " + std::to_string(node.slot) + " is used twice");
      node_paths_[node.slot] = path;
      // A path of length one is the root itself. Such a slot goes into dynamic_slot and stays out
      // of node_slots.
      if (path.size() == 1) {
        info.dynamic_slot = node.slot;
      } else {
        info.node_slots.push_back(node.slot);
      }
      return;
    }
    case TemplateNode::Kind::Element:
      break;
  }
  std::vector<std::size_t> slots;
  for (const auto& attribute : node.attributes) {
    if (attribute.kind == TemplateAttribute::Kind::Dynamic) slots.push_back(attribute.slot);
  }
  if (!slots.empty()) {
    // The index that the push_back below will give this element; the owner entries are written
    // with it in advance.
    const std::size_t element = attribute_elements_.size();
    for (std::size_t slot : slots) {
      if (slot >= attribute_owner_.size()) attribute_owner_.resize(slot + 1, std::numeric_limits<std::size_t>::max());
      if (attribute_owner_[slot] != std::numeric_limits<std::size_t>::max()) {
        malformed(name_, "attribute slot " + std::to_string(slot) + " is used twice");
      }
      attribute_owner_[slot] = element;
    }
    // Recorded before the children are visited, so a parent precedes its descendants and the list
    // stays in document order.
    attribute_elements_.push_back(AttributeElement{path, std::move(slots)});
    info.attribute_elements.push_back(element);
    if (path.size() == 1) info.attribute_element = element;
  }
  if (node.children.size() > std::numeric_limits<std::uint8_t>::max() + std::size_t{1}) {
    malformed(name_, "an element has more than 256 children");
  }
  // One path vector serves the whole walk: each child pushes its index and pops it afterwards, and
  // recorded slots keep copies. The first child of root 0's second child is seen at [0,1,0].
  for (std::size_t child = 0; child < node.children.size(); ++child) {
    path.push_back(static_cast<std::uint8_t>(child));
    index(node.children[child], path, root);
    path.pop_back();
  }
}

namespace tpl {

TemplateNode el(std::string tag, std::vector<TemplateAttribute> attributes, std::vector<TemplateNode> children) {
  TemplateNode node;
  node.kind = TemplateNode::Kind::Element;
  node.tag = std::move(tag);
  node.attributes = std::move(attributes);
  node.children = std::move(children);
  return node;
}

TemplateNode el_ns(std::string tag, std::string ns, std::vector<TemplateAttribute> attributes,
                   std::vector<TemplateNode> children) {
  TemplateNode node = el(std::move(tag), std::move(attributes), std::move(children));
  node.ns = std::move(ns);
  return node;
}

TemplateNode text(std::string text) {
  TemplateNode node;
  node.kind = TemplateNode::Kind::Text;
  node.text = std::move(text);
  return node;
}

// Accepts any number; whether it is unique and leaves no gap is checked by the Template
// constructor.
TemplateNode dyn(std::size_t slot) {
  TemplateNode node;
  node.kind = TemplateNode::Kind::Dynamic;
  node.slot = slot;
  return node;
}

TemplateAttribute attr(std::string name, std::string value) {
  return TemplateAttribute{TemplateAttribute::Kind::Static, std::move(name), std::move(value), std::nullopt, 0};
}

TemplateAttribute attr_ns(std::string name, std::string ns, std::string value) {
  return TemplateAttribute{TemplateAttribute::Kind::Static, std::move(name), std::move(value), std::move(ns), 0};
}

TemplateAttribute dyn_attr(std::size_t slot) {
  return TemplateAttribute{TemplateAttribute::Kind::Dynamic, {}, {}, std::nullopt, slot};
}

}  // namespace tpl
}  // namespace zembra
