#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zembra {

// One attribute of a template element: a static name and value (optionally in a namespace), or a
// numbered slot that every render of the template fills with a dynamic attribute.
struct TemplateAttribute {
  enum class Kind : std::uint8_t { Static, Dynamic };
  Kind kind = Kind::Static;
  std::string name;
  std::string value;
  std::optional<std::string> ns;
  std::size_t slot = 0;  // Dynamic only
};

// One node of a template: an element with its tag, namespace, attributes and children, a static
// text, or a numbered slot that every render fills with a dynamic node.
struct TemplateNode {
  enum class Kind : std::uint8_t { Element, Text, Dynamic };
  Kind kind = Kind::Element;
  std::string tag;  // Element
  std::optional<std::string> ns;
  std::vector<TemplateAttribute> attributes;
  std::vector<TemplateNode> children;
  std::string text;      // Text
  std::size_t slot = 0;  // Dynamic
};

// A path from a template root to one of its nodes: the root's index, then a child index per level.
using TemplatePath = std::vector<std::uint8_t>;

// The static part of a piece of UI, declared once and shared by every render: its roots and the
// positions of its dynamic slots. A template's identity is its address, so it must stay where it is
// for as long as any tree uses it; declare templates as static constants:
//
//   static const zembra::Template row{"row", {el("tr", {}, {el("td", {}, {dyn(0)})})}};
//
// Slots are numbered by the author, nodes and attributes separately, each from 0 without gaps; a
// render supplies one dynamic node per node slot and one attribute per attribute slot, in slot order.
// A malformed template (a gap in the numbering, a slot used twice, more than 255 children) stops the
// program when it is constructed.
class Template {
 public:
  // The elements with dynamic attributes, in document order; each gets one element id when mounted.
  struct AttributeElement {
    TemplatePath path;
    std::vector<std::size_t> slots;  // the attribute slots of the element, in attribute order
  };
  // What lies under one root, as the create algorithm walks it.
  struct RootInfo {
    std::optional<std::size_t> dynamic_slot;          // the root is itself a dynamic node slot
    std::optional<std::size_t> attribute_element;     // the root element has dynamic attributes
    std::vector<std::size_t> attribute_elements;      // under this root (root included), document order
    std::vector<std::size_t> node_slots;              // under this root (not the root), document order
  };

  Template(std::string name, std::vector<TemplateNode> roots);
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] const std::vector<TemplateNode>& roots() const noexcept { return roots_; }
  [[nodiscard]] std::size_t node_slot_count() const noexcept { return node_paths_.size(); }
  [[nodiscard]] std::size_t attribute_slot_count() const noexcept { return attribute_owner_.size(); }
  // The path of dynamic node slot `slot`, root index first.
  [[nodiscard]] const TemplatePath& node_path(std::size_t slot) const { return node_paths_.at(slot); }
  [[nodiscard]] const std::vector<AttributeElement>& attribute_elements() const noexcept { return attribute_elements_; }
  // The attribute element (index into attribute_elements()) that holds attribute slot `slot`.
  [[nodiscard]] std::size_t attribute_element_of(std::size_t slot) const { return attribute_owner_.at(slot); }
  [[nodiscard]] const RootInfo& root_info(std::size_t root) const { return root_info_.at(root); }

 private:
  void index(const TemplateNode& node, TemplatePath& path, std::size_t root);

  std::string name_;
  std::vector<TemplateNode> roots_;
  std::vector<TemplatePath> node_paths_;
  std::vector<AttributeElement> attribute_elements_;
  std::vector<std::size_t> attribute_owner_;
  std::vector<RootInfo> root_info_;
};

// Builders for template declarations, meant for `using namespace zembra::tpl;` inside the function
// that declares a template.
namespace tpl {

[[nodiscard]] TemplateNode el(std::string tag, std::vector<TemplateAttribute> attributes = {},
                              std::vector<TemplateNode> children = {});
[[nodiscard]] TemplateNode el_ns(std::string tag, std::string ns, std::vector<TemplateAttribute> attributes = {},
                                 std::vector<TemplateNode> children = {});
[[nodiscard]] TemplateNode text(std::string text);
// A dynamic node slot.
[[nodiscard]] TemplateNode dyn(std::size_t slot);

[[nodiscard]] TemplateAttribute attr(std::string name, std::string value);
[[nodiscard]] TemplateAttribute attr_ns(std::string name, std::string ns, std::string value);
// A dynamic attribute slot.
[[nodiscard]] TemplateAttribute dyn_attr(std::size_t slot);

}  // namespace tpl
}  // namespace zembra
