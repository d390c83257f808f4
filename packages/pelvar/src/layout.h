#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "pelvar/blob.h"
#include "pelvar/font_metrics.h"
#include "pelvar/inline_box.h"
#include "pelvar/style.h"
#include "pelvar/units.h"

namespace pelvar {

struct ShapedData;

enum class Alignment : std::uint8_t { Start, End, Left, Right, Center, Justify };

struct AlignmentOptions {
  // Lines wider than the container are left where they are unless this is set.
  bool align_when_overflowing = false;
};

// min-content and max-content inline sizes of a layout.
struct ContentWidths {
  float min = 0;
  float max = 0;
};

// A glyph of a run: x is relative to the run's offset, y to its baseline (downwards positive).
struct Glyph {
  std::uint32_t id = 0;
  float x = 0;
  float y = 0;
  float advance = 0;
};

// Glyphs of one font, style and direction on one line, in visual order.
struct GlyphRun {
  FontData font;
  float font_size = 0;
  std::vector<NormalizedCoord> normalized_coords;
  // Shear angle standing in for a missing italic face (degrees; 0 for none).
  float synthetic_skew_degrees = 0;
  bool synthetic_embolden = false;
  std::vector<Glyph> glyphs;
  float offset = 0;    // x of the run's left edge in the layout
  float baseline = 0;  // y of the baseline in the layout
  float advance = 0;
  Brush brush;
  ByteRange text_range;
  std::uint8_t bidi_level = 0;
  // The font's decoration metrics (offsets upwards from the baseline) and whether the style asks for them.
  float underline_offset = 0;
  float underline_size = 0;
  float strikethrough_offset = 0;
  float strikethrough_size = 0;
  // The font's whole-pixel ascent and descent: the run's content area reaches from baseline - ascent
  // to baseline + descent.
  float ascent = 0;
  float descent = 0;
  bool has_underline = false;
  bool has_strikethrough = false;
  Brush underline_brush;
  Brush strikethrough_brush;

  [[nodiscard]] bool is_rtl() const { return bidi_level & 1; }
};

// An inline box placed by line breaking: its top-left corner and size in the layout.
struct PositionedInlineBox {
  std::uint64_t id = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  InlineBoxKind kind = InlineBoxKind::InFlow;
};

using LineItem = std::variant<GlyphRun, PositionedInlineBox>;

// The room an inline element's horizontal margin, border and padding take in the line at its start
// or its end (device pixels). It stands after the text before byte `index` and after the first
// `boxes_before` inline boxes; edges are given in document order. A start edge goes with the
// cluster or box after it, an end edge with the one before it (unless an edge at the same place
// already went with the one after it, as an empty element's do), so the room adds no break
// opportunity and goes to the next line with what it is attached to.
struct InlineEdge {
  std::size_t index = 0;
  std::size_t boxes_before = 0;
  float advance = 0;
  bool start = true;
  friend bool operator==(const InlineEdge&, const InlineEdge&) = default;
};

// Where a line put an inline edge: `edge` indexes the layout's edges, `x` is the left side of its
// room relative to the line's start before alignment (add the line's offset), as for clusters.
struct PlacedEdge {
  std::uint32_t edge = 0;
  float x = 0;
};

// The content area of the inline element whose style carries a brush: its first font's
// whole-pixel ascent and descent, and how far its baseline sits above the line's.
struct ContentArea {
  float ascent = 0;
  float descent = 0;
  float baseline_shift = 0;
};

struct LineMetrics {
  float ascent = 0;
  float descent = 0;
  float line_height = 0;
  float baseline = 0;         // y of the baseline in the layout
  float offset = 0;           // x added by alignment (and indent)
  float advance = 0;          // width of the content without trailing white space
  float trailing_whitespace = 0;
  float min_coord = 0;        // top of the line box
  float max_coord = 0;        // bottom of the line box
};

enum class BreakReason : std::uint8_t { None, Regular, Explicit, Emergency };

// One visual unit of a line for hit testing and carets: a cluster of glyphs or an inline box.
struct VisualCluster {
  ByteRange text;
  float x = 0;  // left edge relative to the line's start, before alignment
  float advance = 0;
  bool rtl = false;
  bool newline = false;
  bool whitespace = false;
  bool multi_grapheme = false;  // a ligature standing for several user-perceived characters
  bool is_box = false;
};

struct Line {
  ByteRange text_range;
  LineMetrics metrics;
  BreakReason break_reason = BreakReason::None;
  bool rtl_paragraph = false;
  std::vector<LineItem> items;            // visual order
  std::vector<VisualCluster> clusters;    // visual order
  std::vector<PlacedEdge> edges;          // visual order
};

// What a point or a byte falls on.
struct ClusterInfo {
  ByteRange text;
  std::size_t line = 0;
  float x = 0;  // left edge in the layout
  float advance = 0;
  bool rtl = false;
  bool is_hard_break = false;
  bool is_last_in_line = false;
  bool is_box = false;
};

struct ClusterHit {
  ClusterInfo cluster;
  // The point lies on the cluster's trailing half: the right half of a left-to-right cluster, the left
  // half of a right-to-left one.
  bool trailing_half = false;
};

// A paragraph (or several, separated by hard breaks) shaped for one set of fonts and styles. Build it
// through a LayoutContext; then give inline boxes their sizes, break it into lines at a width and align
// it. Coordinates are device pixels with the origin at the top-left of the first line.
class Layout {
 public:
  Layout();
  ~Layout();
  Layout(const Layout&);
  Layout& operator=(const Layout&);
  Layout(Layout&&) noexcept;
  Layout& operator=(Layout&&) noexcept;

  [[nodiscard]] float scale() const { return scale_; }
  [[nodiscard]] const std::string& text() const;
  [[nodiscard]] std::span<const Line> lines() const { return lines_; }
  // The widest line without trailing white space, and with it.
  [[nodiscard]] float width() const { return width_; }
  [[nodiscard]] float full_width() const { return full_width_; }
  [[nodiscard]] float height() const { return height_; }
  // Direction of the first paragraph.
  [[nodiscard]] bool is_rtl() const;

  [[nodiscard]] std::span<const InlineBox> inline_boxes() const { return boxes_; }
  // Inline boxes with their sizes to be set by the caller; any change invalidates the content widths.
  [[nodiscard]] std::span<InlineBox> inline_boxes_mut();

  // Edges of inline elements, in document order (an advance that is not finite counts as 0); a
  // change drops the lines and the content widths.
  void set_inline_edges(std::vector<InlineEdge> edges);
  [[nodiscard]] std::span<const InlineEdge> inline_edges() const { return edges_; }
  // The metrics of the root style's first font, whose strut every line has; none before the
  // layout is built.
  [[nodiscard]] std::optional<FontMetrics> first_font_metrics() const;
  // The content area of the inline element whose style carries `brush`; none when no style does.
  [[nodiscard]] std::optional<ContentArea> content_area(Brush brush) const;

  // text-indent: the first line (every line when `hanging`, except the first), and with `each_line`
  // also every line after a hard break.
  void set_text_indent(float indent, bool hanging, bool each_line);

  // Cached until the boxes or the indent change.
  [[nodiscard]] ContentWidths calculate_content_widths();
  void clear_content_widths() { content_widths_.reset(); }

  void break_all_lines(std::optional<float> max_advance);
  // Places the lines `dy` below the top of the layout (their boxes, baselines, runs and inline
  // boxes move; height() stays the lines' own). Breaking the lines again puts them back at 0.
  void set_lines_offset(float dy);
  [[nodiscard]] float lines_offset() const { return lines_offset_; }
  // Aligns the lines in a container of the given width (the layout's width when none).
  void align(std::optional<float> container_width, Alignment alignment, AlignmentOptions options = {});

  // text-overflow: ellipsis (CSS Overflow 4): every left-to-right line whose content reaches past x =
  // `limit` loses the clusters that would overlap the ellipsis, and the first line of `ellipsis` is
  // drawn after what stays. Call it after `align`; breaking the lines again undoes it.
  void ellipsize(float limit, const Layout& ellipsis);

  [[nodiscard]] std::optional<ClusterInfo> cluster_at_byte(ByteOffset offset) const;
  [[nodiscard]] std::optional<ClusterHit> cluster_at_point(float x, float y) const;
  // The line whose box contains y (the first or last line beyond the ends); none without lines.
  [[nodiscard]] std::optional<std::size_t> line_at_y(float y) const;

  // Internal: installed by the layout context. Installing the data and boxes the layout already
  // holds keeps its lines.
  void install(std::shared_ptr<const ShapedData> data, std::vector<InlineBox> boxes, float scale);
  [[nodiscard]] const ShapedData* data() const { return data_.get(); }

 private:
  struct Item;
  // Where a line's items are, so that justification can lay it out again with extra spacing.
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t number = 0;
    bool after_hard_break = false;
    float extra_per_separator = 0;
  };

  // A line-breaking item's width, whether it is white space that hangs at a line end, and its flags.
  struct ItemMeasure {
    float advance;
    bool whitespace;
    std::uint16_t flags;
  };
  // `position`: where the item starts, from the line's start edge (indent included); a tab's width
  // depends on it.
  [[nodiscard]] ItemMeasure measure(std::size_t k, float position) const;
  void rebuild_items();
  void build_line(Line& line, const Span& span, float y);
  [[nodiscard]] float indent_for(std::size_t line_number, bool after_hard_break) const;
  void shift_line(Line& line, float dx);

  std::shared_ptr<const ShapedData> data_;
  std::vector<InlineBox> boxes_;
  std::vector<Item> items_;
  float scale_ = 1;
  std::vector<Line> lines_;
  std::vector<Span> spans_;
  float width_ = 0;
  float full_width_ = 0;
  float height_ = 0;
  float indent_ = 0;
  float lines_offset_ = 0;
  std::vector<InlineEdge> edges_;
  // Which item each edge goes with and on which side, in visual order per item (empty without
  // edges), and the room per item before and after it.
  struct Attachment {
    std::uint32_t item = 0;
    bool before = true;
    std::uint32_t edge = 0;
  };
  std::vector<Attachment> attachments_;
  std::vector<float> leading_;
  std::vector<float> trailing_;
  [[nodiscard]] float room_before(std::size_t item) const { return leading_.empty() ? 0 : leading_[item]; }
  [[nodiscard]] float room_after(std::size_t item) const { return trailing_.empty() ? 0 : trailing_[item]; }
  void apply_inline_edges();
  // Records where the edges going with an item on one side are, from `x` on; returns the x after them.
  float place_edges(Line& line, std::size_t item, bool before, bool rtl, float x) const;
  bool indent_hanging_ = false;
  bool indent_each_line_ = false;
  std::optional<ContentWidths> content_widths_;
};

}  // namespace pelvar
