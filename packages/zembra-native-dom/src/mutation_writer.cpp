/*
 * Translates the framework's stream of mutations into document edits. Framework element ids are
 * mapped to document nodes in the shared state, which also keeps a stack: creating calls push
 * nodes, and later append, insert or replace calls take the top ones and put them in place, so the
 * order of mutations matters. Removals are queued and carried out together before the next step
 * that touches the tree, or at destruction. Attribute values of different kinds are reduced to
 * text plus a falsy flag, and then share one set of rules.
 */
#include "zembra_native_dom/mutation_writer.h"

#include <algorithm>
#include <array>
#include <string>

#include "kestrin_common/fatal.h"
#include "zembra_native_dom/qual_name.h"

namespace zembra_native_dom::mutation_writer {
namespace {

using zembra::AttributeValue;
using Kind = AttributeValue::Kind;

// HTML's boolean attributes that the framework writes: a false value removes them instead of
// writing the text "false" (which would still switch them on).
constexpr std::array<std::string_view, 24> boolean_attributes{
    "allowfullscreen", "async",    "autofocus", "autoplay",  "checked",     "controls", "default",  "defer",
    "disabled",        "formnovalidate", "inert", "ismap",   "itemscope",   "loop",     "multiple", "muted",
    "nomodule",        "novalidate", "open",    "playsinline", "readonly",  "required", "reversed", "selected",
};

bool is_boolean_attribute(std::string_view name) {
  return std::find(boolean_attributes.begin(), boolean_attributes.end(), name) != boolean_attributes.end();
}

constexpr std::string_view inner_html_attribute = "dangerous_inner_html";

}  // namespace

// Moving the pointer out leaves null behind, so a second call returns null, which
// embed_sub_document takes as nothing to do.
std::unique_ptr<brastel_dom::document::PlainDocument> SubDocumentHolder::take() {
  if (borrowed_) kestrin_common::fatal("sub-document holder already borrowed");
  borrowed_ = true;
  auto document = std::move(document_);
  borrowed_ = false;
  return document;
}

// --- Nodes ---

NodeId MutationWriter::create_template_node(const zembra::TemplateNode& node) {
  switch (node.kind) {
    case zembra::TemplateNode::Kind::Text:
      return mutator_.create_text_node(node.text);
    case zembra::TemplateNode::Kind::Dynamic:
      // A placeholder that the framework fills or replaces.
      return mutator_.create_comment_node();
    case zembra::TemplateNode::Kind::Element:
      break;
  }
  const NodeId element =
      mutator_.create_element(qual_name(node.tag, node.ns ? std::optional<std::string_view>(*node.ns) : std::nullopt), {});
  for (const zembra::TemplateAttribute& attribute : node.attributes) {
    // Dynamic slots arrive later as attribute mutations.
    if (attribute.kind == zembra::TemplateAttribute::Kind::Dynamic) continue;
    // Template values are text, so only the exact word "false" counts as falsy; "0" does not.
    set_attribute_inner(attribute.name, attribute.ns ? std::optional<std::string_view>(*attribute.ns) : std::nullopt,
                        attribute.value, attribute.value == "false", element);
  }
  if (!node.children.empty()) {
    std::vector<NodeId> children;
    children.reserve(node.children.size());
    // Each child is built with its whole subtree before it is attached, and the siblings are then
    // appended in one call.
    for (const zembra::TemplateNode& child : node.children) children.push_back(create_template_node(child));
    mutator_.append_children(element, children);
  }
  return element;
}

void MutationWriter::load_template(const zembra::Template& tmpl, std::size_t root_index, zembra::ElementId id) {
  flush_removals();
  const std::vector<NodeId>* roots = state_.template_roots(tmpl);
  if (roots == nullptr) {
    // The prototypes are built once, detached, and kept for the life of the document.
    std::vector<NodeId> built;
    built.reserve(tmpl.roots().size());
    for (const zembra::TemplateNode& root : tmpl.roots()) built.push_back(create_template_node(root));
    state_.cache_template(tmpl, std::move(built));
    // The built vector was moved into the cache, so the pointer has to be fetched again from
    // there.
    roots = state_.template_roots(tmpl);
  }
  if (root_index >= roots->size()) {
    kestrin_common::fatal("template " + tmpl.name() + " has no root " + std::to_string(root_index));
  }
  // The prototype itself is never inserted, only a clone of it, so it can serve any number of
  // later loads. The clone waits on the stack until a later mutation places it.
  const NodeId clone = mutator_.deep_clone_node((*roots)[root_index]);
  state_.set_id_mapping(id, clone);
  state_.push(clone);
}

void MutationWriter::assign_node_id(std::span<const std::uint8_t> path, zembra::ElementId id) {
  flush_removals();
  // A detached node left over from an earlier render of this id goes first.
  if (const auto previous = state_.node_of(id)) {
    const brastel_dom::node::Node* node = mutator_.doc().get_node(*previous);
    // Only a node without a parent is removed; one still in the tree may be in use and just loses
    // this id. The removal empties the old mapping before the new one is set below.
    if (node != nullptr && !node->parent) remove_subtree(*previous);
  }
  // The path starts from the node on top of the stack, so that node must have been pushed before
  // this call.
  state_.set_id_mapping(id, mutator_.node_at_path(state_.top(), path));
}

void MutationWriter::create_placeholder(zembra::ElementId id) {
  flush_removals();
  // A comment node marks a position in the tree without showing anything.
  const NodeId node = mutator_.create_comment_node();
  state_.set_id_mapping(id, node);
  state_.push(node);
}

void MutationWriter::create_text_node(std::string_view text, zembra::ElementId id) {
  flush_removals();
  const NodeId node = mutator_.create_text_node(text);
  state_.set_id_mapping(id, node);
  state_.push(node);
}

void MutationWriter::set_node_text(std::string_view text, zembra::ElementId id) {
  flush_removals();
  mutator_.set_node_text(state_.require_node(id), text);
}

// Puts a node that already has an id on the stack, so that later paths can start from it.
void MutationWriter::push_root(zembra::ElementId id) { state_.push(state_.require_node(id)); }

void MutationWriter::append_children(zembra::ElementId id, std::size_t m) {
  flush_removals();
  const NodeId parent = state_.require_node(id);
  // Takes the top m nodes off the stack, so they must have been pushed by earlier mutations.
  mutator_.append_children(parent, state_.take(m));
}

void MutationWriter::insert_nodes_after(zembra::ElementId id, std::size_t m) {
  flush_removals();
  const NodeId anchor = state_.require_node(id);
  mutator_.insert_nodes_after(anchor, state_.take(m));
}

void MutationWriter::insert_nodes_before(zembra::ElementId id, std::size_t m) {
  flush_removals();
  const NodeId anchor = state_.require_node(id);
  mutator_.insert_nodes_before(anchor, state_.take(m));
}

void MutationWriter::replace_node_with(zembra::ElementId id, std::size_t m) {
  flush_removals();
  const NodeId old = state_.require_node(id);
  replace_with(old, state_.take(m));
}

void MutationWriter::replace_placeholder_with_nodes(std::span<const std::uint8_t> path, std::size_t m) {
  flush_removals();
  // The new nodes lie above the root that the path starts from, so they have to come off first.
  // With root, a, b on the stack and m = 2, taking a and b leaves root on top.
  const std::vector<NodeId> nodes = state_.take(m);
  replace_with(mutator_.node_at_path(state_.top(), path), nodes);
}

void MutationWriter::replace_with(NodeId old, std::span<const NodeId> nodes) {
  // Zero nodes also go this way: nothing is inserted and the old node is just removed. The
  // insertion comes first because the old node is its anchor.
  if (nodes.size() != 1) {
    mutator_.insert_nodes_before(old, nodes);
    remove_subtree(old);
    return;
  }
  // One node takes the old one's place: a filled placeholder, a replaced row.
  state_.clear_node(old);
  // The callback empties the mappings of the nodes that go away with the old one, so no id keeps
  // pointing at a dropped node.
  mutator_.replace_node(old, nodes.front(), [this](NodeId node) { state_.clear_node(node); });
}

// Does not flush, so that a run of removals gathers in the queue and is carried out as one batch.
void MutationWriter::remove_node(zembra::ElementId id) { remove_subtree(state_.require_node(id)); }

void MutationWriter::remove_subtree(NodeId node) {
  state_.clear_node(node);  // naming it again in this render is the broken invariant it was
  removals_.push_back(node);
}

void MutationWriter::flush_removals() {
  if (removals_.empty()) return;
  // The queue is being read during this call, so the callback must not add to it; it touches only
  // the state. The queue is emptied afterwards, or the next flush would remove the same nodes
  // again.
  mutator_.remove_and_drop_nodes(removals_, [this](NodeId node) { state_.clear_node(node); });
  removals_.clear();
}

// The flush has to be in the body, where the mutator is still alive; the members are destroyed
// after it.
MutationWriter::~MutationWriter() { flush_removals(); }

// --- Attributes ---

void MutationWriter::set_attribute(std::string_view name, std::optional<std::string_view> ns,
                                   const AttributeValue& value, zembra::ElementId id) {
  flush_removals();
  const NodeId node = state_.require_node(id);
  // A holder embeds its document and ends the call. Any other value under this name takes away the
  // embedded document and then goes on as an ordinary attribute.
  if (name == sub_document_attribute) {
    if (value.kind() == Kind::Any && value.any().get<SubDocumentHolder>() != nullptr) {
      embed_sub_document(value, node);
      return;
    }
    mutator_.remove_sub_document(node);
  }
  // Each kind decides for itself what is falsy: the text "false", a zero number or a false bool.
  // The flag matters only for boolean attributes, so the integer 0 removes "disabled" but is
  // written as "0" for "width".
  switch (value.kind()) {
    case Kind::Text:
      set_attribute_inner(name, ns, value.text(), value.text() == "false", node);
      return;
    case Kind::Float:
      set_attribute_inner(name, ns, *value.to_text(), value.as_float() == 0.0, node);
      return;
    case Kind::Int:
      set_attribute_inner(name, ns, *value.to_text(), value.as_int() == 0, node);
      return;
    case Kind::Bool:
      set_attribute_inner(name, ns, value.as_bool() ? "true" : "false", !value.as_bool(), node);
      return;
    case Kind::Listener:
    // These kinds have no text form to write; listeners are set up through create_event_listener.
    case Kind::Any:
      return;
    case Kind::None:
      // Style properties live apart from attributes, so an absent value must be removed from the
      // matching place.
      if (ns && *ns == zembra::style_namespace) {
        (void)mutator_.remove_style_property(node, name);
      } else {
        mutator_.clear_attribute(node, state_.attribute_name(name, ns));
      }
      return;
  }
}

void MutationWriter::embed_sub_document(const AttributeValue& value, NodeId node) {
  std::unique_ptr<brastel_dom::document::PlainDocument> document = value.any().get<SubDocumentHolder>()->take();
  if (!document) return;
  // The embedded document gets the outer one's shell provider before it is attached, so both send
  // their requests to the same shell.
  document->inner_mut()->set_shell_provider(mutator_.doc().shell_provider);
  mutator_.set_sub_document(node, std::move(document));
}

void MutationWriter::set_attribute_inner(std::string_view name, std::optional<std::string_view> ns,
                                         std::optional<std::string_view> value, bool falsy, NodeId node) {
  if (ns && *ns == zembra::style_namespace) {
    if (value) {
      (void)mutator_.set_style_property(node, name, *value);
    } else {
      (void)mutator_.remove_style_property(node, name);
    }
    return;
  }
  const brastel_dom::node::QualName qualified = state_.attribute_name(name, ns);
  // The boolean rule applies only without a namespace. For "checked", a falsy value clears the
  // attribute, while "aria-hidden" with "false" is stored as that text.
  if (!value || (!ns && falsy && is_boolean_attribute(name))) {
    mutator_.clear_attribute(node, qualified);
  } else if (name == inner_html_attribute) {
    // Under this name the value becomes the element's content and is not stored as an attribute.
    mutator_.set_inner_html(node, *value);
  } else {
    mutator_.set_attribute(node, qualified, *value);
  }
}

// --- Listeners ---

void MutationWriter::create_event_listener(std::string_view name, zembra::ElementId id) {
  flush_removals();
  // This event is queued by id for later delivery and leaves no marker on the node.
  if (name == "mounted") {
    state_.queue_mounted(id);
    return;
  }
  const NodeId node = state_.require_node(id);
  set_attribute_inner(name, std::nullopt, listener_marker, false, node);
  // Written again for each listener on the element, with the same value each time, so repeats do
  // no harm.
  set_attribute_inner(element_id_attribute, std::nullopt, std::to_string(id.value), false, node);
  // A name that is not a known document event still gets its marker, but is not registered as a
  // listener kind.
  if (const auto kind = brastel_traits::events::dom_event_kind_from_str(name)) state_.add_listener(*kind);
}

void MutationWriter::remove_event_listener(std::string_view name, zembra::ElementId) {
  // Only the registration of the kind is withdrawn; the marker and the id attribute stay on the
  // element.
  if (const auto kind = brastel_traits::events::dom_event_kind_from_str(name)) state_.remove_listener(*kind);
}

}  // namespace zembra_native_dom::mutation_writer
