#include "pelvar/layout_context.h"

#include <cstring>

#include "kestrin_common/fatal.h"
#include "kestrin_common/utf8.h"
#include "pelvar/shaper.h"

namespace pelvar {

namespace {

bool is_collapsible(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

template <typename T>
void put(std::string& key, const T& value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_string(std::string& key, std::string_view s) {
  put(key, s.size());
  key.append(s);
}

// Everything in a style that changes the shaped result.
void put_style(std::string& key, const TextStyle& s) {
  put(key, s.font_stack.size());
  for (const auto& f : s.font_stack) {
    if (const auto* name = std::get_if<std::string>(&f.value)) {
      key.push_back('n');
      put_string(key, *name);
    } else {
      key.push_back('g');
      put(key, std::get<GenericFamily>(f.value));
    }
  }
  put(key, s.font_size);
  put(key, s.font_width);
  put(key, s.font_style.kind);
  put(key, s.font_style.oblique_angle());
  put(key, s.font_weight);
  put(key, s.font_variations.size());
  for (const auto& v : s.font_variations) {
    put(key, v.tag.value);
    put(key, v.value);
  }
  put(key, s.font_features.size());
  for (const auto& f : s.font_features) {
    put(key, f.tag.value);
    put(key, f.value);
  }
  put_string(key, s.locale.value_or(""));
  put(key, s.locale.has_value());
  put(key, s.brush.id);
  put(key, s.has_underline);
  put(key, s.underline_offset.value_or(-1e30f));
  put(key, s.underline_size.value_or(-1e30f));
  put(key, s.underline_brush.value_or(Brush{~0ull}).id);
  put(key, s.has_strikethrough);
  put(key, s.strikethrough_offset.value_or(-1e30f));
  put(key, s.strikethrough_size.value_or(-1e30f));
  put(key, s.strikethrough_brush.value_or(Brush{~0ull}).id);
  put(key, s.line_height.kind);
  put(key, s.line_height.value);
  put(key, s.word_spacing);
  put(key, s.letter_spacing);
  put(key, s.baseline_shift);
  put(key, s.word_break);
  put(key, s.overflow_wrap);
  put(key, s.text_wrap_mode);
}

}  // namespace

void TreeBuilder::reset(LayoutContext& context, FontContext& fonts, float scale, const TextStyle& root) {
  context_ = &context;
  fonts_ = &fonts;
  scale_ = scale;
  styles_.clear();
  styles_.push_back(root);
  stack_.assign(1, 0);
  text_.clear();
  runs_.clear();
  boxes_.clear();
  mode_ = WhiteSpaceCollapse::Collapse;
  after_collapsible_space_ = true;
}

void TreeBuilder::push_style_span(const TextStyle& style) {
  stack_.push_back(std::uint32_t(styles_.size()));
  styles_.push_back(style);
}

void TreeBuilder::pop_style_span() {
  if (stack_.size() > 1) stack_.pop_back();
}

void TreeBuilder::append(std::string_view text) {
  if (text.empty()) return;
  const std::uint32_t style = stack_.back();
  const std::size_t start = text_.size();
  text_.append(text);
  if (!runs_.empty() && runs_.back().style == style && runs_.back().range.end == start) {
    runs_.back().range.end = text_.size();
  } else {
    runs_.push_back(StyleRun{{start, text_.size()}, style});
  }
}

void TreeBuilder::push_text(std::string_view text) {
  const std::string valid = kestrin_common::is_valid_utf8(text) ? std::string() : kestrin_common::utf8_lossy(text);
  if (!valid.empty()) text = valid;
  if (mode_ == WhiteSpaceCollapse::Preserve) {
    append(text);
    if (!text.empty()) after_collapsible_space_ = text.back() == '\n';
    return;
  }
  // Runs of spaces, tabs and segment breaks become one space; a space after another collapsible space
  // or at the start of a line goes away. Keeping breaks, a segment break stays and takes the spaces
  // around it with it (CSS Text 3, 4.1.1 and 4.1.2).
  const bool keep_breaks = mode_ == WhiteSpaceCollapse::PreserveBreaks;
  std::string collapsed;
  collapsed.reserve(text.size());
  for (const char c : text) {
    if (keep_breaks && c == '\n') {
      if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
      collapsed.push_back('\n');
      after_collapsible_space_ = true;
    } else if (is_collapsible(c)) {
      if (!after_collapsible_space_) collapsed.push_back(' ');
      after_collapsible_space_ = true;
    } else {
      collapsed.push_back(c);
      after_collapsible_space_ = false;
    }
  }
  append(collapsed);
}

void TreeBuilder::push_inline_box(InlineBox box) {
  box.index = text_.size();
  boxes_.push_back(box);
  if (box.kind == InlineBoxKind::InFlow) after_collapsible_space_ = false;
}

std::string TreeBuilder::build_into(Layout& layout) {
  if (!context_ || !fonts_) kestrin_common::fatal("tree builder used without a layout context");
  context_->build(*fonts_, scale_, text_, styles_, runs_, boxes_, layout);
  return text_;
}

LayoutContext::LayoutContext() : shaper_(std::make_unique<Shaper>()) {}

LayoutContext::~LayoutContext() = default;

TreeBuilder& LayoutContext::tree_builder(FontContext& fonts, float scale, const TextStyle& root) {
  builder_.reset(*this, fonts, scale, root);
  return builder_;
}

void LayoutContext::build(FontContext& fonts, float scale, std::string_view text, std::span<const TextStyle> styles,
                          std::span<const StyleRun> runs, std::vector<InlineBox> boxes, Layout& out) {
  for (auto& box : boxes) box.index = std::min(box.index, text.size());
  auto data = shape(fonts, scale, text, styles, runs, boxes);
  out.install(std::move(data), std::move(boxes), scale);
}

std::shared_ptr<const ShapedData> LayoutContext::shape(FontContext& fonts, float scale, std::string_view text,
                                                       std::span<const TextStyle> styles,
                                                       std::span<const StyleRun> runs,
                                                       std::span<const InlineBox> boxes) {
  std::string key;
  key.reserve(text.size() + 256);
  put(key, fonts.id());
  put(key, fonts.collection.generation());
  put(key, scale);
  put_string(key, text);
  put(key, styles.size());
  for (const auto& s : styles) put_style(key, s);
  put(key, runs.size());
  for (const auto& r : runs) {
    put(key, r.range.start);
    put(key, r.range.end);
    put(key, r.style);
  }
  put(key, boxes.size());
  for (const auto& b : boxes) put(key, b.index);

  if (auto it = cache_.find(key); it != cache_.end()) {
    ++stats_.hits;
    lru_.splice(lru_.begin(), lru_, it->second.lru);
    return it->second.data;
  }
  ++stats_.misses;
  ShapeInput input;
  input.text.assign(text);
  input.styles.assign(styles.begin(), styles.end());
  if (runs.empty()) {
    input.runs.push_back(StyleRun{{0, text.size()}, 0});
  } else {
    input.runs.assign(runs.begin(), runs.end());
  }
  for (const auto& b : boxes) input.box_indices.push_back(b.index);
  input.scale = scale;
  std::shared_ptr<const ShapedData> data = shaper_->shape(fonts, input);

  const std::size_t cost = key.size() + data->clusters.size() * sizeof(ShapedCluster) +
                           data->glyphs.size() * sizeof(ShapedGlyph) + data->text.size();
  if (cost <= cache_capacity_) {
    lru_.push_front(key);
    cache_.emplace(std::move(key), Entry{data, cost, lru_.begin()});
    cache_bytes_ += cost;
    evict_to_capacity();
  }
  return data;
}

LayoutContext::CacheStats LayoutContext::cache_stats() const {
  CacheStats s = stats_;
  s.entries = cache_.size();
  return s;
}

void LayoutContext::clear_cache() {
  cache_.clear();
  lru_.clear();
  cache_bytes_ = 0;
}

void LayoutContext::set_cache_capacity(std::size_t bytes) {
  cache_capacity_ = bytes;
  evict_to_capacity();
}

void LayoutContext::evict_to_capacity() {
  while (cache_bytes_ > cache_capacity_ && !lru_.empty()) {
    auto victim = cache_.find(lru_.back());
    cache_bytes_ -= victim->second.cost;
    cache_.erase(victim);
    lru_.pop_back();
  }
}

}  // namespace pelvar
