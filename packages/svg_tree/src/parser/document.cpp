/*
 * Parses XML with pugixml and turns it into a flat, document-ordered store of SVG elements linked
 * by parent and child pointers. A builder reads the DOCTYPE entities first, then walks the XML
 * with an explicit stack, resolving namespaces and copying attributes while it sets `style`
 * attributes and `<style>` elements aside. After the walk, sheet rules and then inline styles
 * overwrite attributes, so the order of these steps is the cascade. Elements point at each other
 * freely because a deque does not move its elements when it grows at the end.
 */
#include "svg_tree/parser/document.h"

#include <pugixml.hpp>

#include <algorithm>
#include <memory>

#include "svg_tree/parser/css.h"
#include "svg_tree/parser/values.h"

namespace svg_tree::parser {

namespace {

constexpr std::string_view svg_ns = "http://www.w3.org/2000/svg";
constexpr std::string_view xlink_ns = "http://www.w3.org/1999/xlink";
// Entity expansion never makes a value longer than this.
constexpr std::size_t max_expanded_value = 1 << 20;

struct TagName {
  std::string_view name;
  Tag tag;
};
constexpr TagName tag_names[] = {
    {"svg", Tag::Svg},
    {"g", Tag::G},
    {"defs", Tag::Defs},
    {"use", Tag::Use},
    {"symbol", Tag::Symbol},
    {"switch", Tag::Switch},
    {"a", Tag::A},
    {"path", Tag::Path},
    {"rect", Tag::Rect},
    {"circle", Tag::Circle},
    {"ellipse", Tag::Ellipse},
    {"line", Tag::Line},
    {"polyline", Tag::Polyline},
    {"polygon", Tag::Polygon},
    {"image", Tag::Image},
    {"text", Tag::Text},
    {"tspan", Tag::Tspan},
    {"linearGradient", Tag::LinearGradient},
    {"radialGradient", Tag::RadialGradient},
    {"stop", Tag::Stop},
    {"pattern", Tag::Pattern},
    {"clipPath", Tag::ClipPath},
    {"mask", Tag::Mask},
    {"filter", Tag::Filter},
    {"marker", Tag::Marker},
    {"style", Tag::Style},
};

Tag tag_of(std::string_view name) {
  for (const TagName& t : tag_names) {
    if (t.name == name) return t.tag;
  }
  return Tag::Unknown;
}

// The properties a style sheet or a `style` attribute may set.
constexpr std::string_view style_properties[] = {
    "alignment-baseline", "baseline-shift", "clip-path", "clip-rule", "color", "color-interpolation",
    "color-interpolation-filters", "direction", "display", "dominant-baseline", "fill", "fill-opacity",
    "fill-rule", "filter", "flood-color", "flood-opacity", "font-family", "font-size", "font-stretch",
    "font-style", "font-variant", "font-weight", "image-rendering", "isolation", "letter-spacing",
    "lighting-color", "marker-end", "marker-mid", "marker-start", "mask", "mix-blend-mode", "opacity",
    "overflow", "paint-order", "shape-rendering", "stop-color", "stop-opacity", "stroke", "stroke-dasharray",
    "stroke-dashoffset", "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "stroke-opacity",
    "stroke-width", "text-anchor", "text-decoration", "text-rendering", "transform", "unicode-bidi",
    "vector-effect", "visibility", "white-space", "word-spacing", "writing-mode",
};

bool is_style_property(std::string_view name) {
  return std::find(std::begin(style_properties), std::end(style_properties), name) != std::end(style_properties);
}

// A namespace scope: the prefixes declared on an element and its ancestors.
struct NsScope {
  // Scopes form a chain towards the root, and an element that declares nothing shares the scope of
  // its parent.
  const NsScope* parent = nullptr;
  std::vector<std::pair<std::string, std::string>> prefixes;  // "" is the default namespace

  // The innermost declaration of a prefix wins. Null means undeclared, which callers treat
  // differently from a prefix bound to an empty name.
  [[nodiscard]] const std::string* lookup(std::string_view prefix) const {
    for (const NsScope* s = this; s; s = s->parent) {
      for (const auto& [p, uri] : s->prefixes) {
        if (p == prefix) return &uri;
      }
    }
    return nullptr;
  }
};

std::pair<std::string_view, std::string_view> split_qname(std::string_view qname) {
  const std::size_t colon = qname.find(':');
  if (colon == std::string_view::npos) return {{}, qname};
  return {qname.substr(0, colon), qname.substr(colon + 1)};
}

// Entities declared in the DOCTYPE's internal subset (<!ENTITY name "value">), as drawing programs
// write for namespace names. Values are not expanded again, so nesting cannot blow up.
std::vector<std::pair<std::string, std::string>> doctype_entities(std::string_view subset) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  while ((i = subset.find("<!ENTITY", i)) != std::string_view::npos) {
    i += 8;
    while (i < subset.size() && is_space(subset[i])) ++i;
    // Resuming the search from here is enough, as `i` is already past the keyword that was found.
    if (i < subset.size() && subset[i] == '%') continue;  // parameter entities are not used in content
    const std::size_t name_start = i;
    while (i < subset.size() && !is_space(subset[i])) ++i;
    const std::string name(subset.substr(name_start, i - name_start));
    while (i < subset.size() && is_space(subset[i])) ++i;
    // Declarations without a quoted value right after the name, such as SYSTEM ones, are left out,
    // so references to them stay in the text as written.
    if (i >= subset.size() || (subset[i] != '"' && subset[i] != '\'')) continue;
    const char quote = subset[i++];
    const std::size_t end = subset.find(quote, i);
    // An unterminated value ends the scan; the entities found before it are still returned.
    if (end == std::string_view::npos) break;
    out.emplace_back(name, std::string(subset.substr(i, end - i)));
    i = end + 1;
  }
  return out;
}

// Replaces `&name;` in one pass. Inserted text goes straight to the output and is not scanned
// again, so with a = "x&b;" the input "&a;" gives "x&b;" even if b is declared.
std::string expand_entities(std::string_view text, const std::vector<std::pair<std::string, std::string>>& entities) {
  if (entities.empty() || text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    const std::size_t semi = text.find(';', amp);
    const std::string_view name = semi == std::string_view::npos ? std::string_view{} : text.substr(amp + 1, semi - amp - 1);
    auto it = std::find_if(entities.begin(), entities.end(), [&](const auto& e) { return e.first == name; });
    // A reference that is unknown, or whose value would take the output past the limit, stays as
    // text: only its '&' is copied, and scanning goes on with the character after it.
    if (it != entities.end() && out.size() + it->second.size() <= max_expanded_value) {
      out.append(it->second);
      i = semi + 1;
    } else {
      out += '&';
      i = amp + 1;
    }
  }
  return out;
}

}  // namespace

// The pointer leads into the attribute vector, so it is good only until set_attribute appends a
// new name.
const std::string* Element::attribute(std::string_view name) const {
  for (const Attribute& a : attributes) {
    if (a.name == name) return &a.value;
  }
  return nullptr;
}

// Keeps one entry per name, and the later call wins unless the stored value is important and the
// new one is not. After `red !important` a plain `blue` is ignored, but `blue !important` replaces
// it. The cascade relies on callers going from the weakest source to the strongest.
void Element::set_attribute(std::string_view name, std::string value, bool important) {
  for (Attribute& a : attributes) {
    if (a.name == name) {
      if (a.important && !important) return;
      a.value = std::move(value);
      a.important = important;
      return;
    }
  }
  attributes.push_back({std::string(name), std::move(value), important});
}

// Fills a Document in one build() call. It holds the state that outlives a single element:
// entities, namespace scopes, and the style sources put off until all elements exist.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(Document& doc) : doc_(doc) {}

  std::expected<void, Error> build(const pugi::xml_document& xml) {
    // Entities must be known before the walk, since namespace names and attribute values may refer
    // to them.
    for (pugi::xml_node n = xml.first_child(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_doctype) entities_ = doctype_entities(n.value());
    }
    const pugi::xml_node root = xml.document_element();
    if (!root) return std::unexpected(Error::MalformedXml);

    struct Frame {
      pugi::xml_node node;
      Element* parent;
      const NsScope* scope;
      std::size_t depth;
    };
    // An explicit stack instead of recursion, so nesting in the input does not use up the call
    // stack. The root counts as depth 1.
    std::vector<Frame> stack{{root, nullptr, nullptr, 1}};
    while (!stack.empty()) {
      const Frame frame = stack.back();
      stack.pop_back();
      if (frame.node.type() == pugi::node_pcdata || frame.node.type() == pugi::node_cdata) {
        // Text elsewhere, such as the indentation between shapes, gets no element at all.
        if (frame.parent && keeps_text(*frame.parent)) {
          Element& text = new_element(frame.parent);
          text.tag = Tag::CharacterData;
          text.text = expand_entities(frame.node.value(), entities_);
        }
        continue;
      }
      if (frame.node.type() != pugi::node_element) continue;
      const NsScope* scope = declare_namespaces(frame.node, frame.scope);
      const auto [prefix, local] = split_qname(frame.node.name());
      // The scope is never null here: declare_namespaces makes one for the root even if it
      // declares nothing.
      const std::string* ns = scope->lookup(prefix);
      // Without any namespace declaration an unprefixed element is taken as SVG, as hand-written
      // files often omit it.
      const bool is_svg = ns ? *ns == svg_ns : prefix.empty();
      if (!is_svg) {
        // A foreign root fails the whole parse, while a foreign element deeper down is dropped
        // with its subtree, because its children are never pushed.
        if (!frame.parent) return std::unexpected(Error::NotSvg);
        continue;  // foreign content is not rendered
      }
      const Tag tag = tag_of(local);
      if (!frame.parent && tag != Tag::Svg) return std::unexpected(Error::NotSvg);
      if (tag == Tag::Unknown) continue;  // unknown elements are not rendered, nor their children
      Element& element = new_element(frame.parent);
      element.tag = tag;
      element.name = std::string(local);
      copy_attributes(frame.node, *scope, element);
      if (!frame.parent) doc_.root_ = &element;
      // An element at depth 256 is itself kept; what lies below it is not visited.
      if (frame.depth >= Document::max_depth) continue;
      // Children are pushed in reverse so they pop in document order.
      std::vector<pugi::xml_node> children;
      for (pugi::xml_node c = frame.node.first_child(); c; c = c.next_sibling()) children.push_back(c);
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        stack.push_back({*it, &element, scope, frame.depth + 1});
      }
    }
    if (!doc_.root_) return std::unexpected(Error::NotSvg);
    apply_styles();
    // The elements were created in document order, so "first" here means first in the document.
    for (Element& e : doc_.elements_) {
      if (!e.id.empty()) doc_.ids_.emplace(e.id, &e);  // the first element with an id keeps it
    }
    return {};
  }

 private:
  static bool keeps_text(const Element& e) { return e.tag == Tag::Text || e.tag == Tag::Tspan || e.tag == Tag::Style || e.tag == Tag::A; }

  // The sole place where elements are made, which keeps the parent and child links in step. The
  // reference survives later calls.
  Element& new_element(Element* parent) {
    Element& e = doc_.elements_.emplace_back();
    e.parent = parent;
    if (parent) parent->children.push_back(&e);
    return e;
  }

  const NsScope* declare_namespaces(const pugi::xml_node& node, const NsScope* parent) {
    NsScope scope{parent, {}};
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (name == "xmlns") scope.prefixes.emplace_back("", expand_entities(a.value(), entities_));
      else if (name.starts_with("xmlns:")) scope.prefixes.emplace_back(std::string(name.substr(6)), expand_entities(a.value(), entities_));
    }
    // Reusing the parent's scope saves an allocation for the many elements without declarations.
    // The root has no parent scope and so falls through.
    if (scope.prefixes.empty() && parent) return parent;
    scopes_.push_back(std::make_unique<NsScope>(std::move(scope)));
    return scopes_.back().get();
  }

  // Names are normalised to a fixed prefix, so later lookups need not know the prefix the file
  // chose: with `xmlns:l` bound to the XLink namespace, `l:href` is stored as `xlink:href`.
  // Attributes in other namespaces are dropped.
  void copy_attributes(const pugi::xml_node& node, const NsScope& scope, Element& element) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const auto [prefix, local] = split_qname(a.name());
      std::string name;
      if (prefix.empty()) {
        if (local == "xmlns") continue;
        name = std::string(local);
      } else if (prefix == "xml") {
        name = "xml:" + std::string(local);
      } else {
        const std::string* ns = scope.lookup(prefix);
        // An undeclared `xlink` prefix is accepted too, but one bound to another namespace is not.
        if ((ns && *ns == xlink_ns) || (!ns && prefix == "xlink")) name = "xlink:" + std::string(local);
        else continue;
      }
      std::string value = expand_entities(a.value(), entities_);
      // Put off rather than stored, so an element has no attribute named `style` afterwards. Its
      // declarations have to be applied after the sheets.
      if (name == "style") {
        inline_styles_.emplace_back(&element, std::move(value));
        continue;
      }
      if (name == "id") element.id = value;
      element.set_attribute(name, std::move(value));
    }
    // Done after the loop but read only in apply_styles, when the text children of the element
    // exist as well.
    if (element.tag == Tag::Style) style_elements_.push_back(&element);
  }

  // Runs once all elements are present, since the sheets apply to the whole document wherever
  // their `<style>` element stands.
  void apply_styles() {
    std::vector<Rule> rules;
    for (const Element* style : style_elements_) {
      const std::string* type = style->attribute("type");
      // A missing or empty type counts as CSS.
      if (type && !type->empty() && trim(*type) != "text/css") continue;
      std::string css;
      for (const Element* child : style->children) css += child->text;
      parse_stylesheet(css, rules);
    }
    // Sorted ascending, so the most specific rule is written last and wins. The sort has to be
    // stable: rules of equal specificity keep the order in which they were appended, and the later
    // one wins.
    std::stable_sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) {
      return a.selector.specificity < b.selector.specificity;
    });
    if (!rules.empty()) {
      for (Element& e : doc_.elements_) {
        if (e.tag == Tag::CharacterData) continue;
        for (const Rule& rule : rules) {
          if (!matches(rule.selector, e)) continue;
          for (const Declaration& d : rule.declarations) {
            // Overwrites a presentation attribute of the same name, whatever the specificity of
            // the rule. Names outside the list are skipped, so a sheet cannot change `id` or
            // `href`.
            if (is_style_property(d.name)) e.set_attribute(d.name, d.value, d.important);
          }
        }
      }
    }
    // Last, so a `style` attribute beats the sheets, except where a sheet value is important and
    // the inline one is not.
    for (auto& [element, text] : inline_styles_) {
      for (const Declaration& d : parse_declarations(text)) {
        if (is_style_property(d.name)) element->set_attribute(d.name, d.value, d.important);
      }
    }
  }

  Document& doc_;
  std::vector<std::pair<std::string, std::string>> entities_;
  // Held by pointer, because stack frames and child scopes keep raw pointers that must survive the
  // growth of this vector.
  std::vector<std::unique_ptr<NsScope>> scopes_;
  std::vector<const Element*> style_elements_;
  std::vector<std::pair<Element*, std::string>> inline_styles_;
};

std::expected<Document, Error> Document::parse(std::string_view text) {
  pugi::xml_document xml;
  // White-space-only text is kept because a space between two tspans is visible, and the DOCTYPE
  // node because the entities come from it. The defaults would drop both.
  const unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_doctype;
  const pugi::xml_parse_result result = xml.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
  if (!result) return std::unexpected(Error::MalformedXml);
  // Leaves by move on success. Moving a deque keeps its elements where they are, so the root, the
  // id map and the parent and child links still point at the right elements.
  Document doc;
  DocumentBuilder builder(doc);
  if (auto built = builder.build(xml); !built) return std::unexpected(built.error());
  return doc;
}

const Element* Document::element_by_id(std::string_view id) const {
  auto it = ids_.find(std::string(id));
  return it == ids_.end() ? nullptr : it->second;
}

}  // namespace svg_tree::parser
