#pragma once

// The text-layout engine (pelvar) as the document engine holds it: the shared font context, the
// layout context, the brush that names the node a run is coloured by, the text layout of an inline
// root and the plain-text editor of a text input. Layouts and editors work in device pixels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "brastel_traits/node_id.h"
#include "pelvar/font_context.h"
#include "pelvar/layout.h"
#include "pelvar/layout_context.h"
#include "pelvar/plain_editor.h"
#include "tavrin/style.h"

namespace svg_tree {
class FontDatabase;
}

namespace brastel_dom::text {

using brastel_traits::NodeId;

// The font collection (system fonts plus fonts registered from memory) and its source cache.
using FontContext = pelvar::FontContext;

// The font context shared by the document, text layout and font-metric queries, behind a mutex.
struct LockedFontContext {
  std::mutex mutex;
  FontContext context;
  // The fonts inline SVG text is laid out with: the system's and this context's fonts registered
  // from memory, for the collection generation they were made at.
  std::shared_ptr<const svg_tree::FontDatabase> svg_fonts;
  std::uint64_t svg_fonts_generation = 0;
};
using SharedFontContext = std::shared_ptr<LockedFontContext>;

// A font context with the operating system's fonts.
[[nodiscard]] SharedFontContext make_default_font_context();

// The text-layout context: the tree builder and the shape cache, reused between layouts.
using LayoutContext = pelvar::LayoutContext;

// The brush of a text run: the node whose style the run carries. The engine carries it as the
// node's index.
struct TextBrush {
  NodeId id{};
  friend bool operator==(const TextBrush&, const TextBrush&) = default;

  [[nodiscard]] pelvar::Brush to_brush() const { return pelvar::Brush{brastel_traits::index_of(id)}; }
  [[nodiscard]] static TextBrush from_brush(pelvar::Brush brush) { return TextBrush{NodeId{brush.id}}; }
};

// The cluster under a point of a text layout.
struct ClusterHit {
  std::size_t byte_start = 0;
  std::size_t byte_length = 0;
  bool on_trailing_half = false;           // right half in a left-to-right run, left half in right-to-left
  bool is_rtl = false;
  bool ends_line_with_hard_break = false;  // last cluster of a line that ends in a hard break

  // The caret position the point stands for: after the cluster on its trailing half, except that
  // the right half of a line's last cluster before a hard break stays before the break.
  [[nodiscard]] std::size_t caret_offset() const noexcept {
    if (!on_trailing_half || (!is_rtl && ends_line_with_hard_break)) return byte_start;
    return byte_start + byte_length;
  }
};

// The laid-out text of an inline root: its concatenated text and the engine's layout of it, in
// device pixels, with the content widths inline layout caches.
struct TextLayout {
  std::string text;
  pelvar::Layout layout;
  // Where each text node's text starts in `text`, in text order: what a point on the text names.
  struct TextSource {
    std::size_t start = 0;
    NodeId node{};
  };
  std::vector<TextSource> sources;
  // The inline elements (spans) of the text, in the order they open: the bytes they hold. Their
  // horizontal margins, borders and padding take room at their start and end.
  struct InlineElement {
    NodeId node{};
    std::size_t start = 0;
    std::size_t end = 0;
    tavrin::Rect<tavrin::LengthPercentageAuto> margin;
    tavrin::Rect<tavrin::LengthPercentage> border;
    tavrin::Rect<tavrin::LengthPercentage> padding;
  };
  std::vector<InlineElement> inline_elements;
  std::optional<float> min_content_width;
  std::optional<float> max_content_width;
  // The "…" that ends lines cut by text-overflow: ellipsis, in the root's style; none when the root
  // does not ask for it.
  std::optional<pelvar::Layout> ellipsis;

  // What the lines were last broken and aligned for, so that laying the root out again with the
  // same inputs (a measurement, then the layout) does not break them again.
  struct LineInputs {
    float width = 0.0f;
    pelvar::Alignment alignment = pelvar::Alignment::Start;
    float indent = 0.0f;
    bool indent_hanging = false;
    bool indent_each_line = false;
    bool ellipsis = false;
    std::vector<pelvar::InlineBox> boxes;
    friend bool operator==(const LineInputs&, const LineInputs&) = default;
  };
  std::optional<LineInputs> lines_broken_for;

  // (x, y) in the layout's device pixels.
  [[nodiscard]] std::optional<ClusterHit> cluster_at_point(float x, float y) const;
  // The text node whose text holds the byte at `offset`; none for text no node gave (a marker).
  [[nodiscard]] std::optional<NodeId> text_node_at(std::size_t offset) const;
};

// The plain-text editor of a text input (text, selection with affinity, composition, style, scale,
// wrap width and its laid-out text).
using PlainEditor = pelvar::PlainEditor;

// The editor's layout, which must be up to date: reading a stale one is a broken invariant.
[[nodiscard]] const pelvar::Layout& current_layout(const PlainEditor& editor);

}  // namespace brastel_dom::text
