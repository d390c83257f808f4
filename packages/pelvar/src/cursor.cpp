/*
 * Maps between byte offsets in the text and caret places on screen, for both writing directions.
 * Movement and caret geometry go through visual_graphemes, which lists a line's characters from
 * left to right: boundary_of places a cursor between two of them, and left_edge and right_edge
 * turn a side of one back into an offset with its affinity. Cursor::line has to choose the line
 * first, since the offset at a soft wrap belongs to two. Nothing is cached: a cursor is only an
 * offset and an affinity, and its line and x are worked out anew from the layout passed in.
 */
#include "pelvar/cursor.h"

#include <unicode/ubrk.h>

#include <algorithm>

#include "kestrin_common/utf8.h"
#include "pelvar/text_analysis.h"

namespace pelvar {

namespace {

// Backs up over UTF-8 continuation bytes (10xxxxxx): index 1 inside a two-byte character becomes
// 0. The end of the text is a valid result and is not moved.
std::size_t char_start_before(const std::string& text, std::size_t index) {
  index = std::min(index, text.size());
  while (index > 0 && index < text.size() && (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) --index;
  return index;
}

bool newline_before(const std::string& text, std::size_t index) {
  if (index == 0) return false;
  // Steps back to the lead byte first, because a newline character may take several bytes in
  // UTF-8.
  std::size_t start = index - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return is_newline_char(kestrin_common::decode_utf8_scalar(std::string_view(text).substr(start)).scalar);
}

// Splits a ligature's range into its grapheme clusters.
std::vector<ByteRange> graphemes_of(const std::string& text, ByteRange range) {
  std::vector<ByteRange> out;
  Utf16Text u;
  u.assign(std::string_view(text).substr(range.start, range.length()));
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(u.units.data()),
                                 std::int32_t(u.units.size()), &status);
  // Without a break iterator the range stays whole. The result is never empty, and callers divide
  // an advance by its size.
  if (U_FAILURE(status) || !it) return {range};
  std::size_t previous = range.start;
  for (std::int32_t b = ubrk_following(it, 0); b != UBRK_DONE; b = ubrk_next(it)) {
    // ICU counts UTF-16 units from the start of the substring; the table turns them into bytes,
    // and range.start makes those offsets into the whole text.
    const std::size_t at = range.start + u.unit_to_byte[std::min(std::size_t(b), u.units.size())];
    if (at > previous) out.push_back({previous, at});
    previous = at;
  }
  ubrk_close(it);
  if (previous < range.end) out.push_back({previous, range.end});
  return out.empty() ? std::vector<ByteRange>{range} : out;
}

// The boundary (0..count) between visual graphemes where the cursor stands, if it is on this line.
std::optional<std::size_t> boundary_of(const std::vector<VisualGrapheme>& graphemes, Cursor cursor) {
  for (std::size_t i = 0; i < graphemes.size(); ++i) {
    const auto& g = graphemes[i];
    // In right-to-left text the logical start is the right edge, so a cursor before grapheme i
    // stands at boundary i + 1, not i.
    if (cursor.affinity == Affinity::Downstream && g.text.start == cursor.index.value) return g.rtl ? i + 1 : i;
    if (cursor.affinity == Affinity::Upstream && g.text.end == cursor.index.value) return g.rtl ? i : i + 1;
  }
  // No grapheme lies on the side the affinity asks for, so either side will do: in a line "ab",
  // offset 2 downstream has no character after it and takes the right edge of "b".
  for (std::size_t i = 0; i < graphemes.size(); ++i) {
    const auto& g = graphemes[i];
    if (g.text.start == cursor.index.value) return g.rtl ? i + 1 : i;
    if (g.text.end == cursor.index.value) return g.rtl ? i : i + 1;
  }
  return std::nullopt;
}

// The cursor for the left edge of a grapheme, and for its right edge.
Cursor left_edge(const VisualGrapheme& g) {
  return g.rtl ? Cursor{{g.text.end}, Affinity::Upstream} : Cursor{{g.text.start}, Affinity::Downstream};
}
Cursor right_edge(const VisualGrapheme& g) {
  return g.rtl ? Cursor{{g.text.start}, Affinity::Downstream} : Cursor{{g.text.end}, Affinity::Upstream};
}

float boundary_x(const Layout& layout, std::size_t line, const std::vector<VisualGrapheme>& graphemes,
                 std::size_t b) {
  if (graphemes.empty()) {
    const auto& l = layout.lines()[line];
    // A line without graphemes has its caret where its text would begin: the left edge, or the
    // right edge in a right-to-left paragraph.
    return l.metrics.offset + (l.rtl_paragraph ? l.metrics.advance + l.metrics.trailing_whitespace : 0);
  }
  if (b >= graphemes.size()) return graphemes.back().x + graphemes.back().advance;
  return graphemes[b].x;
}

// Needs a valid line index. The affinity of the edge keeps the cursor on this line even where its
// offset is shared with a neighbour.
Cursor line_edge_cursor(const Layout& layout, std::size_t line, bool right) {
  const auto graphemes = visual_graphemes(layout, line);
  const auto& l = layout.lines()[line];
  if (graphemes.empty()) return Cursor{{l.text_range.start}, Affinity::Downstream};
  return right ? right_edge(graphemes.back()) : left_edge(graphemes.front());
}

// Moves over one grapheme on screen, whatever its direction. Needs a layout with at least one
// line, which cursor_left and cursor_right check.
Cursor step(const Layout& layout, Cursor cursor, bool right) {
  const std::size_t line = cursor.line(layout);
  const auto graphemes = visual_graphemes(layout, line);
  const auto& l = layout.lines()[line];
  std::size_t b = 0;
  if (const auto found = boundary_of(graphemes, cursor)) {
    b = *found;
  } else {
    // Before the hard break that ends the line: its logical end.
    b = l.rtl_paragraph ? 0 : graphemes.size();
  }
  if (right && b < graphemes.size()) return right_edge(graphemes[b]);
  if (!right && b > 0) return left_edge(graphemes[b - 1]);
  // Past the end of the line on screen: the visually adjacent line in reading order.
  const bool forward = right != l.rtl_paragraph;
  // The next line is entered from the opposite side: moving left out of a right-to-left line goes
  // forward to the right edge of the following one. At either end of the text the cursor comes
  // back unchanged.
  if (forward && line + 1 < layout.lines().size()) return line_edge_cursor(layout, line + 1, !right);
  if (!forward && line > 0) return line_edge_cursor(layout, line - 1, !right);
  return cursor;
}

}  // namespace

Cursor Cursor::from_byte_index(const Layout& layout, std::size_t index, Affinity affinity) {
  return Cursor{{char_start_before(layout.text(), index)}, affinity};
}

Cursor Cursor::from_point(const Layout& layout, float x, float y) {
  const auto hit = layout.cluster_at_point(x, y);
  if (!hit) {
    // With no cluster under the point, the line at that height still gives its start; without such
    // a line the cursor falls to offset 0.
    const auto line = layout.line_at_y(y);
    if (!line) return Cursor{};
    return Cursor{{layout.lines()[*line].text_range.start}, Affinity::Downstream};
  }
  const auto& c = hit->cluster;
  if (c.is_hard_break || c.is_box) return Cursor{{c.text.start}, Affinity::Downstream};
  ByteRange range = c.text;
  float left = c.x;
  float advance = c.advance;
  if (c.text.length() > 1) {
    const auto parts = graphemes_of(layout.text(), c.text);
    if (parts.size() > 1) {
      // A ligature has a single advance, so its graphemes are taken as equally wide.
      const float each = c.advance / float(parts.size());
      // The lower bound on the width avoids dividing by zero for a cluster without advance, and
      // the clamp keeps k on an existing part.
      std::size_t k = std::size_t(std::clamp((x - c.x) / std::max(each, 1e-6f), 0.0f, float(parts.size() - 1)));
      // Parts are in logical order but k was counted from the left. With three parts over x 10 to
      // 40 in right-to-left text, x = 14 gives k = 0, which becomes 2; the left edge below turns
      // it back to 10.
      if (c.rtl) k = parts.size() - 1 - k;
      range = parts[k];
      left = c.x + each * float(c.rtl ? parts.size() - 1 - k : k);
      advance = each;
    }
  }
  const bool right_half = x >= left + advance / 2;
  // The right half of a right-to-left character is its leading side, so the halves swap meaning.
  const bool trailing = c.rtl ? !right_half : right_half;
  return trailing ? Cursor{{range.end}, Affinity::Upstream} : Cursor{{range.start}, Affinity::Downstream};
}

std::size_t Cursor::line(const Layout& layout) const {
  const auto lines = layout.lines();
  if (lines.empty()) return 0;
  const std::size_t i = index.value;
  // After a newline the caret stands on the new line whatever its affinity, so upstream counts
  // only at other offsets.
  const bool upstream = affinity == Affinity::Upstream && i > 0 && !newline_before(layout.text(), i);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto& r = lines[k].text_range;
    if (upstream ? (i > r.start && i <= r.end) : (i >= r.start && i < r.end)) return k;
  }
  if (i == 0) return 0;
  // The end of the text: the last line (an empty one after a final hard break included).
  return lines.size() - 1;
}

float Cursor::x(const Layout& layout) const {
  if (layout.lines().empty()) return 0;
  const std::size_t line_index = line(layout);
  const auto graphemes = visual_graphemes(layout, line_index);
  const auto& l = layout.lines()[line_index];
  if (const auto b = boundary_of(graphemes, *this)) return boundary_x(layout, line_index, graphemes, *b);
  // A cursor that touches no grapheme, as on an empty line, goes to the line's logical end, the
  // same choice that step makes.
  return boundary_x(layout, line_index, graphemes, l.rtl_paragraph ? 0 : graphemes.size());
}

Rect Cursor::geometry(const Layout& layout, float width) const {
  if (layout.lines().empty()) return Rect{0, 0, width, 0};
  const auto& l = layout.lines()[line(layout)];
  const float cx = x(layout);
  return Rect{cx, l.metrics.min_coord, cx + width, l.metrics.max_coord};
}

std::vector<VisualGrapheme> visual_graphemes(const Layout& layout, std::size_t line) {
  std::vector<VisualGrapheme> out;
  if (line >= layout.lines().size()) return out;
  const auto& l = layout.lines()[line];
  for (const auto& vc : l.clusters) {
    // Hard breaks and inline boxes yield no grapheme, so the list may be empty for a line that has
    // clusters.
    if (vc.newline || vc.is_box) continue;
    const float x = l.metrics.offset + vc.x;
    if (!vc.multi_grapheme) {
      out.push_back({vc.text, x, vc.advance, vc.rtl});
      continue;
    }
    auto parts = graphemes_of(layout.text(), vc.text);
    const float each = vc.advance / float(parts.size());
    // The parts come in logical order; reversing them puts the last one leftmost, as right-to-left
    // text is drawn.
    if (vc.rtl) std::reverse(parts.begin(), parts.end());
    for (std::size_t k = 0; k < parts.size(); ++k) out.push_back({parts[k], x + each * float(k), each, vc.rtl});
  }
  return out;
}

std::vector<std::pair<Rect, std::size_t>> selection_geometry(const Layout& layout, ByteRange range) {
  std::vector<std::pair<Rect, std::size_t>> rects;
  if (range.empty()) return rects;
  for (std::size_t k = 0; k < layout.lines().size(); ++k) {
    const auto& l = layout.lines()[k];
    if (l.text_range.end <= range.start || l.text_range.start >= range.end) {
      if (!(l.text_range.empty() && range.contains(l.text_range.start))) continue;
    }
    for (const auto& g : visual_graphemes(layout, k)) {
      if (!g.text.intersects(range)) continue;
      Rect r{g.x, l.metrics.min_coord, g.x + g.advance, l.metrics.max_coord};
      // Joins graphemes whose edges meet on the same line, with a small tolerance for float
      // rounding. In mixed-direction text a selected range may have gaps on screen, and each gap
      // starts a new rectangle.
      if (!rects.empty() && rects.back().second == k && std::abs(rects.back().first.x1 - r.x0) < 0.01f) {
        rects.back().first.x1 = r.x1;
      } else {
        rects.emplace_back(r, k);
      }
    }
  }
  return rects;
}

Cursor cursor_left(const Layout& layout, Cursor cursor) {
  if (layout.lines().empty()) return cursor;
  Cursor next = step(layout, cursor, false);
  // Crossing a soft wrap lands on the same offset first; one more step moves past a character.
  if (next.index == cursor.index && next != cursor) next = step(layout, next, false);
  return next;
}

Cursor cursor_right(const Layout& layout, Cursor cursor) {
  if (layout.lines().empty()) return cursor;
  Cursor next = step(layout, cursor, true);
  if (next.index == cursor.index && next != cursor) next = step(layout, next, true);
  return next;
}

std::optional<Cursor> cursor_on_adjacent_line(const Layout& layout, Cursor cursor, float x, int delta) {
  const auto lines = layout.lines();
  if (lines.empty()) return std::nullopt;
  // Signed arithmetic lets a negative delta fall below zero and be rejected instead of wrapping
  // around.
  const auto target = std::int64_t(cursor.line(layout)) + delta;
  if (target < 0 || target >= std::int64_t(lines.size())) return std::nullopt;
  const auto& l = lines[std::size_t(target)];
  // Aims at the middle of the target line's height. Since x comes from the caller, it can stay the
  // same over several moves through shorter lines.
  return Cursor::from_point(layout, x, (l.metrics.min_coord + l.metrics.max_coord) / 2);
}

Cursor line_start(const Layout& layout, Cursor cursor) {
  if (layout.lines().empty()) return Cursor{};
  return Cursor{{layout.lines()[cursor.line(layout)].text_range.start}, Affinity::Downstream};
}

Cursor line_end(const Layout& layout, Cursor cursor) {
  if (layout.lines().empty()) return Cursor{};
  const auto& l = layout.lines()[cursor.line(layout)];
  std::size_t end = l.text_range.end;
  for (const auto& vc : l.clusters) {
    if (vc.newline) end = std::min(end, vc.text.start);
  }
  // Upstream keeps the caret on this line at a soft wrap. On a line with nothing before the end,
  // upstream would refer to a character of the previous line, so downstream is used.
  return Cursor{{end}, end == l.text_range.start ? Affinity::Downstream : Affinity::Upstream};
}

}  // namespace pelvar
