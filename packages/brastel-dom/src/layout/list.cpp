/*
 * Numbers the items of a list and gives each its marker. A walk over a node's children picks a
 * marker from the item's computed style and a zero-based counter, then stores the result on the
 * child's element. A marker placed outside gets a text layout of its own here, while an inside one
 * is stored without a layout, which tells the inline text builder to put it at the start of the
 * item's text. One counter, passed by reference, runs through the whole walk.
 */
#include "brastel_dom/layout/list.h"

#include <algorithm>
#include <mutex>

#include "brastel_dom/cressa_to_pelvar/style.h"
#include "brastel_dom/document/document.h"
#include "cressa/values/text.h"
#include "kestrin_common/fatal.h"
#include "kestrin_common/utf8.h"

namespace brastel_dom::layout::list {

namespace {

using ::cressa::Keyword;

const kestrin_common::Atom ol{"ol"};
const kestrin_common::Atom ul{"ul"};

struct ChosenMarker {
  node::Marker marker;
  bool symbol = false;  // drawn from the bullet font
};

// The marker by list-style-type; none for `none`.
std::optional<ChosenMarker> choose_marker(const ::cressa::Value& type, std::uint64_t counter) {
  const auto symbol = [](char32_t c) { return ChosenMarker{node::Marker{c}, true}; };
  if (const auto* text = std::get_if<::cressa::Ptr<::cressa::StringValue>>(&type)) {
    // A string marker is used as written; no full stop or space is added.
    return ChosenMarker{node::Marker{(*text)->text}, false};
  }
  if (const auto* keyword = std::get_if<Keyword>(&type)) {
    switch (*keyword) {
      case Keyword::None: return std::nullopt;
      case Keyword::Disc: return symbol(U'\u2022');
      case Keyword::Circle: return symbol(U'\u25E6');
      case Keyword::Square: return symbol(U'\u25AA');
      case Keyword::DisclosureOpen: return symbol(U'\u25BE');
      case Keyword::DisclosureClosed: return symbol(U'\u25B8');
      // The counter starts at zero, so 0 gives "1. ". The trailing space is part of the marker and
      // separates it from the text.
      case Keyword::Decimal: return ChosenMarker{node::Marker{std::to_string(counter + 1) + ". "}, false};
      case Keyword::LowerAlpha: return ChosenMarker{node::Marker{alphabetic_ordinal(counter) + ". "}, false};
      case Keyword::UpperAlpha: {
        std::string letters = alphabetic_ordinal(counter);
        // The ordinal holds only the letters a to z, so a fixed offset is enough to change case.
        std::transform(letters.begin(), letters.end(), letters.begin(), [](char c) { return char(c - 'a' + 'A'); });
        return ChosenMarker{node::Marker{letters + ". "}, false};
      }
      default: break;
    }
  }
  // Every other counter style: a white square.
  return ChosenMarker{node::Marker{U'\u25A1'}, false};
}

std::string marker_text(const node::Marker& marker) {
  if (const auto* c = std::get_if<char32_t>(&marker.value)) {
    std::string out;
    kestrin_common::append_utf8(out, *c);
    return out;
  }
  return std::get<std::string>(marker.value);
}

// The outside marker's own layout, a single line at the document's scale.
std::unique_ptr<text::TextLayout> lay_out_marker(document::BaseDocument& doc, NodeId id,
                                                 const cressa::ComputedValues& computed, const ChosenMarker& chosen) {
  pelvar::TextStyle style = cressa_to_pelvar::style(id, computed);
  if (chosen.symbol) style.font_stack = bullet_font_stack();
  auto layout = std::make_unique<text::TextLayout>();
  layout->text = marker_text(chosen.marker);
  // The lock is held to the end of the function, because shaping and pruning both use the shared
  // font context.
  const std::scoped_lock lock(doc.font_ctx->mutex);
  pelvar::TreeBuilder& builder =
      doc.layout_ctx.tree_builder(doc.font_ctx->context, doc.viewport.device_pixel_ratio(), style);
  // Collapsing could drop the space that ends a marker such as "1. ".
  builder.set_white_space_mode(pelvar::WhiteSpaceCollapse::Preserve);
  builder.push_text(layout->text);
  (void)builder.build_into(layout->layout);
  doc.font_ctx->context.source_cache.prune(128);
  const pelvar::ContentWidths widths = layout->layout.calculate_content_widths();
  // Breaking at the widest content width leaves no reason to wrap.
  layout->layout.break_all_lines(widths.max);
  return layout;
}

}  // namespace

std::vector<pelvar::QueryFamily> bullet_font_stack() {
  return {pelvar::QueryFamily::named("Bullet"), pelvar::QueryFamily::generic(pelvar::GenericFamily::Monospace),
          pelvar::QueryFamily::generic(pelvar::GenericFamily::SansSerif)};
}

// Letters are made from the last to the first, in base 26 without a zero digit; the minus one
// accounts for that. 25 gives "z"; 26 gives "a", then 26 / 26 - 1 = 0 gives another, so "aa"; 701
// gives "zz".
std::string alphabetic_ordinal(std::uint64_t counter) {
  std::string letters;
  for (std::uint64_t n = counter;;) {
    letters.insert(letters.begin(), char('a' + n % 26));
    if (n < 26) break;
    n = n / 26 - 1;
  }
  return letters;
}

std::string inside_marker_text(const node::Marker& marker) {
  // A symbol carries no space of its own, unlike the numbered and lettered markers.
  if (std::holds_alternative<char32_t>(marker.value)) return marker_text(marker) + " ";
  return marker_text(marker);
}

std::optional<node::ListItemLayout> node_list_item_child(document::BaseDocument& doc, NodeId id, std::uint64_t counter) {
  const node::Node& node = doc.node(id);
  const cressa::ComputedStyle computed = node.primary_styles();
  if (!computed || !computed->display().list_item) return std::nullopt;
  // A list element that is itself displayed as a list item gets no marker.
  if (const node::ElementData* element = node.data.downcast_element();
      element && (element->name.local == ol || element->name.local == ul)) {
    return std::nullopt;
  }
  std::optional<ChosenMarker> chosen = choose_marker(computed->get(::cressa::PropertyId::ListStyleType), counter);
  if (!chosen) return std::nullopt;
  node::ListItemLayout item;
  if (computed->keyword(::cressa::PropertyId::ListStylePosition) != Keyword::Inside) {
    item.outside_layout = lay_out_marker(doc, id, *computed, *chosen);
  }
  // Moved only now, since laying out the outside marker still reads it.
  item.marker = std::move(chosen->marker);
  return item;
}

void collect_list_item_children(document::BaseDocument& doc, std::uint64_t& counter, bool reversed, NodeId id) {
  // A copy, so that reversing it leaves the document's order alone. With three items and a counter
  // of 0, reversed, the last item gets 0 ("1. ") and the first gets 2 ("3. ").
  std::vector<NodeId> children = doc.node(id).children;
  if (reversed) std::reverse(children.begin(), children.end());
  for (const NodeId child : children) {
    if (std::optional<node::ListItemLayout> item = node_list_item_child(doc, child, counter)) {
      doc.node(child).element_data()->list_item_data = std::make_unique<node::ListItemLayout>(std::move(*item));
      ++counter;
      // Items directly inside an item carry on its count: an item numbered 1 with one such child
      // makes the next sibling 3. Children that are not items are not entered.
      collect_list_item_children(doc, counter, reversed, child);
    } else if (node::ElementData* element = doc.node(child).element_data()) {
      // Drops a marker left from an earlier pass, when the element was still an item.
      element->list_item_data.reset();
    }
  }
}

}  // namespace brastel_dom::layout::list
