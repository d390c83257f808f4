// The style flush: computed styles copied into layout styles down the layout tree, background
// image requests, the order of flex and grid items, paint orders, and the positioned descendants
// that stacking contexts paint apart from their normal children.
#include <algorithm>

#include "brastel_dom/document/document.h"
#include "brastel_dom/net/resource_handler.h"
#include "brastel_dom/util/atoms.h"
#include "cressa/values/image.h"
#include "cressa_tavrin/convert.h"
#include "kestrin_common/fatal.h"

namespace brastel_dom::layout {

void HoistedPaintChildren::compute_content_size(const document::BaseDocument& doc) {
  content_area = {};
  bool first = true;
  for (const HoistedPaintChild& child : children) {
    const node::Node& node = doc.node(child.node_id);
    const layout::Layout& box = node.final_layout();
    const float x = child.x + box.location.x;
    const float y = child.y + box.location.y;
    // The child's box, the content that overflows it and, when it is a stacking context itself,
    // the positioned descendants it paints: a point over any of them may hit the child's subtree.
    // Roots are updated innermost first, so a nested root's area is current here.
    float left = x;
    float top = y;
    float right = x + std::max(box.size.width, box.content_size.width);
    float bottom = y + std::max(box.size.height, box.content_size.height);
    const node::LayoutData* records = node.layout_data();
    if (records != nullptr && records->hoisted_paint_children && !records->hoisted_paint_children->children.empty()) {
      const ContentArea& nested = records->hoisted_paint_children->content_area;
      left = std::min(left, x + nested.left);
      top = std::min(top, y + nested.top);
      right = std::max(right, x + nested.right);
      bottom = std::max(bottom, y + nested.bottom);
    }
    if (first) {
      content_area = {left, right, top, bottom};
      first = false;
      continue;
    }
    content_area = {std::min(content_area.left, left), std::max(content_area.right, right),
                    std::min(content_area.top, top), std::max(content_area.bottom, bottom)};
  }
}

}  // namespace brastel_dom::layout

namespace brastel_dom::document {

namespace {

using ::cressa::Keyword;
using ::cressa::PropertyId;
using layout::HoistedPaintChild;

bool is_flex_or_grid(const layout::LayoutStyle& style) {
  return style.display == tavrin::Display::Flex || style.display == tavrin::Display::Grid;
}

bool is_out_of_flow(const cressa::ComputedValues& style) {
  const Keyword position = style.position();
  return position == Keyword::Absolute || position == Keyword::Fixed;
}

// Which hoisted list a child of a node collects into: the node's own (true), or a list of the
// child's own because the child is a stacking context (false).
bool child_joins_parent_list(const node::Node& child, const layout::LayoutStyle& parent_style) {
  const cressa::ComputedStyle style = child.primary_styles();
  if (!style) return true;
  if (style->opacity() != 1.0f) return false;
  switch (style->position()) {
    case Keyword::Relative:
    case Keyword::Absolute: return !style->z_index().has_value();
    case Keyword::Fixed:
    case Keyword::Sticky: return false;
    default: return !(style->z_index().has_value() && is_flex_or_grid(parent_style));
  }
}

// The paint key of a child: in flex and grid containers positioned children first, then `order`;
// elsewhere in-flow children, then floats, then positioned children.
int paint_key(const node::Node& child, bool flex_or_grid) {
  const cressa::ComputedStyle style = child.primary_styles();
  if (!style) return 0;
  if (flex_or_grid) return is_out_of_flow(*style) ? 0 : style->order();
  return (is_out_of_flow(*style) ? 2 : 0) + (style->float_() != Keyword::None ? 1 : 0);
}

// Requests the node's CSS background images: one slot per layer; an unchanged URL keeps its slot,
// a cached one is used at once, and one URL is fetched once however many slots wait for it.
void request_background_images(BaseDocument& doc, NodeId id, const cressa::ComputedValues& style) {
  node::ElementData* element = doc.node(id).element_data();
  if (element == nullptr) return;
  const auto& layers = ::cressa::list_items(style.get(PropertyId::BackgroundImage));
  element->background_images.resize(layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const auto* image = std::get_if<::cressa::Ptr<::cressa::Image>>(&layers[i]);
    if (image == nullptr || !*image || (*image)->kind != ::cressa::Image::Kind::Url) {
      element->background_images[i].reset();
      continue;
    }
    auto url = doc.resolve_url((*image)->url);
    if (!url) {
      element->background_images[i].reset();
      continue;
    }
    const std::string href = url->href();
    std::optional<node::BackgroundImageData>& slot = element->background_images[i];
    if (slot && slot->url && slot->url->href() == href) continue;
    auto shared_url = std::make_shared<const brastel_traits::url::Url>(std::move(*url));
    if (const auto cached = doc.image_cache.find(href); cached != doc.image_cache.end()) {
      slot = node::BackgroundImageData{shared_url, node::BackgroundImageStatus::Ok, cached->second};
      continue;
    }
    slot = node::BackgroundImageData{shared_url, node::BackgroundImageStatus::Loading, {}};
    const PendingImage waiter{doc.node(id).ref(), net::ImageKind::background(i)};
    if (const auto pending = doc.pending_images.find(href); pending != doc.pending_images.end()) {
      pending->second.push_back(waiter);
      continue;
    }
    doc.pending_images.emplace(href, std::vector<PendingImage>{waiter});
    auto handler = std::make_unique<net::ImageHandler>(doc.tx, doc.shell_provider, doc.document_id, href,
                                                       net::ImageKind::background(i));
    doc.net_provider->fetch(doc.document_id, brastel_traits::net::Request::get(*shared_url), std::move(handler));
  }
}

}  // namespace

bool BaseDocument::flush_styles_to_layout_impl(NodeId id, std::vector<HoistedPaintChild>* enclosing) {
  Node& node = nodes->at(id);
  const node::ElementStyleData* data = node.cressa_element_data.get();
  if (data == nullptr || !data->primary) return false;
  const cressa::ComputedStyle style = data->primary;
  const std::uint16_t damage = data->damage;
  // A box whose style and attributes are as at the last flush keeps its layout style. Inputs are
  // always filled again: layout takes a hidden input's display away.
  node::LayoutData& boxes = node.ensure_layout_data();
  const bool input = node.element_data() != nullptr && node.element_data()->name.local == atoms::input;
  if (boxes.flushed_style != style || damage != 0 || input) {
    tavrin::Style& layout_style = boxes.layout_style;
    layout_style = cressa_tavrin::convert::to_tavrin_style(*style);
    // Replaced elements keep their own width where a block would fill its containing block.
    if (const node::ElementData* element = node.element_data()) {
      const kestrin_common::Atom& name = element->name.local;
      layout_style.item_is_replaced = name == atoms::img || name == atoms::svg || name == atoms::canvas;
      // Form controls keep their own width where a block would fill its containing block.
      layout_style.item_shrinks_to_fit = name == atoms::button || name == atoms::input || name == atoms::textarea ||
                                         name == atoms::select;
    }
    boxes.flushed_style = style;
    node.display_constructed_as = style->display();
    if (node.element_data() != nullptr) request_background_images(*this, id, *style);
  }
  Node& flushed = nodes->at(id);
  bool relayout = (damage & (node::damage::relayout | node::damage::construction)) != 0;

  // The children, each into this node's list or its own.
  std::vector<HoistedPaintChild> local;
  node::NodeIdList children = std::move(*flushed.layout_children.borrow_mut());
  if (children) {
    for (const NodeId child : *children) {
      const Node& child_node = nodes->at(child);
      const bool joins = child_joins_parent_list(child_node, nodes->at(id).layout_style());
      relayout = flush_styles_to_layout_impl(child, joins ? &local : nullptr) || relayout;
    }
    const layout::LayoutStyle& own = nodes->at(id).layout_style();
    const bool flex_or_grid = is_flex_or_grid(own);
    if (flex_or_grid) {
      std::stable_sort(children->begin(), children->end(), [&](NodeId a, NodeId b) {
        const auto order = [&](NodeId c) {
          const cressa::ComputedStyle s = nodes->at(c).primary_styles();
          return s ? s->order() : 0;
        };
        return order(a) < order(b);
      });
    }
    // Paint order: positioned children with a non-zero z-index go to the hoisted list.
    std::vector<NodeId> paint;
    paint.reserve(children->size());
    for (const NodeId child : *children) {
      const cressa::ComputedStyle s = nodes->at(child).primary_styles();
      const std::optional<std::int32_t> z = s ? s->z_index() : std::nullopt;
      if (s && is_out_of_flow(*s)) positioned_boxes.push_back(child);
      if (s && s->position() != Keyword::Static && z && *z != 0) {
        local.push_back(HoistedPaintChild{child, 0.0f, 0.0f, *z});
      } else {
        paint.push_back(child);
      }
    }
    std::stable_sort(paint.begin(), paint.end(), [&](NodeId a, NodeId b) {
      return paint_key(nodes->at(a), flex_or_grid) < paint_key(nodes->at(b), flex_or_grid);
    });
    *nodes->at(id).ensure_layout_data().paint_children.borrow_mut() = std::move(paint);
  } else {
    *nodes->at(id).ensure_layout_data().paint_children.borrow_mut() = std::vector<NodeId>{};
  }
  *nodes->at(id).layout_children.borrow_mut() = std::move(children);

  // The layout of a box whose subtree changed is computed again; the others answer from the
  // entries kept from the last frame, for the same inputs.
  node::LayoutData& laid_out = nodes->at(id).ensure_layout_data();
  if (relayout) {
    if (!laid_out.layout_cache.is_empty()) laid_out.layout_cache.clear();
    if (node::ElementData* element = nodes->at(id).element_data(); element && element->inline_layout_data) {
      element->inline_layout_data->min_content_width.reset();
      element->inline_layout_data->max_content_width.reset();
      element->inline_layout_data->layout.clear_content_widths();
    }
  } else {
    laid_out.layout_cache.carry_over();
  }

  if (enclosing == nullptr) {
    std::stable_sort(local.begin(), local.end(),
                     [](const HoistedPaintChild& a, const HoistedPaintChild& b) { return a.z_index < b.z_index; });
    auto record = std::make_unique<layout::HoistedPaintChildren>();
    record->negative_z_count = static_cast<std::uint32_t>(
        std::find_if(local.begin(), local.end(), [](const HoistedPaintChild& c) { return c.z_index >= 0; }) -
        local.begin());
    record->children = std::move(local);
    nodes->at(id).ensure_layout_data().hoisted_paint_children = std::move(record);
    stacking_context_roots.push_back(id);
  } else {
    enclosing->insert(enclosing->end(), local.begin(), local.end());
  }
  return relayout;
  // GCC 12 at -O3 wrongly warns that the child list may be destroyed uninitialized where the function
  // ends: it is moved into at its declaration.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
}
#pragma GCC diagnostic pop

void BaseDocument::update_hoisted_paint_positions() {
  for (const NodeId root : stacking_context_roots) {
    Node* node = nodes->get(root);
    if (node == nullptr || node->layout_data() == nullptr || !node->layout_data()->hoisted_paint_children) continue;
    layout::HoistedPaintChildren& hoisted = *node->layout_data()->hoisted_paint_children;
    for (HoistedPaintChild& child : hoisted.children) {
      // The offset of the child's layout parent from the root: every box between them, at its place
      // in this frame's layout, less what it is scrolled by.
      float x = 0.0f;
      float y = 0.0f;
      for (std::optional<NodeId> up = nodes->at(child.node_id).layout_parent; up && *up != root;) {
        const Node& between = nodes->at(*up);
        x += between.final_layout().location.x - static_cast<float>(between.scroll_offset().x);
        y += between.final_layout().location.y - static_cast<float>(between.scroll_offset().y);
        up = between.layout_parent;
      }
      child.x = x;
      child.y = y;
    }
    hoisted.compute_content_size(*this);
  }
}

}  // namespace brastel_dom::document
