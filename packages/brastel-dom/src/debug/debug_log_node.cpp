/*
 * Builds a plain-text description of one node and can print it to standard output. The `put`
 * overloads turn single values into text, `append` and `concat` chain them, and `describe_node`
 * assembles the sections into one string: attributes, text layout for inline roots, box geometry,
 * then parent and child links. Linked nodes get a short entry only, so a dump does not walk down
 * the tree. `debug_log_node` writes once that string is complete.
 */
#include "brastel_dom/debug/debug_log_node.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "kestrin_common/fatal.h"

namespace brastel_dom::debug {
namespace {

using brastel_traits::NodeId;
using document::BaseDocument;

// Appends values in their plain text form: texts as they are, numbers as their shortest decimal form.
void put(std::string& out, std::string_view text) { out += text; }
void put(std::string& out, const std::string& text) { out += text; }
// Literals need their own overload: they convert equally well to std::string and std::string_view,
// so the call would otherwise be ambiguous.
void put(std::string& out, const char* text) { out += text; }
template <typename Number>
  requires std::is_arithmetic_v<Number>
void put(std::string& out, Number value) {
  char buffer[64];
  // Without a format argument, to_chars gives the shortest text that reads back as the same value,
  // so 0.1f becomes "0.1". It adds no terminating NUL, hence the append up to `result.ptr`.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}
// The comma fold runs `put` strictly left to right, so the parts appear in argument order.
template <typename... Parts>
void append(std::string& out, const Parts&... parts) {
  (put(out, parts), ...);
}
template <typename... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  append(out, parts...);
  return out;
}

// A text in debug form: double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char hex[8];
          const auto result = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned>(c), 16);
          out += "\\u{" + std::string(hex, result.ptr) + "}";
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string optional_id(const std::optional<NodeId>& id) {
  // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
  // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  return id ? "[" + brastel_traits::to_string(*id) + "]" : "[]";
#pragma GCC diagnostic pop
}

// A child list as (node id, paint-order number, description) entries.
std::string entries(const BaseDocument& document, const std::vector<NodeId>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const node::Node& child = document.node(ids[i]);
    std::int32_t order = 0;
    // A child without computed styles, or whose z-index holds no number, is listed with order 0.
    if (const auto style = child.primary_styles()) order = style->z_index().value_or(0);
    if (i > 0) out += ", ";
    append(out, "(", brastel_traits::index_of(ids[i]), ", ", order, ", ", quoted(child.node_debug_str()), ")");
  }
  out.push_back(']');
  return out;
}

// A list that does not exist gives "[]", while an existing one gets a second pair of brackets, so
// an empty list gives "[[]]" and the two stay distinguishable.
std::string optional_entries(const BaseDocument& document, const node::NodeIdList& ids) {
  // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
  // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  return ids ? "[" + entries(document, *ids) + "]" : "[]";
#pragma GCC diagnostic pop
}

std::string_view box_kind_name(pelvar::InlineBoxKind kind) {
  switch (kind) {
    case pelvar::InlineBoxKind::InFlow: return "InFlow";
    case pelvar::InlineBoxKind::OutOfFlow: return "OutOfFlow";
    case pelvar::InlineBoxKind::Floated: return "Floated";
  }
  // Reached only by a value outside the enumerators, since the switch returns for the three it
  // names.
  return "InFlow";
}

void describe_text_layout(std::string& out, const text::TextLayout& text_layout) {
  const pelvar::Layout& layout = text_layout.layout;
  append(out, "Size: ", layout.width(), "x", layout.height(), "\n");
  append(out, "Text content: ", quoted(text_layout.text), "\n");
  out += "Inline Boxes:\n";
  for (const auto& box : layout.inline_boxes()) append(out, "(id: ", box.id, ") ");
  out += "\nLines:\n";
  for (std::size_t i = 0; i < layout.lines().size(); ++i) {
    const pelvar::Line& line = layout.lines()[i];
    const auto& m = line.metrics;
    append(out, "Line ", i, ": x:", m.offset, " y:", m.min_coord, " width:", m.advance, " height:", m.line_height,
           "\n");
    out += "  ";
    for (const auto& item : line.items) {
      if (const auto* run = std::get_if<pelvar::GlyphRun>(&item)) {
        append(out, "RUN (x: ", run->offset, ", w: ", run->advance, ") ");
      } else {
        // std::get throws if the item is neither a run nor a box, so a new item type needs its own
        // branch here.
        const auto& box = std::get<pelvar::PositionedInlineBox>(item);
        append(out, "BOX ", box_kind_name(box.kind), " (id: ", box.id, " x: ", box.x, " y: ", box.y, " w: ",
               box.width, ", h: ", box.height, ")");
      }
    }
    out += "\n";
  }
}

}  // namespace

std::string describe_node(const BaseDocument& document, NodeId id) {
  const node::Node& node = document.node(id);
  std::string out = concat("\nNode ", brastel_traits::index_of(id), " ", node.node_debug_str(), "\n");
  out += "Attrs:\n";
  if (const node::ElementData* element = node.element_data()) {
    for (const node::Attribute& attribute : element->attrs) {
      append(out, "    ", attribute.name.local.view(), ": ", attribute.value, "\n");
    }
  }
  if (node.flags.contains(node::NodeFlags::IS_INLINE_ROOT)) {
    const node::ElementData* element = node.element_data();
    // An inline root must already carry its text layout; a node flagged as one without it stops
    // the dump here.
    if (element == nullptr || !element->inline_layout_data) kestrin_common::fatal("inline root has no text layout");
    describe_text_layout(out, *element->inline_layout_data);
  }
  const layout::Layout& box = node.final_layout();
  out += "Layout:\n";
  append(out, "  x: ", box.location.x, " y: ", box.location.y, " w: ", box.size.width, " h: ", box.size.height,
         " content_w: ", box.content_size.width, " content_h: ", box.content_size.height, "\n");
  const auto edges = [&out](std::string_view label, const layout::Edges& e) {
    append(out, "  ", label, ": l:", e.left, " r:", e.right, " t:", e.top, " b:", e.bottom, "\n");
  };
  edges("border", box.border);
  edges("padding", box.padding);
  edges("margin", box.margin);
  append(out, "Parent: ", optional_id(node.parent), "\n");
  append(out, "Children: ", entries(document, node.children), "\n");
  append(out, "Layout Parent: ", optional_id(node.layout_parent), "\n");
  // The temporary from `borrow()` lives until the end of this statement, so it outlasts the
  // building of the entries.
  append(out, "Layout Children: ", optional_entries(document, *node.layout_children.borrow()), "\n");
  const node::LayoutData* boxes = node.layout_data();
  append(out, "Paint Children: ", boxes ? optional_entries(document, *boxes->paint_children.borrow()) : "[]", "\n");
  return out;
}

void debug_log_node(const BaseDocument& document, NodeId id) {
  const std::string text = describe_node(document, id);
  // Writing by length keeps any NUL bytes in the text, and the flush makes the dump visible even
  // if the program stops soon after.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace brastel_dom::debug
