// Stylesheets, style properties, the canvas flag and sub-documents of a document.
#include <algorithm>

#include "brastel_dom/document/document.h"
#include "brastel_dom/html/escape.h"
#include "brastel_dom/net/resource_handler.h"
#include "brastel_dom/net/stylesheet_loader.h"
#include "brastel_dom/util/atoms.h"
#include "kestrin_common/fatal.h"

namespace brastel_dom::document {
namespace {

node::ElementData& element_or_anonymous_block(Node& node) {
  node::ElementData* element = node.element_data();
  if (element == nullptr) kestrin_common::fatal("node is not an element");
  return *element;
}

}  // namespace

void BaseDocument::add_user_agent_stylesheet(std::string_view css) {
  cressa::SharedStylesheet sheet;
  if (css == cressa::html_user_agent_stylesheet()) {
    // The built-in sheet is the same for every document: parsed once per process and shared.
    sheet = cressa::shared_html_user_agent_stylesheet();
  } else {
    const auto loader = make_stylesheet_loader();
    sheet = cressa::parse_stylesheet(css, base_url.url(), cressa::Origin::UserAgent, style_lock, loader.get());
  }
  ua_stylesheets.insert_or_assign(std::string(css), sheet);
  // Installing one text twice puts two identical sheets into the cascade.
  const std::shared_lock guard(*style_lock);
  style_set.append_stylesheet(std::move(sheet));
}

void BaseDocument::process_style_element(NodeId id) {
  const std::string css = html::decode_character_references(nodes->at(id).text_content());
  const auto loader = make_stylesheet_loader();
  add_stylesheet_for_node(
      cressa::parse_stylesheet(css, base_url.url(), cressa::Origin::Author, style_lock, loader.get()), id);
}

void BaseDocument::add_stylesheet_for_node(cressa::SharedStylesheet sheet, NodeId id) {
  node::ElementData& element = element_or_anonymous_block(nodes->at(id));
  {
    const std::shared_lock guard(*style_lock);
    const auto existing = std::find_if(nodes_to_stylesheet.begin(), nodes_to_stylesheet.end(),
                                       [id](const auto& entry) { return entry.first == id; });
    if (existing != nodes_to_stylesheet.end()) {
      style_set.remove_stylesheet(*existing->second);
      nodes_to_stylesheet.erase(existing);
    }
    // Author sheets cascade in the document order of their nodes (ids carry no order: they are
    // reused). The sheet goes before the sheet of the first node that follows this one.
    const auto following = std::find_if(nodes_to_stylesheet.begin(), nodes_to_stylesheet.end(), [&](const auto& entry) {
      return compare_document_order(entry.first, id) == std::strong_ordering::greater;
    });
    if (following != nodes_to_stylesheet.end()) {
      style_set.insert_stylesheet_before(sheet, *following->second);
    } else {
      style_set.append_stylesheet(sheet);
    }
    nodes_to_stylesheet.insert(following, {id, sheet});
  }
  net::fetch_font_face(tx, document_id, nodes->at(id).ref(), *sheet, net_provider, shell_provider);
  element.special_data = node::special::Stylesheet{std::move(sheet)};
}

bool BaseDocument::set_style_property(NodeId id, std::string_view property, std::string_view value) {
  Node& node = nodes->at(id);
  const bool changed =
      element_or_anonymous_block(node).set_style_property(property, value, style_lock, base_url.url());
  if (changed) {
    node.add_restyle_hint(node::restyle::style_attribute);
    node.dirty_descendants.store(true, std::memory_order_relaxed);
    node.mark_ancestors_dirty();  // so that the style pass reaches the node
  }
  return changed;
}

bool BaseDocument::remove_style_property(NodeId id, std::string_view property) {
  Node& node = nodes->at(id);
  const bool changed = element_or_anonymous_block(node).remove_style_property(property, style_lock, base_url.url());
  if (changed) {
    node.add_restyle_hint(node::restyle::style_attribute);
    node.dirty_descendants.store(true, std::memory_order_relaxed);
    node.mark_ancestors_dirty();  // so that the style pass reaches the node
  }
  return changed;
}

bool BaseDocument::compute_has_canvas() const {
  bool found = false;
  visit_preorder(NodeId{0}, [&found](const Node& node) {
    const node::ElementData* canvas = node.element_named(atoms::canvas);
    found = canvas != nullptr && canvas->has_attr(atoms::src);
    return !found;
  });
  return found;
}

void BaseDocument::set_sub_document(NodeId id, std::unique_ptr<Document> document) {
  node::ElementData& element = element_or_anonymous_block(nodes->at(id));
  element.special_data = node::special::SubDocument(std::move(document));
  element.flush_is_focussable();  // an element hosting a document takes focus
  subdocument_nodes.insert(id);
}

void BaseDocument::remove_sub_document(NodeId id) {
  node::ElementData& element = element_or_anonymous_block(nodes->at(id));
  element.special_data = node::special::None{};
  element.flush_is_focussable();
  subdocument_nodes.erase(id);
}

}  // namespace brastel_dom::document
