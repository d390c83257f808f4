#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zembra/attribute.h"
#include "zembra/ids.h"
#include "zembra/template.h"

namespace zembra {

class Scope;
class VNode;
class DynamicNode;

// A component is a function of its scope that returns the element tree to show. Components take no
// properties: what they need comes from contexts (Scope::use_context) and their own hooks. The
// function's address is the component's identity: a slot that keeps the same function keeps its
// component instance, and the parent's renders do not render it again.
using Element = VNode;
using Component = Element (*)(Scope&);

namespace detail {
struct VNodeData;
class Differ;
class HtmlWriter;
}  // namespace detail

// One render of a template: the template, an optional key (for keyed lists) and what the render puts
// into the template's slots. VNodes are cheap handles; the tree keeps the one it mounted.
class VNode {
 public:
  // `nodes` fills the dynamic node slots and `attributes` the dynamic attribute slots, in slot
  // order; a count that does not match the template stops the program.
  // (Overloads rather than default arguments: a default argument would build a vector of the
  // still incomplete DynamicNode here, which clang refuses.)
  explicit VNode(const Template& tmpl);
  VNode(const Template& tmpl, std::vector<DynamicNode> nodes);
  VNode(const Template& tmpl, std::vector<DynamicNode> nodes, std::vector<Attribute> attributes);

  // Gives the node a key; a list whose items all have distinct keys is diffed by key.
  [[nodiscard]] VNode with_key(std::string key) &&;

  // Renders nothing: a placeholder in the document.
  [[nodiscard]] static VNode placeholder();

  [[nodiscard]] const Template& get_template() const noexcept;
  [[nodiscard]] const std::optional<std::string>& key() const noexcept;

 private:
  friend class detail::Differ;
  friend struct detail::VNodeData;
  friend class VirtualTree;
  friend class detail::HtmlWriter;
  explicit VNode(std::shared_ptr<detail::VNodeData> data) : data_(std::move(data)) {}
  std::shared_ptr<detail::VNodeData> data_;
};

// What fills one dynamic node slot: a text node, a placeholder, a fragment (a list of VNodes; an
// empty one is a placeholder), a template instance or a component.
class DynamicNode {
 public:
  enum class Kind : std::uint8_t { Text, Placeholder, Fragment, Template, Component };

  // A placeholder.
  DynamicNode() = default;
  // A text node.
  DynamicNode(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
  DynamicNode(const char* text) : kind_(Kind::Text), text_(text) {}
  // A template instance.
  DynamicNode(VNode node);
  // A placeholder when empty, the node otherwise.
  DynamicNode(std::optional<VNode> node);
  // A fragment: the items of a list. A list whose items all carry distinct keys is diffed by key,
  // any other list by position.
  DynamicNode(std::vector<VNode> children);

  [[nodiscard]] static DynamicNode component(Component component);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }

 private:
  friend class detail::Differ;
  friend struct detail::VNodeData;
  friend class VirtualTree;
  friend class detail::HtmlWriter;

  Kind kind_ = Kind::Placeholder;
  std::string text_;
  std::vector<VNode> children_;  // Fragment; Template holds its one node here
  Component component_ = nullptr;
  // Where the node is mounted: the element id of a text node or placeholder, the scope of a
  // component.
  ElementId id_{};
  ScopeId scope_{};
};

// Builders that read well in render functions.
[[nodiscard]] inline DynamicNode text_node(std::string value) { return DynamicNode(std::move(value)); }
[[nodiscard]] inline DynamicNode placeholder() { return DynamicNode(); }
[[nodiscard]] inline DynamicNode fragment(std::vector<VNode> children) { return DynamicNode(std::move(children)); }
[[nodiscard]] inline DynamicNode component(Component component) { return DynamicNode::component(component); }

namespace detail {

// A render's content and, once mounted, where it lives in the document.
struct VNodeData {
  const Template* tmpl = nullptr;
  std::optional<std::string> key;
  std::vector<DynamicNode> nodes;
  std::vector<Attribute> attributes;

  bool mounted = false;
  ScopeId owner{};                       // the scope whose render made it
  std::vector<ElementId> root_ids;       // per template root (unused for dynamic roots)
  std::vector<ElementId> attribute_ids;  // per attribute element of the template

  // An unmounted copy, for a VNode that is mounted a second time.
  [[nodiscard]] std::shared_ptr<VNodeData> fresh_copy() const;
};

}  // namespace detail
}  // namespace zembra
