// Taking up finished requests from the document's channel.
#include <atomic>

#include "brastel_dom/document/document.h"
#include "brastel_dom/net/resource_handler.h"
#include "brastel_dom/util/atoms.h"

namespace brastel_dom::document {
namespace {

std::atomic<std::uint64_t> next_blob_id{1};

bool is_ascii_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool has_token(std::string_view list, std::string_view token) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_ascii_whitespace(list[i])) ++i;
    std::size_t end = i;
    while (end < list.size() && !is_ascii_whitespace(list[end])) ++end;
    if (end > i && list.substr(i, end - i) == token) return true;
    i = end;
  }
  return false;
}

node::ImageData image_data_of(const net::Resource& resource) {
  if (const auto* image = std::get_if<net::resource::Image>(&resource)) {
    return {node::RasterImageData{image->width, image->height, image->pixels,
                                  next_blob_id.fetch_add(1, std::memory_order_relaxed)}};
  }
  return {std::get<net::resource::Svg>(resource).tree};
}

}  // namespace

std::optional<brastel_traits::url::Url> BaseDocument::element_image_url(const Node& node) const {
  const auto src = node.attr(atoms::src);
  if (!src || src->empty()) return std::nullopt;
  auto url = resolve_url(*src);
  if (!url) return std::nullopt;  // nothing can be requested for a source that is no URL
  return std::move(*url);
}

std::optional<brastel_traits::url::Url> BaseDocument::linked_stylesheet_url(const Node& node) const {
  const auto rel = node.attr(atoms::rel);
  const auto href = node.attr(atoms::href);
  if (!rel || !href || !has_token(*rel, "stylesheet")) return std::nullopt;
  auto url = resolve_url(*href);
  if (!url) return std::nullopt;
  return std::move(*url);
}

void BaseDocument::fail_pending_image(const std::string& url) {
  const auto found = pending_images.find(url);
  if (found == pending_images.end()) return;
  for (const PendingImage& pending : found->second) {
    if (!is_live(pending.node) || pending.kind.kind != net::ImageKind::Kind::Background) continue;
    node::ElementData* element = nodes->at(pending.node.id).element_data();
    if (element == nullptr || pending.kind.layer >= element->background_images.size()) continue;
    if (auto& layer = element->background_images[pending.kind.layer]; layer && layer->url && layer->url->href() == url) {
      layer->status = node::BackgroundImageStatus::Error;
    }
  }
  pending_images.erase(found);
}

void BaseDocument::handle_messages() {
  if (!rx) return;
  DocumentEventReceiver receiver = std::move(*rx);
  rx.reset();
  while (auto event = receiver.try_recv()) load_resource(std::move(*event));
  rx.emplace(std::move(receiver));
}

void BaseDocument::load_resource(DocumentEvent event) {
  pending_critical_requests.erase(event.request_id);
  if (!event.result) {
    // A failed image stops waiting: its elements keep what they show, and the next element (or
    // source change) that names the URL asks for it again.
    if (event.kind == net::RequestKind::Image && event.resolved_url) fail_pending_image(*event.resolved_url);
    return;
  }
  net::Resource& resource = *event.result;

  if (std::holds_alternative<net::resource::Image>(resource) || std::holds_alternative<net::resource::Svg>(resource)) {
    // Each waiting element says for itself which of its images the URL fills.
    const std::string url = event.resolved_url.value_or(std::string());
    std::vector<PendingImage> waiting;
    if (auto found = pending_images.find(url); found != pending_images.end()) {
      waiting = std::move(found->second);
      pending_images.erase(found);
    }
    const node::ImageData image = image_data_of(resource);
    image_cache.insert_or_assign(url, image);
    for (const PendingImage& pending : waiting) {
      // An id may name another node by now: only the node the request was made for is changed.
      if (!is_live(pending.node)) continue;
      Node& target = nodes->at(pending.node.id);
      node::ElementData* element = target.data.downcast_element();
      if (element == nullptr) continue;
      if (pending.kind.kind == net::ImageKind::Kind::ElementImage) {
        // An element whose source changed while this image loaded shows its new source's image.
        const auto wanted = element_image_url(target);
        if (!wanted || wanted->href() != url) continue;
        element->special_data = node::special::Image{image};
        if (node::LayoutData* boxes = target.layout_data()) boxes->layout_cache.clear();
        target.add_damage(node::damage::all);
      } else if (pending.kind.layer < element->background_images.size()) {
        if (auto& layer = element->background_images[pending.kind.layer]) {
          layer->status = node::BackgroundImageStatus::Ok;
          layer->image = image;
        }
      }
    }
    return;
  }
  if (auto* css = std::get_if<net::resource::Css>(&resource)) {
    // The link may have been removed, and its id reused, while the sheet was loading; or its href
    // may have changed, and then only the sheet of its current href applies.
    if (!event.node || !is_live(*event.node)) return;
    const Node& link = nodes->at(event.node->id);
    const auto wanted = linked_stylesheet_url(link);
    if (link.element_data() == nullptr || !wanted || *wanted != css->sheet->base_url) return;
    add_stylesheet_for_node(std::move(css->sheet), event.node->id);
    return;
  }
  if (auto* font = std::get_if<net::resource::Font>(&resource)) {
    {
      const std::scoped_lock lock(font_ctx->mutex);
      // Bytes that hold no readable font add no faces; nothing else is to be done about them.
      std::optional<std::string> family;
      if (!font->family.empty()) family = font->family;
      (void)font_ctx->context.collection.register_fonts(pelvar::Blob(font->bytes), std::move(family));
    }
    invalidate_inline_contexts();
    return;
  }
  if (std::holds_alternative<net::resource::ImportedSheet>(resource)) {
    // The rules of the imported sheet now take part in the cascade of the sheets that hold it.
    const std::shared_lock guard(*style_lock);
    style_set.force_stylesheet_origins_dirty({true, true});
  }
}

}  // namespace brastel_dom::document
