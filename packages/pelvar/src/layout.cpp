#include "pelvar/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pelvar/shaped_data.h"
#include "pelvar/text_analysis.h"

namespace pelvar {

// One logical unit of line breaking: a shaped cluster or an inline box.
struct Layout::Item {
  bool is_box = false;
  std::uint32_t index = 0;  // into the clusters or the boxes
};

namespace {

const ShapedData& empty_data() {
  static const ShapedData data = [] {
    ShapedData d;
    d.styles.emplace_back();
    d.strut_metrics.ascent = 16 * 0.8f;
    d.strut_metrics.descent = 16 * 0.2f;
    d.strut_line_height = 16;
    return d;
  }();
  return data;
}

// Lines may be this much wider than the limit before they count as overflowing, so that a width
// measured from the same layout always fits.
constexpr float kFitTolerance = 1e-3f;

// The distance from a position to the next tab stop, tab stops lying every `interval` from the line's
// start edge; a stop closer than half a space is passed over for the one after (CSS Text 3, tab-size).
float tab_advance(float interval, float position) {
  if (!(interval > 0) || !std::isfinite(position)) return 0;
  float stop = (std::floor(position / interval) + 1) * interval;
  if (stop - position < interval / 16) stop += interval;
  return stop - position;
}

// How far an in-flow inline box reaches above the baseline (CSS 2, 10.8.1, vertical-align); boxes
// aligned to the line box's top or bottom are placed once the line's height is known.
float box_ascent(const InlineBox& box, const LineFontMetrics& strut, float x_height) {
  const float baseline = box.baseline.value_or(box.height);
  switch (box.align) {
    case InlineBoxAlign::Baseline: return baseline;
    case InlineBoxAlign::Shift: return baseline + box.shift;
    case InlineBoxAlign::Middle: return std::round((box.height + x_height) / 2);
    case InlineBoxAlign::TextTop: return strut.ascent;
    case InlineBoxAlign::TextBottom: return box.height - strut.descent;
    case InlineBoxAlign::Top:
    case InlineBoxAlign::Bottom: return baseline;
  }
  return baseline;
}

}  // namespace

Layout::Layout() = default;
Layout::~Layout() = default;
Layout::Layout(const Layout&) = default;
Layout& Layout::operator=(const Layout&) = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;

const std::string& Layout::text() const { return data_ ? data_->text : empty_data().text; }

bool Layout::is_rtl() const { return data_ && data_->rtl; }

std::span<InlineBox> Layout::inline_boxes_mut() {
  content_widths_.reset();
  return boxes_;
}

void Layout::install(std::shared_ptr<const ShapedData> data, std::vector<InlineBox> boxes, float scale) {
  // The same shaped text with the same boxes again: the lines broken for it stay valid.
  if (data_ && data_ == data && boxes_ == boxes && scale_ == scale) return;
  data_ = std::move(data);
  boxes_ = std::move(boxes);
  scale_ = scale;
  lines_offset_ = 0;
  edges_.clear();
  attachments_.clear();
  leading_.clear();
  trailing_.clear();
  lines_.clear();
  spans_.clear();
  width_ = full_width_ = height_ = 0;
  content_widths_.reset();
  rebuild_items();
}

void Layout::rebuild_items() {
  items_.clear();
  if (!data_) return;
  const auto& clusters = data_->clusters;
  items_.reserve(clusters.size() + boxes_.size());
  std::vector<std::uint32_t> order(boxes_.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return boxes_[a].index < boxes_[b].index; });
  std::size_t b = 0;
  for (std::uint32_t c = 0; c < clusters.size(); ++c) {
    while (b < order.size() && boxes_[order[b]].index <= clusters[c].text_start) items_.push_back({true, order[b++]});
    items_.push_back({false, c});
  }
  while (b < order.size()) items_.push_back({true, order[b++]});
}

Layout::ItemMeasure Layout::measure(std::size_t k, float position) const {
  const Item& item = items_[k];
  const float before = room_before(k);
  const float after = room_after(k);
  if (item.is_box) {
    const auto& box = boxes_[item.index];
    const bool breaks = data_ && data_->box_breaks.size() > item.index && data_->box_breaks[item.index];
    return {before + (box.kind == InlineBoxKind::InFlow ? box.width : 0) + after, false,
            std::uint16_t(breaks ? kSoftBreakAfter : 0)};
  }
  const auto& c = data_->clusters[item.index];
  const float advance = (c.flags & kTab) ? tab_advance(c.advance, position + before) : c.advance;
  return {before + advance + after, bool(c.flags & kWhitespace), c.flags};
}

void Layout::set_inline_edges(std::vector<InlineEdge> edges) {
  for (InlineEdge& edge : edges) {
    if (!std::isfinite(edge.advance)) edge.advance = 0;
  }
  if (edges == edges_) return;
  edges_ = std::move(edges);
  apply_inline_edges();
  lines_.clear();
  spans_.clear();
  width_ = full_width_ = height_ = 0;
  content_widths_.reset();
}

void Layout::apply_inline_edges() {
  attachments_.clear();
  leading_.clear();
  trailing_.clear();
  if (edges_.empty() || !data_) return;
  if (items_.empty()) {
    // Empty elements in an empty text: their room makes the only line's content, in order.
    for (std::uint32_t e = 0; e < edges_.size(); ++e) attachments_.push_back({0, true, e});
    return;
  }
  leading_.assign(items_.size(), 0);
  trailing_.assign(items_.size(), 0);
  // Whether an item comes before an edge in document order.
  const auto before_edge = [&](const Item& item, const InlineEdge& edge) {
    return item.is_box ? item.index < edge.boxes_before : data_->clusters[item.index].text_start < edge.index;
  };
  std::size_t next = 0;  // the first item after the edge
  std::optional<std::size_t> forward_at;  // where the last edge that went with the item after it stood
  for (std::uint32_t e = 0; e < edges_.size(); ++e) {
    const InlineEdge& edge = edges_[e];
    while (next < items_.size() && before_edge(items_[next], edge)) ++next;
    bool forward = edge.start || forward_at == next;
    if (forward && next == items_.size()) forward = false;
    if (!forward && next == 0) forward = true;
    const std::uint32_t item = std::uint32_t(forward ? next : next - 1);
    if (forward) forward_at = next;
    attachments_.push_back({item, forward, e});
    (forward ? leading_ : trailing_)[item] += edge.advance;
  }
  // Per item: the edges before it, then those after it, each in document order.
  std::stable_sort(attachments_.begin(), attachments_.end(), [](const Attachment& a, const Attachment& b) {
    return a.item != b.item ? a.item < b.item : a.before > b.before;
  });
}

float Layout::place_edges(Line& line, std::size_t item, bool before, bool rtl, float x) const {
  if (attachments_.empty()) return x;
  auto first = std::lower_bound(attachments_.begin(), attachments_.end(), Attachment{std::uint32_t(item), before, 0},
                                [](const Attachment& a, const Attachment& b) {
                                  return a.item != b.item ? a.item < b.item : a.before > b.before;
                                });
  auto last = first;
  while (last != attachments_.end() && last->item == item && last->before == before) ++last;
  // A right-to-left item has its logical start on its right: its edges come in reverse.
  const auto place = [&](const Attachment& a) {
    line.edges.push_back({a.edge, x});
    x += edges_[a.edge].advance;
  };
  if (rtl) {
    for (auto it = last; it != first;) place(*--it);
  } else {
    for (auto it = first; it != last; ++it) place(*it);
  }
  return x;
}

std::optional<ContentArea> Layout::content_area(Brush brush) const {
  if (!data_) return std::nullopt;
  for (std::size_t s = 0; s < data_->styles.size(); ++s) {
    const TextStyle& style = data_->styles[s];
    if (!(style.brush == brush)) continue;
    const LineFontMetrics font =
        LineFontMetrics::of(s < data_->style_metrics.size() ? data_->style_metrics[s] : data_->strut_metrics);
    return ContentArea{font.ascent, font.descent, style.baseline_shift};
  }
  return std::nullopt;
}

std::optional<FontMetrics> Layout::first_font_metrics() const {
  if (!data_) return std::nullopt;
  return data_->strut_metrics;
}

void Layout::set_text_indent(float indent, bool hanging, bool each_line) {
  indent_ = std::isfinite(indent) ? indent : 0;
  indent_hanging_ = hanging;
  indent_each_line_ = each_line;
  content_widths_.reset();
}

float Layout::indent_for(std::size_t line_number, bool after_hard_break) const {
  // CSS Text 3, text-indent: the first line, or with each-line every line after a forced break;
  // hanging inverts which lines are indented.
  bool indented = line_number == 0 || (indent_each_line_ && after_hard_break);
  if (indent_hanging_) indented = !indented;
  return indented ? indent_ : 0;
}

ContentWidths Layout::calculate_content_widths() {
  if (content_widths_) return *content_widths_;
  ContentWidths widths;
  if (data_) {
    float segment = indent_for(0, true);
    float segment_pending = 0;
    float line = segment;
    float line_pending = 0;
    std::size_t line_number = 0;
    for (std::size_t k = 0; k < items_.size(); ++k) {
      const auto [advance, whitespace, flags] = measure(k, line + line_pending);
      const float room = whitespace ? room_before(k) + room_after(k) : 0;
      if (room > 0) {
        // The room of an edge beside a space stays when the space hangs at a line end.
        segment += segment_pending + room;
        line += line_pending + room;
        segment_pending = line_pending = advance - room;
      } else if (whitespace) {
        segment_pending += advance;
        line_pending += advance;
      } else {
        segment += segment_pending + advance;
        line += line_pending + advance;
        segment_pending = line_pending = 0;
      }
      if ((flags & (kSoftBreakAfter | kHardBreakAfter | kBreakAnywhere)) != 0) {
        widths.min = std::max(widths.min, segment);
        segment = segment_pending = 0;
      }
      if (flags & kHardBreakAfter) {
        widths.max = std::max(widths.max, line);
        ++line_number;
        line = indent_for(line_number, true);
        segment = line;
        line_pending = 0;
      }
    }
    widths.min = std::max(widths.min, segment);
    widths.max = std::max(widths.max, line);
    if (items_.empty()) {
      for (const Attachment& a : attachments_) widths.min = widths.max += edges_[a.edge].advance;
    }
  }
  content_widths_ = widths;
  return widths;
}

void Layout::break_all_lines(std::optional<float> max_advance) {
  lines_offset_ = 0;
  lines_.clear();
  spans_.clear();
  width_ = full_width_ = height_ = 0;
  const std::size_t n = items_.size();
  float y = 0;
  auto emit = [&](const Span& span) {
    Line line;
    build_line(line, span, y);
    y = line.metrics.max_coord;
    width_ = std::max(width_, line.metrics.advance);
    full_width_ = std::max(full_width_, line.metrics.advance + line.metrics.trailing_whitespace);
    lines_.push_back(std::move(line));
    spans_.push_back(span);
  };

  std::size_t i = 0;
  std::size_t number = 0;
  bool after_hard = true;
  bool ended_with_hard_break = false;
  while (i < n) {
    const float indent = indent_for(number, after_hard);
    const float available = max_advance ? *max_advance - indent : std::numeric_limits<float>::infinity();
    float width = 0;
    float pending = 0;
    bool has_content = false;
    std::size_t last_break = SIZE_MAX;
    std::size_t end = n;
    BreakReason reason = BreakReason::None;
    for (std::size_t j = i; j < n; ++j) {
      const auto [advance, whitespace, flags] = measure(j, indent + width + pending);
      const float room = whitespace ? room_before(j) + room_after(j) : 0;
      if (room > 0) {
        // A space with an edge's room beside it: the room stays in the line, the space may still
        // hang, and like the space the room never moves the break (it may overflow the line).
        width += pending + room;
        pending = advance - room;
        has_content = true;
      } else if (whitespace) {
        pending += advance;
      } else {
        if (has_content && width + pending + advance > available + kFitTolerance) {
          if (last_break != SIZE_MAX) {
            end = last_break + 1;
            reason = BreakReason::Regular;
            break;
          }
          if (flags & kEmergencyBreak) {
            end = j;
            reason = BreakReason::Emergency;
            break;
          }
        }
        width += pending + advance;
        pending = 0;
        has_content = true;
      }
      if (flags & kHardBreakAfter) {
        end = j + 1;
        reason = BreakReason::Explicit;
        break;
      }
      if (flags & kSoftBreakAfter) last_break = j;
    }
    emit(Span{i, end, number, after_hard, 0});
    lines_.back().break_reason = reason;
    after_hard = reason == BreakReason::Explicit;
    ended_with_hard_break = after_hard;
    i = end;
    ++number;
  }
  // An empty text, or a text ending in a hard break, still has a (last) line for the caret.
  if (n == 0 || ended_with_hard_break) emit(Span{n, n, number, true, 0});
  height_ = y;
}

void Layout::build_line(Line& line, const Span& span, float y) {
  const ShapedData& data = data_ ? *data_ : empty_data();
  const auto& clusters = data.clusters;
  const std::size_t count = span.end - span.begin;
  line.items.clear();
  line.clusters.clear();
  line.edges.clear();

  // Text range and paragraph direction.
  std::size_t text_start = data.text.size();
  std::size_t text_end = 0;
  bool rtl_paragraph = data.rtl;
  bool found_cluster = false;
  for (std::size_t k = span.begin; k < span.end; ++k) {
    const auto& item = items_[k];
    if (item.is_box) {
      text_start = std::min(text_start, boxes_[item.index].index);
      text_end = std::max(text_end, boxes_[item.index].index);
    } else {
      const auto& c = clusters[item.index];
      text_start = std::min<std::size_t>(text_start, c.text_start);
      text_end = std::max<std::size_t>(text_end, c.text_end);
      if (!found_cluster) rtl_paragraph = c.flags & kRtlParagraph;
      found_cluster = true;
    }
  }
  if (count == 0) {
    // The empty line after a final hard break, or the only line of an empty text.
    text_start = text_end = data.text.size();
    if (!clusters.empty()) rtl_paragraph = clusters.back().flags & kRtlParagraph;
  }
  line.text_range = {std::min(text_start, text_end), text_end};
  line.rtl_paragraph = rtl_paragraph;
  const std::uint8_t paragraph_level = rtl_paragraph ? 1 : 0;

  // Levels, with trailing white space and the break itself at the paragraph level (UAX #9, L1).
  // Scratch buffers reused from line to line.
  thread_local std::vector<std::uint8_t> levels;
  thread_local std::vector<std::size_t> order;
  thread_local std::vector<std::uint8_t> visual_levels;
  thread_local std::vector<float> advances;
  levels.assign(count, 0);
  std::size_t trailing_from = span.end;
  while (trailing_from > span.begin) {
    const auto& item = items_[trailing_from - 1];
    if (item.is_box || !(clusters[item.index].flags & kWhitespace)) break;
    --trailing_from;
  }
  // Advances in logical order, where tabs learn how far their next tab stop is.
  advances.assign(count, 0);
  float position = indent_for(span.number, span.after_hard_break);
  for (std::size_t k = span.begin; k < span.end; ++k) {
    const auto& item = items_[k];
    float advance = measure(k, position).advance;
    if (!item.is_box && (clusters[item.index].flags & kWordSeparator) && k < trailing_from) {
      advance += span.extra_per_separator;
    }
    advances[k - span.begin] = advance;
    position += advance;
  }
  std::uint8_t previous = paragraph_level;
  for (std::size_t k = span.begin; k < span.end; ++k) {
    const auto& item = items_[k];
    std::uint8_t level = previous;
    if (!item.is_box) level = data.runs[clusters[item.index].run].bidi_level;
    if (k >= trailing_from) level = paragraph_level;
    levels[k - span.begin] = level;
    previous = level;
  }
  // Visual order (UAX #9, L2): reverse every run at or above each odd level, highest first.
  order.resize(count);
  for (std::size_t k = 0; k < count; ++k) order[k] = span.begin + k;
  if (count > 0 && *std::max_element(levels.begin(), levels.end()) > 0) {
    const std::uint8_t highest = *std::max_element(levels.begin(), levels.end());
    std::uint8_t lowest_odd = 255;
    for (const auto l : levels) {
      if (l & 1) lowest_odd = std::min(lowest_odd, l);
    }
    visual_levels = levels;
    for (int level = highest; level >= int(lowest_odd) && level > 0; --level) {
      std::size_t k = 0;
      while (k < count) {
        if (visual_levels[k] >= level) {
          std::size_t e = k;
          while (e < count && visual_levels[e] >= level) ++e;
          std::reverse(order.begin() + std::ptrdiff_t(k), order.begin() + std::ptrdiff_t(e));
          std::reverse(visual_levels.begin() + std::ptrdiff_t(k), visual_levels.begin() + std::ptrdiff_t(e));
          k = e;
        } else {
          ++k;
        }
      }
    }
  }

  // Metrics: the strut, then every run and box on the line (CSS 2, 10.8: half-leading above and below,
  // the half-leading above rounded down to whole pixels as browsers do).
  auto contribute = [](const LineFontMetrics& font, float line_height, float& above, float& below, float shift = 0) {
    const float half_leading = std::floor((line_height - font.content_height()) / 2);
    above = std::max(above, font.ascent + half_leading + shift);
    below = std::max(below, line_height - font.ascent - half_leading - shift);
  };
  const LineFontMetrics strut = LineFontMetrics::of(data.strut_metrics);
  const float strut_x_height = data.strut_metrics.x_height.value_or(strut.ascent / 2);
  float above = -std::numeric_limits<float>::infinity();
  float below = -std::numeric_limits<float>::infinity();
  contribute(strut, data.strut_line_height, above, below);
  std::uint32_t last_run = UINT32_MAX;
  float tallest_top = 0;
  float tallest_bottom = 0;
  for (std::size_t k = span.begin; k < span.end; ++k) {
    const auto& item = items_[k];
    if (item.is_box) {
      const InlineBox& box = boxes_[item.index];
      if (box.kind != InlineBoxKind::InFlow) continue;
      const float box_above = box_ascent(box, strut, strut_x_height);
      switch (box.align) {
        case InlineBoxAlign::Top: tallest_top = std::max(tallest_top, box.height); break;
        case InlineBoxAlign::Bottom: tallest_bottom = std::max(tallest_bottom, box.height); break;
        default:
          above = std::max(above, box_above);
          below = std::max(below, box.height - box_above);
          break;
      }
    } else if (clusters[item.index].run != last_run) {
      last_run = clusters[item.index].run;
      const auto& run = data.runs[last_run];
      contribute(LineFontMetrics::of(run.metrics), run.line_height, above, below, data.styles[run.style].baseline_shift);
    }
  }
  // Boxes aligned to the line box's top or bottom grow it when they are taller (CSS 2, 10.8.1), the
  // taller kind first: a top-aligned box extends the line downwards, a bottom-aligned one upwards.
  const auto grow_for_top = [&] { if (tallest_top > above + below) below = tallest_top - above; };
  const auto grow_for_bottom = [&] { if (tallest_bottom > above + below) above = tallest_bottom - below; };
  if (tallest_top >= tallest_bottom) {
    grow_for_top();
    grow_for_bottom();
  } else {
    grow_for_bottom();
    grow_for_top();
  }
  line.metrics.ascent = above;
  line.metrics.descent = below;
  line.metrics.line_height = above + below;
  line.metrics.min_coord = y;
  line.metrics.baseline = y + above;
  line.metrics.max_coord = y + above + below;
  line.metrics.offset = 0;

  // Items in visual order, glyphs grouped into runs.
  line.clusters.reserve(count);
  line.items.reserve(8);
  float pen = 0;
  float trailing = 0;
  GlyphRun* current = nullptr;
  std::uint32_t current_run = UINT32_MAX;
  std::uint8_t current_level = 0;
  for (std::size_t v = 0; v < count; ++v) {
    const std::size_t k = order[v];
    const auto& item = items_[k];
    const std::uint8_t level = levels[k - span.begin];
    const bool rtl_item = level & 1;
    // The edges on the item's left and right, and the room between them that its content takes.
    const float left = rtl_item ? room_after(k) : room_before(k);
    const float right = rtl_item ? room_before(k) : room_after(k);
    const float start = place_edges(line, k, !rtl_item, rtl_item, pen);
    if (item.is_box) {
      const auto& box = boxes_[item.index];
      const float advance = box.kind == InlineBoxKind::InFlow ? box.width : 0;
      float top = line.metrics.baseline - box_ascent(box, strut, strut_x_height);
      if (box.kind != InlineBoxKind::InFlow) top = line.metrics.min_coord;
      else if (box.align == InlineBoxAlign::Top) top = line.metrics.min_coord;
      else if (box.align == InlineBoxAlign::Bottom) top = line.metrics.max_coord - box.height;
      line.items.emplace_back(PositionedInlineBox{box.id, start, top, box.width, box.height, box.kind});
      line.clusters.push_back(VisualCluster{{box.index, box.index}, start, advance, rtl_item, false, false,
                                            false, true});
      pen = place_edges(line, k, rtl_item, rtl_item, start + advance);
      current = nullptr;
      continue;
    }
    const auto& c = clusters[item.index];
    const float advance = advances[k - span.begin];
    const float content = advance - left - right;
    float at = start;
    // A hanging space goes after the room of the edges beside it, which stays in the line.
    const bool room_first = k >= trailing_from && right > 0;
    if (room_first) at = place_edges(line, k, rtl_item, rtl_item, start);
    if (k >= trailing_from) trailing += content;
    line.clusters.push_back(VisualCluster{{c.text_start, c.text_end}, at, content, rtl_item,
                                          bool(c.flags & kNewline), bool(c.flags & kWhitespace),
                                          bool(c.flags & kMultiGrapheme), false});
    if (c.glyph_count == 0 && (c.flags & kNewline)) {
      pen = room_first ? at + content : place_edges(line, k, rtl_item, rtl_item, start + content);  // draws nothing
      continue;
    }
    if (!current || current_run != c.run || current_level != level || left > 0 || room_first) {
      const auto& run = data.runs[c.run];
      const auto& style = data.styles[run.style];
      GlyphRun glyph_run;
      glyph_run.font = run.font;
      glyph_run.font_size = run.font_size;
      glyph_run.normalized_coords = run.coords;
      glyph_run.synthetic_skew_degrees = run.synthesis.skew_degrees;
      glyph_run.synthetic_embolden = run.synthesis.embolden;
      glyph_run.offset = at;
      glyph_run.baseline = line.metrics.baseline - style.baseline_shift;
      glyph_run.brush = style.brush;
      glyph_run.text_range = {c.text_start, c.text_end};
      glyph_run.bidi_level = level;
      glyph_run.underline_offset = style.underline_offset.value_or(run.metrics.underline_offset);
      glyph_run.underline_size = style.underline_size.value_or(run.metrics.underline_size);
      glyph_run.strikethrough_offset = style.strikethrough_offset.value_or(run.metrics.strikethrough_offset);
      glyph_run.strikethrough_size = style.strikethrough_size.value_or(run.metrics.strikethrough_size);
      const LineFontMetrics font = LineFontMetrics::of(run.metrics);
      glyph_run.ascent = font.ascent;
      glyph_run.descent = font.descent;
      glyph_run.has_underline = style.has_underline;
      glyph_run.has_strikethrough = style.has_strikethrough;
      glyph_run.underline_brush = style.underline_brush.value_or(style.brush);
      glyph_run.strikethrough_brush = style.strikethrough_brush.value_or(style.brush);
      glyph_run.glyphs.reserve(count - v);
      line.items.emplace_back(std::move(glyph_run));
      current = &std::get<GlyphRun>(line.items.back());
      current_run = c.run;
      current_level = level;
    }
    float x = at - current->offset;
    for (std::uint32_t g = c.glyph_start; g < c.glyph_start + c.glyph_count; ++g) {
      const auto& glyph = data.glyphs[g];
      current->glyphs.push_back({glyph.id, x + glyph.x_offset, glyph.y_offset, glyph.advance});
      x += glyph.advance;
    }
    current->text_range.start = std::min<std::size_t>(current->text_range.start, c.text_start);
    current->text_range.end = std::max<std::size_t>(current->text_range.end, c.text_end);
    current->advance = at + content - current->offset;
    pen = room_first ? at + content : place_edges(line, k, rtl_item, rtl_item, start + content);
    // Room beside a run's content belongs to no run: the text after it starts a run of its own.
    if (right > 0) current = nullptr;
  }
  if (items_.empty()) pen = place_edges(line, 0, true, rtl_paragraph, pen);
  line.metrics.trailing_whitespace = trailing;
  line.metrics.advance = pen - trailing;
}

void Layout::set_lines_offset(float dy) {
  const float delta = dy - lines_offset_;
  lines_offset_ = dy;
  if (delta == 0) return;
  for (Line& line : lines_) {
    line.metrics.min_coord += delta;
    line.metrics.baseline += delta;
    line.metrics.max_coord += delta;
    for (auto& item : line.items) {
      if (auto* run = std::get_if<GlyphRun>(&item)) run->baseline += delta;
      else std::get<PositionedInlineBox>(item).y += delta;
    }
  }
}

void Layout::shift_line(Line& line, float dx) {
  if (dx == 0) return;
  for (auto& item : line.items) {
    if (auto* run = std::get_if<GlyphRun>(&item)) run->offset += dx;
    else std::get<PositionedInlineBox>(item).x += dx;
  }
}

void Layout::align(std::optional<float> container_width, Alignment alignment, AlignmentOptions options) {
  const float width = container_width.value_or(width_);
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    Line& line = lines_[k];
    Span& span = spans_[k];
    const float indent = indent_for(span.number, span.after_hard_break);
    const bool rtl = line.rtl_paragraph;
    // Only lines that end at a soft wrap are justified (CSS Text 3, text-align-last: auto).
    float extra = 0;
    Alignment effective = alignment;
    if (alignment == Alignment::Justify) {
      effective = Alignment::Start;
      const bool wraps = line.break_reason == BreakReason::Regular || line.break_reason == BreakReason::Emergency;
      std::size_t separators = 0;
      std::size_t trailing_from = span.end;
      while (trailing_from > span.begin && !items_[trailing_from - 1].is_box &&
             (data_->clusters[items_[trailing_from - 1].index].flags & kWhitespace)) {
        --trailing_from;
      }
      for (std::size_t i = span.begin; i < trailing_from; ++i) {
        if (!items_[i].is_box && (data_->clusters[items_[i].index].flags & kWordSeparator)) ++separators;
      }
      // The free space of the line as broken, without the spacing an earlier justification added.
      const float natural = line.metrics.advance - span.extra_per_separator * float(separators);
      const float free = width - indent - natural;
      if (wraps && free > 0 && separators > 0) extra = free / float(separators);
    }
    if (extra != span.extra_per_separator) {
      span.extra_per_separator = extra;
      const auto reason = line.break_reason;
      build_line(line, span, line.metrics.min_coord);
      line.break_reason = reason;
    }
    const float free = width - indent - line.metrics.advance;
    float fraction = 0;
    switch (effective) {
      case Alignment::Start: fraction = rtl ? 1 : 0; break;
      case Alignment::End: fraction = rtl ? 0 : 1; break;
      case Alignment::Left: fraction = 0; break;
      case Alignment::Right: fraction = 1; break;
      case Alignment::Center: fraction = 0.5f; break;
      case Alignment::Justify: fraction = rtl ? 1 : 0; break;
    }
    float offset = fraction * free + (rtl ? 0 : indent);
    if (free < 0 && !options.align_when_overflowing) offset = rtl ? 0 : indent;
    // A right-to-left line's trailing white space hangs off its left (start of the visual line).
    if (rtl) offset -= line.metrics.trailing_whitespace;
    shift_line(line, offset - line.metrics.offset);
    line.metrics.offset = offset;
  }
}

void Layout::ellipsize(float limit, const Layout& ellipsis) {
  if (ellipsis.lines().empty()) return;
  const Line& mark = ellipsis.lines().front();
  const float mark_width = mark.metrics.advance;
  for (Line& line : lines_) {
    if (line.rtl_paragraph || line.metrics.offset + line.metrics.advance <= limit + kFitTolerance) continue;
    // Keep whole clusters while the ellipsis still fits after them.
    std::size_t kept = 0;
    float cut = line.metrics.offset;
    for (const VisualCluster& cluster : line.clusters) {
      const float end = line.metrics.offset + cluster.x + cluster.advance;
      if (end + mark_width > limit + kFitTolerance) break;
      cut = end;
      ++kept;
    }
    line.clusters.resize(kept);
    std::erase_if(line.edges, [&](const PlacedEdge& e) { return line.metrics.offset + e.x >= cut - kFitTolerance; });
    std::vector<LineItem> items;
    for (LineItem& item : line.items) {
      if (auto* run = std::get_if<GlyphRun>(&item)) {
        std::erase_if(run->glyphs, [&](const Glyph& g) { return run->offset + g.x >= cut - kFitTolerance; });
        if (run->glyphs.empty()) continue;
        run->advance = std::min(run->advance, cut - run->offset);
      } else if (std::get<PositionedInlineBox>(item).x >= cut - kFitTolerance) {
        continue;
      }
      items.push_back(std::move(item));
    }
    for (const LineItem& item : mark.items) {
      const auto* run = std::get_if<GlyphRun>(&item);
      if (run == nullptr) continue;
      GlyphRun copy = *run;
      copy.offset = cut + (run->offset - mark.metrics.offset);
      copy.baseline = line.metrics.baseline;
      items.push_back(std::move(copy));
    }
    line.items = std::move(items);
    line.metrics.advance = cut - line.metrics.offset + mark_width;
    line.metrics.trailing_whitespace = 0;
    width_ = std::max(width_, line.metrics.advance);
  }
}

std::optional<std::size_t> Layout::line_at_y(float y) const {
  if (lines_.empty()) return std::nullopt;
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    if (y < lines_[k].metrics.max_coord) return k;
  }
  return lines_.size() - 1;
}

std::optional<ClusterInfo> Layout::cluster_at_byte(ByteOffset offset) const {
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    const auto& line = lines_[k];
    if (offset.value < line.text_range.start || offset.value >= line.text_range.end) continue;
    for (std::size_t v = 0; v < line.clusters.size(); ++v) {
      const auto& vc = line.clusters[v];
      if (vc.is_box || !vc.text.contains(offset.value)) continue;
      return ClusterInfo{vc.text, k, line.metrics.offset + vc.x, vc.advance, vc.rtl, vc.newline,
                         v + 1 == line.clusters.size(), false};
    }
  }
  return std::nullopt;
}

std::optional<ClusterHit> Layout::cluster_at_point(float x, float y) const {
  const auto k = line_at_y(y);
  if (!k) return std::nullopt;
  const auto& line = lines_[*k];
  if (line.clusters.empty()) return std::nullopt;
  const float local = x - line.metrics.offset;
  std::size_t v = 0;
  bool right_half = false;
  if (local < line.clusters.front().x) {
    v = 0;
    right_half = false;
  } else {
    v = line.clusters.size() - 1;
    right_half = true;
    for (std::size_t i = 0; i < line.clusters.size(); ++i) {
      const auto& vc = line.clusters[i];
      if (local < vc.x + vc.advance) {
        v = i;
        right_half = local >= vc.x + vc.advance / 2;
        break;
      }
    }
  }
  const auto& vc = line.clusters[v];
  // On a line that ends in a hard break the break cluster stands at the end: prefer the last visible
  // cluster before it unless the point is past that one.
  ClusterHit hit;
  hit.cluster = ClusterInfo{vc.text, *k, line.metrics.offset + vc.x, vc.advance, vc.rtl, vc.newline,
                            v + 1 == line.clusters.size(), vc.is_box};
  hit.trailing_half = vc.rtl ? !right_half : right_half;
  return hit;
}

}  // namespace pelvar
