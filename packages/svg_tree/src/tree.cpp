/*
 * Turns SVG text or bytes into a render tree and answers lookups on the result. Both public entry
 * points end in parse_tree, which checks size and encoding, builds the XML document and hands it
 * to the converter; the first failing stage returns its error and later ones do not run.
 */
#include "svg_tree/tree.h"

#include "kestrin_common/utf8.h"
#include "svg_tree/parser/converter.h"
#include "svg_tree/parser/document.h"
#include "svg_tree/parser/parse.h"

namespace svg_tree {

std::string_view error_text(Error error) {
  switch (error) {
    case Error::NotUtf8: return "The SVG document is not UTF-8 text";
    case Error::MalformedXml: return "The SVG document is not well-formed XML";
    case Error::NotSvg: return "The document's root element is not an SVG svg element";
    case Error::InvalidSize: return "The SVG document has no positive size";
    case Error::TooLarge: return "The SVG document is too large";
  }
  return "The SVG document could not be parsed";
}

// The lambda's explicit reference return type matters: a deduced type would copy the string and
// leave the caller with a dangling reference.
const std::string& Node::id() const {
  return std::visit([](const auto& n) -> const std::string& { return n.id; }, static_cast<const variant&>(*this));
}

Transform Node::abs_transform() const {
  return std::visit([](const auto& n) { return n.abs_transform; }, static_cast<const variant&>(*this));
}

Rect Node::abs_bounding_box() const {
  return std::visit([](const auto& n) { return n.abs_bounding_box; }, static_cast<const variant&>(*this));
}

namespace {
// Pre-order search: a group is compared before its children, so an outer match wins over an inner
// one. It does not enter a text's outlines, clip paths or nested image trees, and the starting
// group itself is not compared.
const Node* find_in(const Group& group, std::string_view id) {
  for (const Node& n : group.children) {
    if (n.id() == id) return &n;
    if (const Group* g = n.group()) {
      if (const Node* found = find_in(*g, id)) return found;
    }
  }
  return nullptr;
}
}  // namespace

const Node* Tree::node_by_id(std::string_view id) const {
  // Nodes without an id hold an empty string, so an empty query would otherwise match the first of
  // them.
  if (id.empty()) return nullptr;
  return find_in(root_, id);
}

namespace parser {
std::expected<Tree, Error> parse_tree(std::string_view text, const Options& options, std::uint32_t image_nesting) {
  // Documents beyond 64 MiB are refused before parsing.
  if (text.size() > (std::size_t(64) << 20)) return std::unexpected(Error::TooLarge);
  // A byte order mark is itself valid UTF-8, so it would pass the next check and reach the XML
  // parser.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!kestrin_common::is_valid_utf8(text)) return std::unexpected(Error::NotUtf8);
  auto doc = Document::parse(text);
  if (!doc) return std::unexpected(doc.error());
  Converter converter(*doc, options, image_nesting);
  return converter.convert();
}
}  // namespace parser

std::expected<Tree, Error> Tree::from_data(std::span<const std::uint8_t> bytes, const Options& options) {
  // The view shares the caller's bytes without copying, so they must stay alive during the call.
  return from_str(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
}

std::expected<Tree, Error> Tree::from_str(std::string_view text, const Options& options) {
  // The outermost document starts at image nesting depth 0.
  return parser::parse_tree(text, options, 0);
}

}  // namespace svg_tree
