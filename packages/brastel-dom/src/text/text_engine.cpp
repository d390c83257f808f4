#include "brastel_dom/text/text_engine.h"

#include <algorithm>

#include "kestrin_common/fatal.h"

namespace brastel_dom::text {

SharedFontContext make_default_font_context() { return std::make_shared<LockedFontContext>(); }

std::optional<ClusterHit> TextLayout::cluster_at_point(float, float) const { return std::nullopt; }

void PlainEditor::set_text(std::string_view text) {
  text_.assign(text);
  composition_.reset();
  anchor_ = std::min(anchor_, text_.size());
  focus_ = std::min(focus_, text_.size());
  layout_current_ = false;
}

void PlainEditor::select(std::size_t anchor, std::size_t focus) {
  anchor_ = std::min(anchor, text_.size());
  focus_ = std::min(focus, text_.size());
}

void PlainEditor::set_scale(float scale) {
  if (scale != scale_) layout_current_ = false;
  scale_ = scale;
}

void PlainEditor::relayout(FontContext&, LayoutContext&) {
  layout_.text = text_;
  layout_.scale = scale_;
  layout_current_ = true;
}

const TextLayout& PlainEditor::layout() const {
  if (!layout_current_) kestrin_common::fatal("text editor layout is out of date");
  return layout_;
}

}  // namespace brastel_dom::text
