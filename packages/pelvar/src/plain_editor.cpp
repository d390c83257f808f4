#include "pelvar/plain_editor.h"

#include <algorithm>

#include "kestrin_common/utf8.h"
#include "pelvar/text_analysis.h"

namespace pelvar {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

PlainEditor::PlainEditor(float font_size) { style_.font_size = font_size; }

std::string PlainEditor::text_without_composition() const {
  if (!compose_) return buffer_;
  return buffer_.substr(0, compose_->start) + buffer_.substr(compose_->end);
}

std::size_t PlainEditor::clamp_to_char(std::size_t index) const {
  index = std::min(index, buffer_.size());
  while (index > 0 && index < buffer_.size() && is_continuation(buffer_[index])) --index;
  return index;
}

void PlainEditor::set_text(std::string_view text) {
  buffer_ = kestrin_common::is_valid_utf8(text) ? std::string(text) : kestrin_common::utf8_lossy(text);
  compose_.reset();
  show_cursor_ = true;
  dirty_ = true;
  Selection s = selection_;
  s.anchor.index.value = clamp_to_char(s.anchor.index.value);
  s.focus.index.value = clamp_to_char(s.focus.index.value);
  s.h_pos.reset();
  selection_ = s;
  ++generation_;
}

TextStyle& PlainEditor::edit_styles() {
  dirty_ = true;
  return style_;
}

void PlainEditor::set_scale(float scale) {
  if (scale != scale_) dirty_ = true;
  scale_ = scale;
}

void PlainEditor::set_width(std::optional<float> width) {
  if (width != width_) dirty_ = true;
  width_ = width;
}

void PlainEditor::set_alignment(Alignment alignment) {
  if (alignment != alignment_) dirty_ = true;
  alignment_ = alignment;
}

void PlainEditor::refresh_layout(FontContext& fonts, LayoutContext& layouts) {
  if (!dirty_) return;
  std::vector<TextStyle> styles{style_};
  std::vector<StyleRun> runs;
  if (compose_ && !compose_->empty()) {
    // The composed text is underlined, as input methods expect.
    TextStyle composing = style_;
    composing.has_underline = true;
    styles.push_back(composing);
    if (compose_->start > 0) runs.push_back({{0, compose_->start}, 0});
    runs.push_back({*compose_, 1});
    if (compose_->end < buffer_.size()) runs.push_back({{compose_->end, buffer_.size()}, 0});
  }
  layouts.build(fonts, scale_, buffer_, styles, runs, {}, layout_);
  layout_.break_all_lines(width_);
  layout_.align(width_, alignment_);
  dirty_ = false;
}

const Layout& PlainEditor::layout(FontContext& fonts, LayoutContext& layouts) {
  refresh_layout(fonts, layouts);
  return layout_;
}

std::optional<std::string_view> PlainEditor::selected_text() const {
  if (selection_.is_collapsed()) return std::nullopt;
  const auto r = selection_.text_range();
  return std::string_view(buffer_).substr(r.start, r.length());
}

std::optional<Rect> PlainEditor::cursor_geometry(float width) const {
  if (dirty_) return std::nullopt;
  return selection_.focus.geometry(layout_, width);
}

std::vector<std::pair<Rect, std::size_t>> PlainEditor::selection_geometry() const {
  if (dirty_) return {};
  return pelvar::selection_geometry(layout_, selection_.text_range());
}

void PlainEditor::replace_range(ByteRange range, std::string_view text) {
  range.start = clamp_to_char(range.start);
  range.end = std::max(range.start, clamp_to_char(range.end));
  const std::string valid = kestrin_common::is_valid_utf8(text) ? std::string(text) : kestrin_common::utf8_lossy(text);
  buffer_.replace(range.start, range.length(), valid);
  dirty_ = true;
  const std::size_t end = range.start + valid.size();
  selection_ = Selection{Cursor{{end}, Affinity::Upstream}, Cursor{{end}, Affinity::Upstream}, std::nullopt};
  ++generation_;
}

void PlainEditor::set_selection(Selection selection) {
  selection.anchor.index.value = clamp_to_char(selection.anchor.index.value);
  selection.focus.index.value = clamp_to_char(selection.focus.index.value);
  if (selection.anchor != selection_.anchor || selection.focus != selection_.focus) ++generation_;
  selection_ = selection;
}

PlainEditorDriver::PlainEditorDriver(PlainEditor& editor, FontContext& fonts, LayoutContext& layouts)
    : editor_(editor), fonts_(fonts), layouts_(layouts) {}

const Layout& PlainEditorDriver::layout() { return editor_.layout(fonts_, layouts_); }

void PlainEditorDriver::refresh_layout() { editor_.refresh_layout(fonts_, layouts_); }

void PlainEditorDriver::insert_or_replace_selection(std::string_view text) {
  editor_.compose_.reset();
  editor_.replace_range(editor_.selection_.text_range(), text);
}

void PlainEditorDriver::delete_selection() {
  if (editor_.selection_.is_collapsed()) return;
  editor_.compose_.reset();
  editor_.replace_range(editor_.selection_.text_range(), "");
  editor_.selection_.focus.affinity = editor_.selection_.anchor.affinity = Affinity::Downstream;
}

void PlainEditorDriver::delete_forward() {
  if (!editor_.selection_.is_collapsed()) return delete_selection();
  const std::size_t at = editor_.selection_.focus.index.value;
  const auto bounds = grapheme_boundaries(editor_.buffer_);
  const auto next = std::upper_bound(bounds.begin(), bounds.end(), std::uint32_t(at));
  if (next == bounds.end()) return;
  editor_.compose_.reset();
  editor_.replace_range({at, *next}, "");
  editor_.selection_.focus.affinity = editor_.selection_.anchor.affinity = Affinity::Downstream;
}

void PlainEditorDriver::delete_backward() {
  if (!editor_.selection_.is_collapsed()) return delete_selection();
  const std::size_t at = editor_.selection_.focus.index.value;
  if (at == 0) return;
  const auto bounds = grapheme_boundaries(editor_.buffer_);
  auto previous = std::lower_bound(bounds.begin(), bounds.end(), std::uint32_t(at));
  if (previous == bounds.begin()) return;
  --previous;
  editor_.compose_.reset();
  editor_.replace_range({*previous, at}, "");
  editor_.selection_.focus.affinity = editor_.selection_.anchor.affinity = Affinity::Downstream;
}

namespace {

std::size_t word_end_after(const std::string& text, std::size_t at) {
  for (const auto& s : word_segments(text)) {
    if (s.is_word && s.end > at) return s.end;
  }
  return text.size();
}

std::size_t word_start_before(const std::string& text, std::size_t at) {
  std::size_t result = 0;
  for (const auto& s : word_segments(text)) {
    if (s.start >= at) break;
    if (s.is_word) result = s.start;
  }
  return result;
}

std::size_t paragraph_start(const std::string& text, std::size_t at) {
  std::size_t i = std::min(at, text.size());
  while (i > 0 && text[i - 1] != '\n' && text[i - 1] != '\r') --i;
  return i;
}

std::size_t paragraph_end(const std::string& text, std::size_t at) {
  std::size_t i = std::min(at, text.size());
  while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
  return i;
}

}  // namespace

void PlainEditorDriver::delete_word_forward() {
  if (!editor_.selection_.is_collapsed()) return delete_selection();
  const std::size_t at = editor_.selection_.focus.index.value;
  const std::size_t end = word_end_after(editor_.buffer_, at);
  if (end <= at) return;
  editor_.compose_.reset();
  editor_.replace_range({at, end}, "");
}

void PlainEditorDriver::delete_word_backward() {
  if (!editor_.selection_.is_collapsed()) return delete_selection();
  const std::size_t at = editor_.selection_.focus.index.value;
  const std::size_t start = word_start_before(editor_.buffer_, at);
  if (start >= at) return;
  editor_.compose_.reset();
  editor_.replace_range({start, at}, "");
  editor_.selection_.focus.affinity = editor_.selection_.anchor.affinity = Affinity::Downstream;
}

void PlainEditorDriver::set_compose(std::string_view text,
                                    std::optional<std::pair<std::size_t, std::size_t>> cursor) {
  const ByteRange target = editor_.compose_ ? *editor_.compose_ : editor_.selection_.text_range();
  editor_.replace_range(target, text);
  const std::size_t start = std::min(target.start, editor_.buffer_.size());
  const std::size_t length = editor_.selection_.focus.index.value - start;
  if (length == 0) {
    editor_.compose_.reset();
    editor_.show_cursor_ = true;
    return;
  }
  editor_.compose_ = ByteRange{start, start + length};
  if (cursor) {
    const std::size_t a = start + std::min(cursor->first, length);
    const std::size_t b = start + std::min(cursor->second, length);
    editor_.set_selection(Selection{Cursor{{a}, Affinity::Downstream}, Cursor{{b}, Affinity::Downstream}, {}});
    editor_.show_cursor_ = true;
  } else {
    editor_.show_cursor_ = false;
  }
}

void PlainEditorDriver::clear_compose() {
  if (!editor_.compose_) return;
  const ByteRange range = *editor_.compose_;
  editor_.compose_.reset();
  editor_.replace_range(range, "");
  editor_.selection_.focus.affinity = editor_.selection_.anchor.affinity = Affinity::Downstream;
  editor_.show_cursor_ = true;
}

void PlainEditorDriver::move(Motion motion, bool extend) {
  const Layout& l = layout();
  Selection s = editor_.selection_;
  const std::string& text = editor_.buffer_;
  const Cursor focus = s.focus;
  std::optional<Cursor> target;
  std::optional<float> h_pos;
  const bool rtl = l.is_rtl();
  switch (motion) {
    case Motion::Left:
    case Motion::Right: {
      const bool right = motion == Motion::Right;
      if (!extend && !s.is_collapsed()) {
        // A selection collapses to its edge on the side of the movement.
        const auto r = s.text_range();
        const bool to_end = right != rtl;
        target = to_end ? Cursor{{r.end}, Affinity::Upstream} : Cursor{{r.start}, Affinity::Downstream};
      } else {
        target = right ? cursor_right(l, focus) : cursor_left(l, focus);
      }
      break;
    }
    case Motion::WordLeft:
    case Motion::WordRight: {
      const bool forward = (motion == Motion::WordRight) != rtl;
      const std::size_t at = focus.index.value;
      target = forward ? Cursor{{word_end_after(text, at)}, Affinity::Upstream}
                       : Cursor{{word_start_before(text, at)}, Affinity::Downstream};
      break;
    }
    case Motion::LineUp:
    case Motion::LineDown: {
      const float x = s.h_pos.value_or(focus.x(l));
      h_pos = x;
      target = cursor_on_adjacent_line(l, focus, x, motion == Motion::LineUp ? -1 : 1);
      if (!target) {
        target = motion == Motion::LineUp ? Cursor{{0}, Affinity::Downstream}
                                          : Cursor{{text.size()}, Affinity::Upstream};
      }
      break;
    }
    case Motion::LineStart: target = line_start(l, focus); break;
    case Motion::LineEnd: target = line_end(l, focus); break;
    case Motion::ParagraphStart:
      target = Cursor{{paragraph_start(text, focus.index.value)}, Affinity::Downstream};
      break;
    case Motion::ParagraphEnd:
      target = Cursor{{paragraph_end(text, focus.index.value)}, Affinity::Upstream};
      break;
    case Motion::TextStart: target = Cursor{{0}, Affinity::Downstream}; break;
    case Motion::TextEnd: target = Cursor{{text.size()}, Affinity::Upstream}; break;
  }
  s.focus = *target;
  if (!extend) s.anchor = s.focus;
  s.h_pos = h_pos;
  editor_.set_selection(s);
}

void PlainEditorDriver::select_all() {
  editor_.set_selection(Selection{Cursor{{0}, Affinity::Downstream},
                                  Cursor{{editor_.buffer_.size()}, Affinity::Upstream}, {}});
}

void PlainEditorDriver::collapse_selection() {
  Selection s = editor_.selection_;
  s.anchor = s.focus;
  editor_.set_selection(s);
}

void PlainEditorDriver::move_to_point(float x, float y) {
  const Cursor c = Cursor::from_point(layout(), x, y);
  editor_.set_selection(Selection{c, c, {}});
}

void PlainEditorDriver::extend_selection_to_point(float x, float y) {
  Selection s = editor_.selection_;
  s.focus = Cursor::from_point(layout(), x, y);
  s.h_pos.reset();
  editor_.set_selection(s);
}

namespace {

// The byte a point-based selection grows around: the character on the caret's side.
std::size_t reference_byte(const std::string& text, Cursor c) {
  std::size_t at = c.index.value;
  if ((c.affinity == Affinity::Upstream || at == text.size()) && at > 0) {
    --at;
    while (at > 0 && is_continuation(text[at])) --at;
  }
  return at;
}

}  // namespace

void PlainEditorDriver::select_word_at_point(float x, float y) {
  const Cursor c = Cursor::from_point(layout(), x, y);
  const std::string& text = editor_.buffer_;
  const std::size_t at = reference_byte(text, c);
  for (const auto& s : word_segments(text)) {
    if (at >= s.start && at < s.end) {
      editor_.set_selection(Selection{Cursor{{s.start}, Affinity::Downstream}, Cursor{{s.end}, Affinity::Upstream}, {}});
      return;
    }
  }
  editor_.set_selection(Selection{c, c, {}});
}

void PlainEditorDriver::select_hard_line_at_point(float x, float y) {
  const Cursor c = Cursor::from_point(layout(), x, y);
  const std::string& text = editor_.buffer_;
  std::size_t at = c.index.value;
  // A caret after a line's last character still belongs to that line.
  if (c.affinity == Affinity::Upstream && at > 0 && text[at - 1] != '\n') at = reference_byte(text, c);
  editor_.set_selection(Selection{Cursor{{paragraph_start(text, at)}, Affinity::Downstream},
                                  Cursor{{paragraph_end(text, at)}, Affinity::Upstream}, {}});
}

void PlainEditorDriver::select_byte_range(std::size_t anchor, std::size_t focus) {
  editor_.set_selection(
      Selection{Cursor{{anchor}, Affinity::Downstream}, Cursor{{focus}, Affinity::Upstream}, {}});
}

void PlainEditorDriver::move_to_byte(std::size_t index) {
  const Cursor c{{index}, Affinity::Downstream};
  editor_.set_selection(Selection{c, c, {}});
}

}  // namespace pelvar
