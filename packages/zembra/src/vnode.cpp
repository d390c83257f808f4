/*
 * Builds the values a render returns and checks them against their template. The VNode
 * constructors all end in the one that compares slot counts, while DynamicNode picks its kind from
 * what it is given, so an empty optional or list becomes a placeholder. A VNode is a shared handle
 * to its data, which is why fresh_copy has to rebuild nested nodes instead of copying handles.
 */
#include "zembra/vnode.h"

#include <utility>

#include "kestrin_common/fatal.h"

namespace zembra {

namespace {

// A template is identified by its address, so all placeholders must share this one static
// instance.
const Template& placeholder_template() {
  static const Template instance{"placeholder", {tpl::dyn(0)}};
  return instance;
}

}  // namespace

VNode::VNode(const Template& tmpl) : VNode(tmpl, std::vector<DynamicNode>{}, std::vector<Attribute>{}) {}

VNode::VNode(const Template& tmpl, std::vector<DynamicNode> nodes)
    : VNode(tmpl, std::move(nodes), std::vector<Attribute>{}) {}

VNode::VNode(const Template& tmpl, std::vector<DynamicNode> nodes, std::vector<Attribute> attributes)
    : data_(std::make_shared<detail::VNodeData>()) {
  if (nodes.size() != tmpl.node_slot_count()) {
    kestrin_common::fatal("zembra: template \"" + tmpl.name() + "\" has " + std::to_string(tmpl.node_slot_count()) +
                          " node slots, the render gave " + std::to_string(nodes.size()));
  }
  if (attributes.size() != tmpl.attribute_slot_count()) {
    kestrin_common::fatal("zembra: template \"" + tmpl.name() + "\" has " +
                          std::to_string(tmpl.attribute_slot_count()) + " attribute slots, the render gave " +
                          std::to_string(attributes.size()));
  }
  // Only the address is kept, so the template must outlive every node made from it.
  data_->tmpl = &tmpl;
  data_->nodes = std::move(nodes);
  data_->attributes = std::move(attributes);
}

// Writes into the shared data, so other handles to the same node see the key too. The handle it is
// called on is left empty.
VNode VNode::with_key(std::string key) && {
  data_->key = std::move(key);
  return std::move(*this);
}

VNode VNode::placeholder() { return VNode(placeholder_template(), {DynamicNode()}); }

const Template& VNode::get_template() const noexcept { return *data_->tmpl; }

const std::optional<std::string>& VNode::key() const noexcept { return data_->key; }

DynamicNode::DynamicNode(VNode node) : kind_(Kind::Template) { children_.push_back(std::move(node)); }

// Without a value the member defaults stand, which make a placeholder.
DynamicNode::DynamicNode(std::optional<VNode> node) {
  if (node) {
    kind_ = Kind::Template;
    children_.push_back(std::move(*node));
  }
}

DynamicNode::DynamicNode(std::vector<VNode> children) {
  // An empty list still needs a node in the document to mark its place.
  if (!children.empty()) {
    kind_ = Kind::Fragment;
    children_ = std::move(children);
  }
}

DynamicNode DynamicNode::component(Component component) {
  if (!component) kestrin_common::fatal("zembra: a component slot needs a component function");
  DynamicNode node;
  node.kind_ = Kind::Component;
  node.component_ = component;
  return node;
}

namespace detail {

// Copies content only: mounted, owner and the id lists keep their defaults, as do id_ and scope_
// of each dynamic node, so the copy can be mounted in a place of its own.
std::shared_ptr<VNodeData> VNodeData::fresh_copy() const {
  auto copy = std::make_shared<VNodeData>();
  copy->tmpl = tmpl;
  copy->key = key;
  copy->attributes = attributes;
  copy->nodes.reserve(nodes.size());
  for (const auto& node : nodes) {
    DynamicNode fresh;
    fresh.kind_ = node.kind_;
    fresh.text_ = node.text_;
    fresh.component_ = node.component_;
    // Copying the child VNode would share its data, mount state included, so each child is copied
    // recursively.
    for (const auto& child : node.children_) fresh.children_.push_back(VNode(child.data_->fresh_copy()));
    copy->nodes.push_back(std::move(fresh));
  }
  return copy;
}

}  // namespace detail
}  // namespace zembra
