/*
 * Runs the style step of a document and gives the style engine its view of the DOM. DocumentTree
 * answers the engine's questions about nodes by id, reading the document directly, and also
 * supplies the declarations that legacy HTML attributes stand for. resolve_stylist drives a pass
 * in a fixed order: sheet changes, snapshots and animations first become restyle hints, then the
 * traversal calls process_preorder on nodes, and last the snapshots and finished animations are
 * cleared. compute_layout_damage compares two computed styles and tells whether boxes must be
 * rebuilt, laid out again or only repainted.
 */
#include "brastel_dom/cressa/recalc_style.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "brastel_dom/node/node.h"
#include "cressa/invalidation.h"
#include "cressa/property_parse.h"
#include "cressa/selector.h"
#include "kestrin_common/fatal.h"

namespace brastel_dom::cressa {
namespace {

using ::cressa::Atom;
using EngineId = ::cressa::NodeId;

// Both id types hold the same node index, so converting is a change of type with no lookup, and it
// says nothing about whether the node still exists.
NodeId to_id(EngineId n) { return NodeId{n}; }
EngineId to_engine(NodeId n) { return brastel_traits::index_of(n); }

// The five characters HTML counts as ASCII whitespace. std::isspace would also accept the vertical
// tab and depends on the locale.
bool is_ascii_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Calls f for each run of non-whitespace characters, in order and with duplicates. The pieces are
// views into v, so f must copy what it wants to keep. " a  b " gives "a" and "b", and an empty or
// blank string gives no call.
template <class F>
void each_token(std::string_view v, F&& f) {
  std::size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && is_ascii_whitespace(v[i])) ++i;
    std::size_t j = i;
    while (j < v.size() && !is_ascii_whitespace(v[j])) ++j;
    // Trailing whitespace leaves i and j both at the end, and this test keeps that empty piece
    // from reaching f.
    if (j > i) f(v.substr(i, j - i));
    i = j;
  }
}

// Built on first use and kept, so the class lookups made during selector matching don't construct
// an Atom each time.
const Atom& atom_class() {
  static const Atom a("class");
  return a;
}

// A number in the ordinary decimal syntax, without surrounding spaces.
std::optional<float> parse_float(std::string_view text) {
  if (text.empty()) return std::nullopt;
  float v = 0;
  const char* first = text.data();
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over here. A
  // lone "+" then leaves an empty range, which from_chars rejects.
  if (*first == '+') ++first;
  auto r = std::from_chars(first, text.data() + text.size(), v);
  // The number must fill the whole text: "12px" stops at the "p" and fails, as does "12 ". A value
  // out of range for float fails through the error code.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  // from_chars also reads "inf" and "nan", which are no decimal numbers.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// The length of a legacy width or height attribute: "Npx", "N%" or "N".
std::optional<::cressa::LengthPercentage> parse_length_attr(std::string_view v, bool* plain_number = nullptr) {
  // A unit with no number, as in "px" or "%", leaves an empty string that parse_float refuses, so
  // it counts as no value at all.
  if (v.size() >= 2 && v.ends_with("px")) {
    auto n = parse_float(v.substr(0, v.size() - 2));
    return n ? std::optional(::cressa::LengthPercentage::px(*n)) : std::nullopt;
  }
  if (v.ends_with("%")) {
    auto n = parse_float(v.substr(0, v.size() - 1));
    // Percentages are kept as fractions: "50%" becomes 0.5.
    return n ? std::optional(::cressa::LengthPercentage::fraction(*n / 100)) : std::nullopt;
  }
  auto n = parse_float(v);
  if (!n) return std::nullopt;
  // Set only for a number without a unit and otherwise left as it was, so callers start it at
  // false. It lets them tell "0" from "0px" and "0%".
  if (plain_number) *plain_number = true;
  return ::cressa::LengthPercentage::px(*n);
}

// HTML's rules for parsing non-negative integers: leading whitespace, an optional "+", then the
// digits up to the first other character. Large values stop at 1,000,000, far beyond any length
// that still lays out.
std::optional<std::uint32_t> parse_non_negative_integer(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && is_ascii_whitespace(v[i])) ++i;
  if (i < v.size() && v[i] == '+') ++i;
  // At least one digit is required, so "", "+" and "-3" give no value, while "12abc" gives 12.
  if (i == v.size() || v[i] < '0' || v[i] > '9') return std::nullopt;
  std::uint32_t n = 0;
  // The limit is applied after every digit and not at the end. With n at most 1,000,000, the next
  // step makes at most 10,000,009, which fits in 32 bits, so a long row of digits can't wrap round
  // to a small number.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = std::min<std::uint32_t>(n * 10 + (v[i] - '0'), 1000000);
  return n;
}

// The width of a table's border attribute: a present attribute that is not a number counts as 1.
std::uint32_t table_border_width(std::string_view v) { return parse_non_negative_integer(v).value_or(1); }

// The width or height attribute of an svg element, a presentation attribute of the CSS property
// (SVG 2 geometry properties): a value of the property, or a plain number of user units (px).
std::optional<::cressa::Value> parse_svg_size_attr(::cressa::PropertyId id, std::string_view v) {
  while (!v.empty() && is_ascii_whitespace(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_ascii_whitespace(v.back())) v.remove_suffix(1);
  // The plain number is tried first because CSS lengths other than zero need a unit: "100" becomes
  // 100px here, while "50%" or "auto" goes on to the property's own parser.
  if (const std::optional<float> n = parse_float(v)) {
    if (*n < 0) return std::nullopt;
    return ::cressa::Value(::cressa::LengthPercentage::px(*n));
  }
  return ::cressa::parse_longhand_text(id, v);
}

// Appends one block parsed from CSS text. It serves the shorthands, such as border-width or
// padding, which set several longhands at once, where DeclarationBlock::single sets one property.
void push_css(std::vector<::cressa::DeclarationBlock>& hints, const std::string& css) {
  hints.push_back(::cressa::DeclarationBlock::parse(css));
}

}  // namespace

// Accepts "#rgb" and "#rrggbb" by their lengths of 4 and 7, so a colour name such as "red" gives
// no value. The length is tested first, which keeps value[0] from being read on an empty string.
std::optional<::cressa::Color> parse_color_attr(std::string_view value) {
  if ((value.size() != 4 && value.size() != 7) || value[0] != '#') return std::nullopt;
  return ::cressa::parse_hex_digits(value.substr(1));
}

// Walks the attributes in their stored order and appends one block for each that applies to this
// element name and has a usable value. A value that doesn't parse adds nothing, so the element
// keeps what the stylesheets give it. Nodes without element data leave hints untouched.
void synthesize_presentational_hints_for_legacy_attributes(const node::Node& node,
                                                           std::vector<::cressa::DeclarationBlock>& hints) {
  const node::ElementData* element = node.element_data();
  if (!element) return;
  const std::string_view name = element->name.local.view();
  using ::cressa::PropertyId;
  for (const node::Attribute& attr : element->attrs) {
    const std::string_view a = attr.name.local.view();
    const std::string_view v = attr.value;
    if (a == "align") {
      ::cressa::Keyword k;
      // The Moz keywords align block children as well as inline content, which the align attribute
      // calls for and plain text-align values don't do.
      if (v == "center") k = ::cressa::Keyword::MozCenter;
      else if (v == "left") k = ::cressa::Keyword::MozLeft;
      else if (v == "right") k = ::cressa::Keyword::MozRight;
      else continue;
      hints.push_back(::cressa::DeclarationBlock::single(PropertyId::TextAlign, k));
    } else if (a == "width" && (name == "table" || name == "col" || name == "tr" || name == "td" || name == "th" ||
                                name == "hr")) {
      bool plain = false;
      auto lp = parse_length_attr(v, &plain);
      // A plain zero width is dropped for table, tr, td and th but kept for col and hr. So
      // width="0" on a td has no effect, while "0%" there is a real width, since plain stays false
      // for it.
      if (!lp || (name != "col" && name != "hr" && plain && lp->length == 0)) continue;
      hints.push_back(::cressa::DeclarationBlock::single(PropertyId::Width, *lp));
    } else if (a == "height" && (name == "table" || name == "thead" || name == "tbody" || name == "tfoot" ||
                                 name == "tr" || name == "td" || name == "th")) {
      bool plain = false;
      auto lp = parse_length_attr(v, &plain);
      // A zero height of a table, row or cell is ignored (HTML maps them ignoring zero).
      if (!lp || (name != "thead" && name != "tbody" && name != "tfoot" && plain && lp->length == 0)) continue;
      hints.push_back(::cressa::DeclarationBlock::single(PropertyId::Height, *lp));
    } else if ((a == "width" || a == "height") && name == "svg") {
      // The outer svg's size attributes are its CSS width and height, so that a style size of one
      // axis leaves the other attribute in force (not the ratio).
      const PropertyId id = a == "width" ? PropertyId::Width : PropertyId::Height;
      if (auto value = parse_svg_size_attr(id, v)) hints.push_back(::cressa::DeclarationBlock::single(id, std::move(*value)));
    } else if ((a == "width" || a == "height") && name == "img") {
      // HTML maps an image's width and height attributes to its dimension properties.
      if (auto lp = parse_length_attr(v)) {
        // Zero is kept for an image, unlike for a table cell: width="0" gives a width of 0px.
        hints.push_back(::cressa::DeclarationBlock::single(a == "width" ? PropertyId::Width : PropertyId::Height, *lp));
      }
    } else if (a == "cellspacing" && name == "table") {
      const auto n = parse_non_negative_integer(v);
      // cellspacing="5" gives border-spacing:5px. A value without a number leaves the 2px of the
      // user-agent sheet in force.
      if (!n) continue;
      push_css(hints, "border-spacing:" + std::to_string(*n) + "px");
    } else if (a == "border" && name == "table") {
      const std::uint32_t n = table_border_width(v);
      // An empty border attribute counts as 1 and gives a 1px outset border. With border="0" the
      // width is set to 0 and no style is added. The cells get their own borders from
      // synthesize_table_cell_hints.
      push_css(hints, "border-width:" + std::to_string(n) + "px" + (n > 0 ? ";border-style:outset" : ""));
    } else if (a == "bgcolor") {
      auto c = parse_color_attr(v);
      if (!c) continue;
      hints.push_back(::cressa::DeclarationBlock::single(PropertyId::BackgroundColor, *c));
    } else if (a == "hidden") {
      // The presence of the attribute decides, because its value isn't read.
      hints.push_back(::cressa::DeclarationBlock::single(
          PropertyId::Display, ::cressa::Display{::cressa::DisplayOutside::None, ::cressa::DisplayInside::None, false}));
    }
  }
}

namespace {

// Values that only painting reads: their change leaves every box where it was.
bool is_paint_only(::cressa::PropertyId id) {
  using ::cressa::Group;
  using ::cressa::PropertyId;
  // Whole groups that don't affect layout are settled first. The second switch picks single
  // properties out of groups that also hold values layout reads, such as the border colours beside
  // the border widths.
  switch (property_info(id).group) {
    case Group::Background:
    case Group::Outline:
    case Group::Effects:
    case Group::TextDecoration:
    case Group::Animation: return true;
    default: break;
  }
  switch (id) {
    case PropertyId::Color:
    case PropertyId::BorderTopColor:
    case PropertyId::BorderRightColor:
    case PropertyId::BorderBottomColor:
    case PropertyId::BorderLeftColor:
    case PropertyId::BorderTopLeftRadius:
    case PropertyId::BorderTopRightRadius:
    case PropertyId::BorderBottomRightRadius:
    case PropertyId::BorderBottomLeftRadius:
    case PropertyId::CaretColor:
    case PropertyId::Cursor:
    case PropertyId::PointerEvents:
    case PropertyId::ImageRendering:
    case PropertyId::UserSelect:
    case PropertyId::ZIndex: return true;
    // A property not listed counts as one that layout reads. A new longhand missing from the lists
    // therefore costs a needless layout, and never leaves a box in the wrong place.
    default: return false;
  }
}

// The longhands of each style group, in slot order.
const std::vector<::cressa::PropertyId>& group_properties(::cressa::Group group) {
  // Built once by sorting every longhand into its group, which spares compute_layout_damage a pass
  // over all longhands for each group. It relies on longhand ids running from 0 to kLonghandCount
  // without gaps.
  static const auto table = [] {
    std::array<std::vector<::cressa::PropertyId>, static_cast<std::size_t>(::cressa::Group::Count)> by_group;
    for (std::size_t i = 0; i < ::cressa::kLonghandCount; ++i) {
      const auto id = static_cast<::cressa::PropertyId>(i);
      by_group[static_cast<std::size_t>(property_info(id).group)].push_back(id);
    }
    return by_group;
  }();
  return table[static_cast<std::size_t>(group)];
}

}  // namespace

// Tests the costliest outcomes first and returns at the first hit, so each later test may assume
// that the earlier ones found no difference. The result is a set of damage bits, with 0 for styles
// that need no work.
std::uint16_t compute_layout_damage(const ::cressa::ComputedStyle& a, const ::cressa::ComputedStyle& b) {
  using ::cressa::Group;
  using ::cressa::Keyword;
  using ::cressa::PropertyId;
  constexpr std::uint16_t rebuild = node::damage::all;
  auto differ = [&](PropertyId id) { return !::cressa::values_equal(a.get(id), b.get(id)); };
  // These three decide what kind of box the element makes and whether it is in flow, so box_kind
  // is added to the rebuild that the other cases return.
  if (differ(PropertyId::Display) || differ(PropertyId::Float) || differ(PropertyId::Position)) {
    return rebuild | node::damage::box_kind;
  }
  if (differ(PropertyId::Visibility)) return rebuild;
  if (!a.group_equal(b, Group::Font)) return rebuild;
  // The displays have compared equal by now, so either style's display speaks for both, here and
  // in the list item test below.
  const ::cressa::Display d = b.display();
  if (d.outside == ::cressa::DisplayOutside::Block && d.inside == ::cressa::DisplayInside::Flow) {
    // Only overflow-x is read. In CSS a visible or clip value on one axis computes to auto or
    // hidden when the other axis scrolls, so both axes agree on this question.
    auto scrolls = [](const ::cressa::ComputedStyle& s) {
      Keyword k = s.keyword(PropertyId::OverflowX);
      return k == Keyword::Hidden || k == Keyword::Scroll || k == Keyword::Auto;
    };
    auto multicol = [](const ::cressa::ComputedStyle& s) {
      return !::cressa::is_keyword(s.get(PropertyId::ColumnCount), Keyword::Auto) ||
             !::cressa::is_keyword(s.get(PropertyId::ColumnWidth), Keyword::Auto);
    };
    auto aligned = [](const ::cressa::ComputedStyle& s) { return s.keyword(PropertyId::AlignContent) != Keyword::Normal; };
    // What counts is whether the block starts or stops being such a container, not the exact
    // value. Going from overflow hidden to auto, or from two columns to three, doesn't rebuild
    // here and is left to the group loop at the end, while visible to hidden does.
    if (scrolls(a) != scrolls(b) || multicol(a) != multicol(b) || differ(PropertyId::ColumnSpan) ||
        aligned(a) != aligned(b)) {
      return rebuild;
    }
  }
  if (a.display().list_item) {
    if (differ(PropertyId::ListStylePosition) || differ(PropertyId::ListStyleImage)) return rebuild;
    // The marker type shows only when there is no marker image, so with an image set a change from
    // disc to decimal forces no rebuild here.
    if (::cressa::is_keyword(b.get(PropertyId::ListStyleImage), Keyword::None) && differ(PropertyId::ListStyleType)) {
      return rebuild;
    }
  }
  // The content value supplies what a pseudo-element's box holds, so new content needs new boxes.
  // For an ordinary element the change isn't tested here.
  if (b.pseudo() != ::cressa::PseudoElement::None && differ(PropertyId::Content)) return rebuild;
  if (differ(PropertyId::Direction) || differ(PropertyId::UnicodeBidi)) return rebuild;
  // Styles that share a group have equal values in it, which saves seven comparisons. Groups that
  // aren't shared may still hold equal values, so each property is compared.
  if (!a.shares_group(b, Group::InheritedText)) {
    for (PropertyId id : {PropertyId::WhiteSpaceCollapse, PropertyId::TextTransform, PropertyId::WordBreak,
                          PropertyId::OverflowWrap, PropertyId::LetterSpacing, PropertyId::WordSpacing,
                          PropertyId::TextRendering}) {
      if (differ(id)) return rebuild;
    }
  }
  // Nothing that builds boxes changed: lay out again when a value layout reads changed, repaint
  // when only painted values did, and nothing when the styles are equal.
  std::uint16_t damage = 0;
  for (std::size_t g = 0; g < static_cast<std::size_t>(Group::Count); ++g) {
    const auto group = static_cast<Group>(g);
    if (a.shares_group(b, group)) continue;
    for (const PropertyId id : group_properties(group)) {
      if (!differ(id)) continue;
      // Relayout returns at once because nothing later can outrank it. Repaint is only remembered,
      // since a later property may still need layout: a changed colour alone gives repaint, a
      // changed colour and width give relayout.
      if (!is_paint_only(id)) return node::damage::relayout;
      damage = node::damage::repaint;
    }
  }
  return damage;
}

// --- The element interface ---

const node::Node& DocumentTree::at(EngineId n) const { return doc_.node(to_id(n)); }

// Anonymous blocks count here although is_element refuses them, so their element data can be read
// too. Text, comments and the Document node give null, which most readers below turn into "no
// value" or "no match".
const node::ElementData* DocumentTree::element(EngineId n) const {
  const node::Node& node = at(n);
  return node.kind() == node::NodeKind::Element || node.kind() == node::NodeKind::AnonymousBlock ? node.element_data()
                                                                                                  : nullptr;
}

// Looks the node up with get_node, which may find nothing, so an id whose node is gone answers
// false.
bool DocumentTree::is_element(EngineId n) const {
  const node::Node* node = doc_.get_node(to_id(n));
  return node && node->kind() == node::NodeKind::Element;
}

std::optional<EngineId> DocumentTree::parent_node(EngineId n) const {
  const auto& p = at(n).parent;
  return p ? std::optional(to_engine(*p)) : std::nullopt;
}

std::size_t DocumentTree::child_count(EngineId n) const { return at(n).children.size(); }

EngineId DocumentTree::child_at(EngineId n, std::size_t i) const { return to_engine(at(n).children[i]); }

// Unlike parent_node, this stops at a parent that isn't an element: the html element has the
// Document node as its parent node but no parent element.
std::optional<EngineId> DocumentTree::parent_element(EngineId n) const {
  const auto& p = at(n).parent;
  if (!p || doc_.node(*p).kind() != node::NodeKind::Element) return std::nullopt;
  return to_engine(*p);
}

// Finds the node in its parent's list and steps back over text and comments. With the children p,
// text, a, the answer for a is p, and for p there is none. Each call searches from the start of
// the list, so its cost grows with the number of siblings.
std::optional<EngineId> DocumentTree::prev_sibling_element(EngineId n) const {
  const node::Node& node = at(n);
  if (!node.parent) return std::nullopt;
  const auto& siblings = doc_.node(*node.parent).children;
  auto it = std::find(siblings.begin(), siblings.end(), to_id(n));
  while (it != siblings.begin()) {
    --it;
    if (doc_.node(*it).kind() == node::NodeKind::Element) return to_engine(*it);
  }
  return std::nullopt;
}

std::optional<EngineId> DocumentTree::next_sibling_element(EngineId n) const {
  const node::Node& node = at(n);
  if (!node.parent) return std::nullopt;
  const auto& siblings = doc_.node(*node.parent).children;
  auto it = std::find(siblings.begin(), siblings.end(), to_id(n));
  // The loop begins by stepping past the node itself, and stepping past end() would be undefined
  // behaviour.
  if (it == siblings.end()) return std::nullopt;
  for (++it; it != siblings.end(); ++it) {
    if (doc_.node(*it).kind() == node::NodeKind::Element) return to_engine(*it);
  }
  return std::nullopt;
}

std::optional<EngineId> DocumentTree::first_element_child(EngineId n) const {
  for (NodeId c : at(n).children) {
    if (doc_.node(c).kind() == node::NodeKind::Element) return to_engine(c);
  }
  return std::nullopt;
}

// The Document node has no parent and the html element's parent is the Document node, so both
// answer true. Elements deeper in the document answer false.
bool DocumentTree::is_root(EngineId n) const {
  const node::Node& node = at(n);
  return !node.parent || !doc_.node(*node.parent).parent;
}

bool DocumentTree::is_empty(EngineId n) const { return at(n).children.empty(); }

Atom DocumentTree::local_name(EngineId n) const {
  const node::ElementData* e = element(n);
  // A name has no neutral value to return, so callers must ask only for nodes that element()
  // accepts. namespace_url and id answer with an empty result instead.
  if (!e) kestrin_common::fatal("Not an element");
  return e->name.local;
}

Atom DocumentTree::namespace_url(EngineId n) const {
  const node::ElementData* e = element(n);
  return e ? e->name.ns : Atom();
}

std::optional<Atom> DocumentTree::id(EngineId n) const {
  const node::ElementData* e = element(n);
  return e ? e->id : std::nullopt;
}

// Splits the class attribute anew on each call and passes duplicates on: class="a b a" calls fn
// three times.
void DocumentTree::each_class(EngineId n, const std::function<void(const Atom&)>& fn) const {
  const node::ElementData* e = element(n);
  if (!e) return;
  auto value = e->attrs.get(atom_class());
  if (!value) return;
  each_token(*value, [&](std::string_view t) { fn(Atom(t)); });
}

bool DocumentTree::has_class(EngineId n, const Atom& name, ::cressa::CaseSensitivity cs) const {
  const node::ElementData* e = element(n);
  if (!e) return false;
  auto value = e->attrs.get(atom_class());
  if (!value) return false;
  bool found = false;
  each_token(*value, [&](std::string_view t) {
    // each_token can't be stopped early, so found keeps the first match and the remaining tokens
    // skip the comparison. The case-insensitive form folds ASCII letters only.
    found = found || (cs == ::cressa::CaseSensitivity::CaseSensitive ? t == name.view()
                                                                     : ::cressa::eq_ignore_ascii_case(t, name.view()));
  });
  return found;
}

void DocumentTree::each_attr_name(EngineId n, const std::function<void(const Atom&)>& fn) const {
  const node::ElementData* e = element(n);
  if (!e) return;
  for (const node::Attribute& a : e->attrs) {
    const std::string_view name = a.name.local.view();
    // These three have accessors of their own in id, each_class and style_attribute, so they
    // aren't reported as ordinary attributes.
    if (name != "id" && name != "class" && name != "style") fn(a.name.local);
  }
}

bool DocumentTree::attr_matches(EngineId n, const Atom& local_name, ::cressa::AttrOp op, std::string_view s,
                                ::cressa::CaseSensitivity cs) const {
  // The namespace constraint is not looked at.
  const node::ElementData* e = element(n);
  if (!e) return false;
  const auto value = e->attrs.get(local_name);
  // A missing attribute never matches, whatever the operator. An attribute that is present but
  // empty is still handed to the comparison.
  return value && ::cressa::attr_value_matches(*value, op, s, cs);
}

// Returns a copy, so the result stays valid when the attribute changes later.
std::optional<std::string> DocumentTree::get_attr(EngineId n, const Atom& local_name) const {
  const node::ElementData* e = element(n);
  if (!e) return std::nullopt;
  auto value = e->attrs.get(local_name);
  return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

bool DocumentTree::match_non_ts_pseudo_class(EngineId n, ::cressa::PseudoClass pc) const {
  const node::Node& node = at(n);
  using ::cressa::PseudoClass;
  switch (pc) {
    case PseudoClass::Active: return node.element_state & node::element_state::active;
    case PseudoClass::Focus: return node.element_state & node::element_state::focus;
    case PseudoClass::Hover: return node.element_state & node::element_state::hover;
    case PseudoClass::Enabled: return node.element_state & node::element_state::enabled;
    case PseudoClass::Disabled: return node.element_state & node::element_state::disabled;
    // Reads the current state of the checkbox and not the checked attribute, which only sets the
    // state a control starts with.
    case PseudoClass::Checked: {
      const node::ElementData* e = element(n);
      const auto* box = e ? e->special_as<node::special::CheckboxInput>() : nullptr;
      return box && box->checked;
    }
    // Both classes mean an a or area element with an href, whatever its value. An anchor without
    // href is no link.
    case PseudoClass::Link:
    case PseudoClass::AnyLink: {
      const node::ElementData* e = element(n);
      if (!e) return false;
      const std::string_view name = e->name.local.view();
      static const Atom href("href");
      return (name == "a" || name == "area") && e->attrs.has(href);
    }
    default: return false;
  }
}

std::uint64_t DocumentTree::element_state(EngineId n) const { return at(n).element_state; }

// Only a body that is a direct child of the root element counts, so a body nested deeper in the
// tree doesn't.
bool DocumentTree::is_html_document_body_element(EngineId n) const {
  const node::ElementData* e = element(n);
  if (!e || e->name.local.view() != "body") return false;
  auto root = doc_.try_root_element();
  const auto& parent = at(n).parent;
  return root && parent && *parent == *root;
}

// The pointer leads into the element's own data and is good only while its style attribute stays
// unchanged. Null means there is no style attribute.
const ::cressa::DeclarationBlock* DocumentTree::style_attribute(EngineId n) const {
  const node::ElementData* e = element(n);
  return e && e->style_attribute ? &e->style_attribute->parsed : nullptr;
}

// The cell hints come from another element, the table, so a cell's style depends on attributes
// that it doesn't carry itself.
void DocumentTree::synthesize_presentational_hints(EngineId n, std::vector<::cressa::DeclarationBlock>& hints) const {
  const node::Node& node = at(n);
  synthesize_presentational_hints_for_legacy_attributes(node, hints);
  synthesize_table_cell_hints(table_of_cell(n), hints);
}

// The table a td or th is a cell of: the cell's row is a child of the table or of one of its row
// groups.
const node::Node* DocumentTree::table_of_cell(EngineId n) const {
  // Accepts null and answers false, which lets the steps below climb from parent to parent without
  // testing each one.
  auto named = [](const node::Node* node, std::initializer_list<std::string_view> names) {
    const node::ElementData* e = node ? node->element_data() : nullptr;
    if (!e) return false;
    const std::string_view local = e->name.local.view();
    return std::find(names.begin(), names.end(), local) != names.end();
  };
  auto parent = [&](const node::Node* node) -> const node::Node* {
    return node && node->parent ? &doc_.node(*node->parent) : nullptr;
  };
  const node::Node* cell = &at(n);
  if (!named(cell, {"td", "th"})) return nullptr;
  const node::Node* row = parent(cell);
  if (!named(row, {"tr"})) return nullptr;
  const node::Node* up = parent(row);
  // One row group at most is stepped over: table > tr > td and table > tbody > tr > td both find
  // the table, while a td in a div finds none.
  if (named(up, {"tbody", "thead", "tfoot"})) up = parent(up);
  return named(up, {"table"}) ? up : nullptr;
}

// A null table is the ordinary case, since table_of_cell returns it for everything that isn't a
// cell in a proper table.
void synthesize_table_cell_hints(const node::Node* table, std::vector<::cressa::DeclarationBlock>& hints) {
  const node::ElementData* t = table ? table->element_data() : nullptr;
  if (!t) return;
  static const Atom cellpadding("cellpadding");
  static const Atom border("border");
  // The table's number only switches the cell borders on. With border="5" the table has a 5px
  // outset border and each cell a 1px inset one; with border="0" the cells get nothing.
  if (const auto v = t->attrs.get(border); v && table_border_width(*v) > 0) {
    push_css(hints, "border-width:1px;border-style:inset");
  }
  if (const auto v = t->attrs.get(cellpadding)) {
    // cellpadding="4" gives padding:4px in place of the sheet's 1px. Zero is a valid value and
    // removes the padding, while text without a number adds no hint.
    if (const auto n = parse_non_negative_integer(*v)) push_css(hints, "padding:" + std::to_string(*n) + "px");
  }
}

::cressa::ElementStyleData* DocumentTree::style_data(EngineId n) { return doc_.node(to_id(n)).cressa_element_data.get(); }

const ::cressa::ElementStyleData* DocumentTree::style_data(EngineId n) const { return at(n).cressa_element_data.get(); }

::cressa::ElementStyleData& DocumentTree::ensure_style_data(EngineId n) {
  node::CressaData& data = doc_.node(to_id(n)).cressa_element_data;
  // New data starts with all damage set, because a node that was never styled has no boxes to
  // reuse. Existing data is left alone, so a repeated call loses neither styles nor damage.
  if (!data.has_data()) data.emplace(node::damage::all);
  return *data.get();
}

// Relaxed order is enough here and in the setter: the traversal runs on one thread, and the flag
// doesn't announce any other memory as ready.
bool DocumentTree::dirty_descendants(EngineId n) const {
  return at(n).dirty_descendants.load(std::memory_order_relaxed);
}

void DocumentTree::set_dirty_descendants(EngineId n, bool dirty) {
  at(n).dirty_descendants.store(dirty, std::memory_order_relaxed);
}

std::uint16_t DocumentTree::compute_layout_damage(const ::cressa::ComputedStyle& a, const ::cressa::ComputedStyle& b) const {
  // The namespace is needed here: the bare name would find this member and call it without end.
  return cressa::compute_layout_damage(a, b);
}

// Takes the animation mutex for reading, so it must not be called by a thread that already holds
// it for writing. Animations of pseudo-elements have other keys and aren't counted.
bool DocumentTree::has_animations(EngineId n) const {
  const std::shared_lock read(doc_.animations->mutex);
  auto it = doc_.animations->sets.find(::cressa::AnimationKey{n, ::cressa::PseudoElement::None});
  return it != doc_.animations->sets.end() &&
         (it->second.has_active_animations() || it->second.has_active_transitions());
}

// Visits a node on the way down, before its children, which inheritance needs because a child's
// style starts from its parent's. The style data is created first so that a newly inserted element
// has somewhere to keep its result.
void RecalcStyle::process_preorder(::cressa::StyleContext& context, EngineId n) {
  ::cressa::ElementTree& tree = context.tree();
  // Text, comments, the Document node and anonymous blocks get no style of their own here.
  if (!tree.is_element(n)) return;
  (void)tree.ensure_style_data(n);
  context.restyle_element(n);
  tree.set_dirty_descendants(n, false);
}

}  // namespace brastel_dom::cressa

namespace brastel_dom::document {

// Brings all computed styles up to date for the time now, which both ticks the animations and
// feeds the style context. The hints from steps 2 and 3 must be in place before step 4, which
// looks at them to decide whether to run at all.
void BaseDocument::resolve_stylist(double now) {
  // 1. The style lock for the whole step (author and user-agent sheets, style attributes).
  const std::shared_lock author_guard(*style_lock);
  cressa::DocumentTree tree(*this);

  // 2. Flush stylesheet changes and turn snapshots into restyle hints.
  const NodeId root = try_root_element().value_or(NodeId{0});
  // Node id 0 stands for "no root" here. The traversal needs an element to start from, so a
  // document without one ends the program.
  if (root == NodeId{0}) kestrin_common::fatal("document without a root element");
  const std::size_t root_id = brastel_traits::index_of(root);
  // A sheet change can affect any element, so the hint on the root covers the root itself and
  // everything below it.
  if (style_set.flush()) ::cressa::add_restyle_hint(tree, root_id, ::cressa::kRestyleSelf | ::cressa::kRestyleDescendants);
  ::cressa::SnapshotMap engine_snapshots;
  for (const auto& [id, snap] : snapshots) {
    ::cressa::ElementSnapshot s;
    s.state = snap.state;
    // Attributes are recorded only when a snapshot holds them. One taken for a state change alone
    // leaves has_attributes unset.
    if (snap.attrs) {
      s.has_attributes = true;
      for (const node::Attribute& a : *snap.attrs) s.attributes.emplace_back(a.name.local, a.value);
    }
    // A snapshot without attributes can only be about state, so it counts as covering state even
    // when changed_state isn't set.
    s.covers_state = snap.changed_state || !snap.attrs;
    s.covers_id = snap.changed_id;
    s.covers_class = snap.changed_class;
    s.covers_other_attributes = snap.changed_attrs;
    engine_snapshots.emplace(brastel_traits::index_of(id), std::move(s));
  }
  ::cressa::invalidate_from_snapshots(tree, style_set.engine().cascade_data(), engine_snapshots);

  // 3. Tick animations: every animated element restyles.
  {
    // The block ends this write lock before the traversal. has_animations locks the same mutex for
    // reading, and a thread that still held it for writing would deadlock.
    const std::unique_lock write(animations->mutex);
    for (auto& [key, set] : animations->sets) {
      Node& node = nodes->at(NodeId{key.node});
      node.add_restyle_hint(node::restyle::self);
      // The hint alone isn't enough, as the traversal starts at the root and goes down by the
      // dirty flags. The ancestors are marked so that it reaches this node.
      node.mark_ancestors_dirty();
      set.tick(now);
    }
  }

  // 4 and 5. The traversal from the root element, on this thread.
  ::cressa::StyleContext context(style_set.engine(), tree, now, animations.get());
  if (::cressa::needs_traversal(tree, root_id)) {
    cressa::RecalcStyle step;
    ::cressa::traverse(context, step, root_id);
  }

  // 6. Snapshots are consumed.
  for (const auto& [id, snap] : snapshots) {
    // The node may have been dropped after its snapshot was taken, so a missing one is skipped.
    // The flag is reset along with the map entry, so the two keep agreeing.
    if (Node* node = nodes->get(id)) node->has_snapshot = false;
  }
  snapshots.clear();

  // 7. Clean up the animation sets.
  const std::unique_lock write(animations->mutex);
  bool active = false;
  for (auto it = animations->sets.begin(); it != animations->sets.end();) {
    // Clean-up comes before the test for emptiness because it can remove the last animation of a
    // set. erase returns the next position, so that path must skip the increment.
    it->second.clean_up();
    if (it->second.empty()) {
      it = animations->sets.erase(it);
      continue;
    }
    active = active || it->second.needs_animation_ticks();
    ++it;
  }
  // Worked out afresh from the sets that remain, so the flag drops to false once the last one
  // needing ticks is gone.
  has_active_animations = active;
}

}  // namespace brastel_dom::document
