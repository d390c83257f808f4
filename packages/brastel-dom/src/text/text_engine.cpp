#include "brastel_dom/text/text_engine.h"

#include "kestrin_common/fatal.h"

namespace brastel_dom::text {

SharedFontContext make_default_font_context() { return std::make_shared<LockedFontContext>(); }

std::optional<ClusterHit> TextLayout::cluster_at_point(float x, float y) const {
  const auto hit = layout.cluster_at_point(x, y);
  if (!hit) return std::nullopt;
  const auto& c = hit->cluster;
  return ClusterHit{c.text.start, c.text.length(), hit->trailing_half, c.rtl, c.is_hard_break && c.is_last_in_line};
}

const pelvar::Layout& current_layout(const PlainEditor& editor) {
  const pelvar::Layout* layout = editor.try_layout();
  if (layout == nullptr) kestrin_common::fatal("text editor layout is out of date");
  return *layout;
}

}  // namespace brastel_dom::text
