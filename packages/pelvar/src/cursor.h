#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "pelvar/layout.h"
#include "pelvar/units.h"

namespace pelvar {

// Which character a caret at a byte offset belongs to where the offset has two places on screen (the
// end of one line and the start of the next, or the two sides of a bidi boundary): the character after
// the offset (downstream) or the one before it (upstream).
enum class Affinity : std::uint8_t { Downstream, Upstream };

struct Cursor {
  ByteOffset index;
  Affinity affinity = Affinity::Downstream;

  // A cursor at the byte, moved back to the start of the character it falls into and clamped to the text.
  [[nodiscard]] static Cursor from_byte_index(const Layout& layout, std::size_t index, Affinity affinity);
  // The caret position nearest to a point: before or after the character under it.
  [[nodiscard]] static Cursor from_point(const Layout& layout, float x, float y);

  // The line the caret stands on.
  [[nodiscard]] std::size_t line(const Layout& layout) const;
  // The caret's x in the layout.
  [[nodiscard]] float x(const Layout& layout) const;
  // The caret as a rectangle of the given width over its line's height.
  [[nodiscard]] Rect geometry(const Layout& layout, float width) const;

  friend constexpr bool operator==(const Cursor&, const Cursor&) = default;
};

// One user-perceived character of a line as it stands on screen.
struct VisualGrapheme {
  ByteRange text;
  float x = 0;  // in the layout
  float advance = 0;
  bool rtl = false;
};

// The characters of a line in visual order (ligatures split into their characters), without the hard
// break at its end.
[[nodiscard]] std::vector<VisualGrapheme> visual_graphemes(const Layout& layout, std::size_t line);

// Rectangles covering a byte range, one or more per line, each with its line index.
[[nodiscard]] std::vector<std::pair<Rect, std::size_t>> selection_geometry(const Layout& layout, ByteRange range);

// The caret one character to the left or right on screen; at a line's end it goes to the adjacent line.
[[nodiscard]] Cursor cursor_left(const Layout& layout, Cursor cursor);
[[nodiscard]] Cursor cursor_right(const Layout& layout, Cursor cursor);
// The caret on the line above or below at horizontal position x (none beyond the first or last line).
[[nodiscard]] std::optional<Cursor> cursor_on_adjacent_line(const Layout& layout, Cursor cursor, float x, int delta);
// The logical start and end of the caret's visual line (the end stops before a hard break).
[[nodiscard]] Cursor line_start(const Layout& layout, Cursor cursor);
[[nodiscard]] Cursor line_end(const Layout& layout, Cursor cursor);

}  // namespace pelvar
