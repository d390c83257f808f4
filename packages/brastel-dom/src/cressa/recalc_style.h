#pragma once

// The document's side of the style engine: the element interface answered from nodes, the
// presentational hints of legacy HTML attributes, and the per-node traversal step.

#include <optional>
#include <string_view>
#include <vector>

#include "brastel_dom/document/document.h"
#include "cressa/traversal.h"

namespace brastel_dom::cressa {

// The element interface of the style engine over a document's nodes.
class DocumentTree final : public ::cressa::ElementTree {
 public:
  explicit DocumentTree(document::BaseDocument& doc) : doc_(doc) {}

  [[nodiscard]] bool is_element(::cressa::NodeId n) const override;
  [[nodiscard]] std::optional<::cressa::NodeId> parent_node(::cressa::NodeId n) const override;
  [[nodiscard]] std::size_t child_count(::cressa::NodeId n) const override;
  [[nodiscard]] ::cressa::NodeId child_at(::cressa::NodeId n, std::size_t index) const override;
  [[nodiscard]] std::optional<::cressa::NodeId> parent_element(::cressa::NodeId n) const override;
  [[nodiscard]] std::optional<::cressa::NodeId> prev_sibling_element(::cressa::NodeId n) const override;
  [[nodiscard]] std::optional<::cressa::NodeId> next_sibling_element(::cressa::NodeId n) const override;
  [[nodiscard]] std::optional<::cressa::NodeId> first_element_child(::cressa::NodeId n) const override;
  [[nodiscard]] bool is_root(::cressa::NodeId n) const override;
  [[nodiscard]] bool is_empty(::cressa::NodeId n) const override;
  [[nodiscard]] ::cressa::Atom local_name(::cressa::NodeId n) const override;
  [[nodiscard]] ::cressa::Atom namespace_url(::cressa::NodeId n) const override;
  [[nodiscard]] std::optional<::cressa::Atom> id(::cressa::NodeId n) const override;
  [[nodiscard]] bool has_class(::cressa::NodeId n, const ::cressa::Atom& name, ::cressa::CaseSensitivity cs) const override;
  void each_class(::cressa::NodeId n, const std::function<void(const ::cressa::Atom&)>& fn) const override;
  void each_attr_name(::cressa::NodeId n, const std::function<void(const ::cressa::Atom&)>& fn) const override;
  [[nodiscard]] bool attr_matches(::cressa::NodeId n, const ::cressa::Atom& local_name, ::cressa::AttrOp op,
                                  std::string_view value, ::cressa::CaseSensitivity cs) const override;
  [[nodiscard]] std::optional<std::string> get_attr(::cressa::NodeId n, const ::cressa::Atom& local_name) const override;
  [[nodiscard]] bool match_non_ts_pseudo_class(::cressa::NodeId n, ::cressa::PseudoClass pc) const override;
  [[nodiscard]] std::uint64_t element_state(::cressa::NodeId n) const override;
  [[nodiscard]] bool is_html_document_body_element(::cressa::NodeId n) const override;
  [[nodiscard]] const ::cressa::DeclarationBlock* style_attribute(::cressa::NodeId n) const override;
  void synthesize_presentational_hints(::cressa::NodeId n, std::vector<::cressa::DeclarationBlock>& hints) const override;
  [[nodiscard]] ::cressa::ElementStyleData* style_data(::cressa::NodeId n) override;
  [[nodiscard]] const ::cressa::ElementStyleData* style_data(::cressa::NodeId n) const override;
  ::cressa::ElementStyleData& ensure_style_data(::cressa::NodeId n) override;
  [[nodiscard]] bool dirty_descendants(::cressa::NodeId n) const override;
  void set_dirty_descendants(::cressa::NodeId n, bool dirty) override;
  [[nodiscard]] std::uint16_t compute_layout_damage(const ::cressa::ComputedStyle& old_style,
                                                    const ::cressa::ComputedStyle& new_style) const override;
  // Whether the element (not its pseudo-elements) has active animations, or else active
  // transitions.
  [[nodiscard]] bool has_animations(::cressa::NodeId n) const;

 private:
  [[nodiscard]] const node::Node* table_of_cell(::cressa::NodeId n) const;
  [[nodiscard]] const node::Node& at(::cressa::NodeId n) const;
  [[nodiscard]] const node::ElementData* element(::cressa::NodeId n) const;
  document::BaseDocument& doc_;
};

// The document's traversal step, run by the engine for every node it visits.
class RecalcStyle final : public ::cressa::TraversalHook {
 public:
  void process_preorder(::cressa::StyleContext& context, ::cressa::NodeId node) override;
};

// The presentational hints of an element's legacy attributes (align, width, height, bgcolor,
// hidden), one declaration block each, in attribute order.
void synthesize_presentational_hints_for_legacy_attributes(const node::Node& node,
                                                           std::vector<::cressa::DeclarationBlock>& hints);

// The hints a table's cellpadding and border attributes give each of its cells (td and th).
void synthesize_table_cell_hints(const node::Node* table, std::vector<::cressa::DeclarationBlock>& hints);

// A legacy colour attribute: "#" and three or six hexadecimal digits.
[[nodiscard]] std::optional<::cressa::Color> parse_color_attr(std::string_view value);

// What layout must redo when an element's style changes: 0x7F (rebuild the boxes and lay out, with
// the box-kind bit when display, float or position changed), 0x0F (lay out again), the repaint bit
// (only painted values changed) or nothing (the styles are equal).
[[nodiscard]] std::uint16_t compute_layout_damage(const ::cressa::ComputedStyle& old_style,
                                                  const ::cressa::ComputedStyle& new_style);

}  // namespace brastel_dom::cressa
