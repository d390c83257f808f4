/*
 * Bridges the document and the text engine: it makes the shared font context, copies a hit cluster
 * of the engine into the document's own record, and fetches an editor's layout or stops the
 * program when that is stale.
 */
#include "brastel_dom/text/text_engine.h"

#include <algorithm>

#include "kestrin_common/fatal.h"

namespace brastel_dom::text {

namespace detail {
extern const std::uint8_t bullet_font_data[];
extern const std::size_t bullet_font_size;
}  // namespace detail

SharedFontContext make_default_font_context() {
  auto context = std::make_shared<LockedFontContext>();
  // The list-marker font; the embedded bytes are a valid font, so registering cannot fail.
  (void)context->context.collection.register_fonts(pelvar::Blob(
      std::vector<std::uint8_t>(detail::bullet_font_data, detail::bullet_font_data + detail::bullet_font_size)));
  return context;
}

std::optional<ClusterHit> TextLayout::cluster_at_point(float x, float y) const {
  const auto hit = layout.cluster_at_point(x, y);
  if (!hit) return std::nullopt;
  const auto& c = hit->cluster;
  return ClusterHit{c.text.start, c.text.length(), hit->trailing_half, c.rtl, c.is_hard_break && c.is_last_in_line};
}

std::optional<NodeId> TextLayout::text_node_at(std::size_t offset) const {
  // Needs `sources` sorted by start. The search finds the first start beyond the offset, so the
  // entry before it holds the byte: with starts 0 and 5, offset 4 gives the first node and 5 the
  // second.
  const auto after = std::upper_bound(sources.begin(), sources.end(), offset,
                                      [](std::size_t at, const TextSource& source) { return at < source.start; });
  if (after == sources.begin()) return std::nullopt;
  return std::prev(after)->node;
}

const pelvar::Layout& current_layout(const PlainEditor& editor) {
  const pelvar::Layout* layout = editor.try_layout();
  if (layout == nullptr) kestrin_common::fatal("text editor layout is out of date");
  return *layout;
}

}  // namespace brastel_dom::text
