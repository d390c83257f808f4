/*
 * Serialises the last rendered state of a tree by recursive descent, appending to one string. The
 * walk starts at the root scope's last node and follows its template, whose dynamic slots lead
 * into the node's own data. A component slot is looked up by scope id in the runtime, and the walk
 * goes on in that scope's last node. Attributes are gathered per element before any is written,
 * because they must be merged and sorted.
 */
#include "zembra/html.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "zembra/runtime.h"

namespace zembra {

namespace detail {

class HtmlWriter {
 public:
  explicit HtmlWriter(const Runtime& runtime) : runtime_(runtime) {}

  static std::string render(const VirtualTree& tree) { return HtmlWriter(*tree.runtime_).write_tree(); }

  std::string write_tree() {
    const Scope& root = runtime_.root();
    if (root.last_) write(*root.last_);
    // Moving the text out leaves the writer spent, so each call of render() makes a new one. The
    // text is empty while the root has no last node.
    return std::move(out_);
  }

 private:
  void write(const VNode& node) {
    const VNodeData& data = *node.data_;
    for (const TemplateNode& root : data.tmpl->roots()) write(root, data);
  }

  // `data` must come from the same VNode as the template, since slots index into its nodes and
  // attributes.
  void write(const TemplateNode& node, const VNodeData& data) {
    switch (node.kind) {
      case TemplateNode::Kind::Text:
        append_escaped_html(out_, node.text, false);
        return;
      case TemplateNode::Kind::Dynamic:
        write(data.nodes[node.slot]);
        return;
      case TemplateNode::Kind::Element:
        break;
    }
    out_ += '<';
    out_ += node.tag;
    write_attributes(node, data);
    out_ += '>';
    if (is_void_element(node.tag)) return;
    for (const TemplateNode& child : node.children) write(child, data);
    out_ += "</";
    out_ += node.tag;
    out_ += '>';
  }

  void write(const DynamicNode& node) {
    switch (node.kind_) {
      case DynamicNode::Kind::Text:
        append_escaped_html(out_, node.text_, false);
        return;
      case DynamicNode::Kind::Placeholder:
        out_ += "<!--placeholder-->";
        return;
      case DynamicNode::Kind::Fragment:
      case DynamicNode::Kind::Template:
        for (const VNode& child : node.children_) write(child);
        return;
      case DynamicNode::Kind::Component:
        // A scope that is gone or has no last node writes nothing, not even a placeholder.
        if (const Scope* scope = runtime_.find(node.scope_); scope && scope->last_) write(*scope->last_);
        return;
    }
  }

  void write_attributes(const TemplateNode& node, const VNodeData& data) {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::pair<std::string, std::string>> style_properties;
    std::optional<std::string> style_text;
    for (const TemplateAttribute& attribute : node.attributes) {
      std::string name = attribute.name;
      std::optional<std::string> ns = attribute.ns;
      std::optional<std::string> value = attribute.value;
      if (attribute.kind == TemplateAttribute::Kind::Dynamic) {
        const Attribute& dynamic = data.attributes[attribute.slot];
        name = dynamic.name;
        ns = dynamic.ns;
        value = dynamic.value.to_text();
        // An attribute without text is dropped here, while one with an empty text is still written
        // as name="".
        if (!value) continue;
      }
      if (ns && *ns == style_namespace) {
        style_properties.emplace_back(std::move(name), std::move(*value));
      } else if (!ns && name == "style") {
        style_text = std::move(*value);
      } else {
        attributes.emplace_back(std::move(name), std::move(*value));
      }
    }
    // A static style "color: red;" with the properties width 1px and height 2px gives "color: red;
    // height: 2px; width: 1px;". An empty static style still produces the attribute.
    if (style_text || !style_properties.empty()) {
      std::sort(style_properties.begin(), style_properties.end());
      std::string style = style_text.value_or("");
      for (const auto& [property, value] : style_properties) {
        if (!style.empty()) style += ' ';
        style += property + ": " + value + ";";
      }
      attributes.emplace_back("style", std::move(style));
    }
    // Stable, so attributes of the same name keep the order they were gathered in.
    std::stable_sort(attributes.begin(), attributes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, value] : attributes) {
      out_ += ' ';
      out_ += name;
      out_ += "=\"";
      append_escaped_html(out_, value, true);
      out_ += '"';
    }
  }

  const Runtime& runtime_;
  std::string out_;
};

}  // namespace detail

std::string render_to_html(const VirtualTree& tree) { return detail::HtmlWriter::render(tree); }

// Appends to `out` without clearing it. The text a<"b" becomes a&lt;"b" as text and
// a<&quot;b&quot; as an attribute value.
void append_escaped_html(std::string& out, std::string_view text, bool attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += "&nbsp;";
      // U+00A0 takes two bytes in UTF-8, so the second is skipped; a lone C2 at the end is copied
      // as it stands.
      ++i;
    } else if (attribute && c == '"') {
      out += "&quot;";
    } else if (!attribute && c == '<') {
      out += "&lt;";
    } else if (!attribute && c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
}

bool is_void_element(std::string_view tag) noexcept {
  static constexpr std::array<std::string_view, 13> void_elements{
      "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"};
  // The match is exact, so tags must be in lower case: "br" is found, "BR" is not.
  return std::find(void_elements.begin(), void_elements.end(), tag) != void_elements.end();
}

}  // namespace zembra
