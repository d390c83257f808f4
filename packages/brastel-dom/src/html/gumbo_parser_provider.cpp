/*
 * Parses markup with Gumbo and rebuilds the resulting tree as document nodes through the mutator.
 * The target element sets the parsing context; Gumbo's tree is then walked with an explicit stack,
 * and each node is created before its own children. Names and namespaces are translated on the way
 * by the small helpers. The Gumbo tree is only read and is freed when the function returns, while
 * the new nodes belong to the document.
 */
#include <gumbo.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brastel_dom/html/parser_provider.h"
#include "brastel_dom/mutator/mutator.h"
#include "brastel_dom/util/atoms.h"
#include "kestrin_common/ascii.h"

namespace brastel_dom::html {
namespace {

using brastel_traits::NodeId;
using node::Atom;
using node::QualName;

const Atom& namespace_atom(GumboNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_NAMESPACE_SVG: return atoms::svg_namespace;
    case GUMBO_NAMESPACE_MATHML: return atoms::mathml_namespace;
    case GUMBO_NAMESPACE_HTML: break;
  }
  return atoms::html_namespace;
}

// An attribute without a namespace, the usual case, gets the empty atom and not the HTML
// namespace.
Atom attribute_namespace(GumboAttributeNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_ATTR_NAMESPACE_XLINK: return Atom("http://www.w3.org/1999/xlink");
    case GUMBO_ATTR_NAMESPACE_XML: return Atom("http://www.w3.org/XML/1998/namespace");
    case GUMBO_ATTR_NAMESPACE_XMLNS: return Atom("http://www.w3.org/2000/xmlns/");
    case GUMBO_ATTR_NAMESPACE_NONE: break;
  }
  return Atom();
}

// The element's local name: the standard name of a known tag, SVG's mixed-case names, otherwise
// the name as written, lower-cased.
std::string local_name(const GumboElement& element) {
  // Has to come first: both ways below give lower-case names, which would turn "linearGradient"
  // into "lineargradient".
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
    if (const char* svg_name = gumbo_normalize_svg_tagname(&element.original_tag)) return svg_name;
  }
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece tag = element.original_tag;
  // The original text spans the whole tag, such as "<My-Tag a=1>"; this call narrows the local
  // copy to "My-Tag", which is then lower-cased.
  gumbo_tag_from_original_text(&tag);
  return kestrin_common::ascii_lowercase(std::string_view(tag.data, tag.length));
}

// Destroying needs the allocator that parsing used. The options in parse_inner_html are a copy of
// the defaults with only the fragment fields changed, so the default options fit here.
struct GumboOutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

}  // namespace

void GumboHtmlParserProvider::parse_inner_html(mutator::DocumentMutator& mutator, NodeId target, std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  // Stays in place when the target is not an element or has a tag Gumbo does not know.
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  if (const node::ElementData* element = mutator.doc().node(target).data.downcast_element()) {
    // The context decides which tags survive: "<td>" is kept inside a "tr" but dropped inside a
    // "div".
    const GumboTag tag = gumbo_tag_enum(element->name.local.str().c_str());
    if (tag != GUMBO_TAG_UNKNOWN) options.fragment_context = tag;
    if (element->name.ns == atoms::svg_namespace) options.fragment_namespace = GUMBO_NAMESPACE_SVG;
    else if (element->name.ns == atoms::mathml_namespace) options.fragment_namespace = GUMBO_NAMESPACE_MATHML;
  }
  const std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
      gumbo_parse_with_options(&options, html.data(), html.size()));
  // The tree holds pointers into `html` (local_name reads them), so that text must stay alive
  // until the walk is over.
  if (!output || output->root->type != GUMBO_NODE_ELEMENT) return;

  // Builds the nodes detached, each parent's children in one append, then attaches the fragment to
  // the target once, so that attach processing runs once per subtree. No recursion: deep markup
  // cannot exhaust the stack.
  const auto create = [&mutator](const GumboNode& source) -> std::optional<NodeId> {
    switch (source.type) {
      case GUMBO_NODE_ELEMENT:
      // Templates store their data in the same union member as elements, so one case serves both.
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& element = source.v.element;
        std::vector<node::Attribute> attributes;
        attributes.reserve(element.attributes.length);
        for (unsigned i = 0; i < element.attributes.length; ++i) {
          const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
          attributes.push_back(node::Attribute{
              QualName{attribute_namespace(attribute->attr_namespace), Atom(attribute->name), std::nullopt},
              attribute->value});
        }
        return mutator.create_element(
            QualName{namespace_atom(element.tag_namespace), Atom(local_name(element)), std::nullopt},
            std::move(attributes));
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        return mutator.create_text_node(source.v.text.text);
      case GUMBO_NODE_COMMENT:
        // Only the node is created; the comment's text is not carried over.
        return mutator.create_comment_node();
      case GUMBO_NODE_DOCUMENT:
        break;
    }
    // Tells create_children to leave this node out.
    return std::nullopt;
  };
  // Returns the new ids in source order and pushes only the nodes that can have children of their
  // own.
  const auto create_children = [&](const GumboVector& children, std::vector<std::pair<const GumboNode*, NodeId>>& stack) {
    std::vector<NodeId> ids;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children.data[i]);
      if (const auto id = create(*child)) {
        ids.push_back(*id);
        if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) stack.emplace_back(child, *id);
      }
    }
    return ids;
  };

  std::vector<std::pair<const GumboNode*, NodeId>> stack;
  // Gumbo wraps a fragment in a root element, which is passed over; its children are the real top
  // level.
  const std::vector<NodeId> top = create_children(output->root->v.element.children, stack);
  while (!stack.empty()) {
    // Taken as a copy, because the entry is popped next and create_children may then grow the
    // stack.
    const auto [source, id] = stack.back();
    stack.pop_back();
    const std::vector<NodeId> children = create_children(source->v.element.children, stack);
    // The stack handles later siblings first, but that does not affect the order in the document,
    // since each parent gets its whole child list in one call.
    if (!children.empty()) mutator.append_children(id, children);
  }
  if (!top.empty()) mutator.append_children(target, top);
}

}  // namespace brastel_dom::html
