#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "brastel_dom/document/document.h"
#include "brastel_dom/mutator/mutator.h"
#include "zembra/mutation_sink.h"
#include "zembra_native_dom/zembra_state.h"

namespace zembra_native_dom::mutation_writer {

// The value of the attribute that marks an element as having a framework listener of the event the
// attribute is named after ("click"). Any fixed text other than "false" would do.
inline constexpr std::string_view listener_marker = "zembra-listener";
// The attribute through which the event bridge finds the framework element of a node.
inline constexpr std::string_view element_id_attribute = "data-zembra-id";
// The attribute name under which the framework hands over a sub-document to embed.
inline constexpr std::string_view sub_document_attribute = "__webview_document";

// What an any-value attribute named "__webview_document" carries: a document to embed in the
// element, taken out once (a second write of the same, now empty, holder does nothing).
class SubDocumentHolder {
 public:
  explicit SubDocumentHolder(std::unique_ptr<brastel_dom::document::PlainDocument> document)
      : document_(std::move(document)) {}
  [[nodiscard]] std::unique_ptr<brastel_dom::document::PlainDocument> take();

 private:
  std::unique_ptr<brastel_dom::document::PlainDocument> document_;
  bool borrowed_ = false;
};

// Carries the framework's mutations out on a document. One writer serves one render: it owns the
// document mutator of that render, whose side effects run when the writer is dropped.
class MutationWriter final : public zembra::MutationSink {
 public:
  MutationWriter(brastel_dom::document::BaseDocument& document, ZembraState& state)
      : mutator_(document), state_(state) {}
  MutationWriter(const MutationWriter&) = delete;
  MutationWriter& operator=(const MutationWriter&) = delete;
  // Carries out the removals still waiting, then the mutator's side effects.
  ~MutationWriter() override;

  void load_template(const zembra::Template& tmpl, std::size_t root_index, zembra::ElementId id) override;
  void assign_node_id(std::span<const std::uint8_t> path, zembra::ElementId id) override;
  void create_placeholder(zembra::ElementId id) override;
  void create_text_node(std::string_view text, zembra::ElementId id) override;
  void set_node_text(std::string_view text, zembra::ElementId id) override;
  void push_root(zembra::ElementId id) override;
  void append_children(zembra::ElementId id, std::size_t m) override;
  void insert_nodes_after(zembra::ElementId id, std::size_t m) override;
  void insert_nodes_before(zembra::ElementId id, std::size_t m) override;
  void replace_node_with(zembra::ElementId id, std::size_t m) override;
  void replace_placeholder_with_nodes(std::span<const std::uint8_t> path, std::size_t m) override;
  void remove_node(zembra::ElementId id) override;
  void set_attribute(std::string_view name, std::optional<std::string_view> ns, const zembra::AttributeValue& value,
                     zembra::ElementId id) override;
  void create_event_listener(std::string_view name, zembra::ElementId id) override;
  void remove_event_listener(std::string_view name, zembra::ElementId id) override;

 private:
  [[nodiscard]] NodeId create_template_node(const zembra::TemplateNode& node);
  // The attribute rules for a value given as text (or absent): style properties, namespaced
  // attributes, and boolean attributes that a false value removes.
  void set_attribute_inner(std::string_view name, std::optional<std::string_view> ns,
                           std::optional<std::string_view> value, bool falsy, NodeId node);
  void embed_sub_document(const zembra::AttributeValue& value, NodeId node);
  // Queues the node's subtree for removal. The node's own mappings are emptied now, those of the
  // nodes below it when the removal reaches them.
  void remove_subtree(NodeId node);
  // Puts `nodes` where `old` is and removes `old` with its subtree.
  void replace_with(NodeId old, std::span<const NodeId> nodes);
  // Removes and drops the queued subtrees together, emptying the mappings of their nodes on the
  // way. Every other mutation and the writer's end run it first, so the document and the mappings
  // never show a removal late: removals in a row (a list emptied or replaced) go through their
  // parent's children once instead of once each, and through each subtree once.
  void flush_removals();

  brastel_dom::mutator::DocumentMutator mutator_;
  ZembraState& state_;
  std::vector<NodeId> removals_;
};

}  // namespace zembra_native_dom::mutation_writer
