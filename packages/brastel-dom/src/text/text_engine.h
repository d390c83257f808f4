#pragma once

// The text-layout engine's types as the document engine holds them. This header is where the
// text-layout engine is bound: until it is, the types below are stand-ins that carry what the
// document reads (texts, sizes, lines, the editor's buffer and selection) and lay nothing out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brastel_traits/node_id.h"

namespace brastel_dom::text {

using brastel_traits::NodeId;

// The font collection (system fonts plus fonts registered from memory) and its source cache.
struct FontContext {
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> registered_fonts;
};

// The font context shared by the document, text layout and font-metric queries, behind a mutex.
struct LockedFontContext {
  std::mutex mutex;
  FontContext context;
};
using SharedFontContext = std::shared_ptr<LockedFontContext>;

// A font context with the operating system's fonts and the engine's bullet font for list markers.
[[nodiscard]] SharedFontContext make_default_font_context();

// The text-layout context (scratch state reused between layouts).
struct LayoutContext {};

// The brush of a text run: the node whose style the run carries.
struct TextBrush {
  NodeId id{};
  friend bool operator==(const TextBrush&, const TextBrush&) = default;
};

// One item of a laid-out line.
struct GlyphRunItem {
  float offset = 0.0f;
  float advance = 0.0f;
};
struct InlineBoxItem {
  std::string kind;  // in debug form
  NodeId id{};
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};
struct LineInfo {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  std::vector<std::variant<GlyphRunItem, InlineBoxItem>> items;
};

// The cluster under a point of a text layout.
struct ClusterHit {
  std::size_t byte_start = 0;
  std::size_t byte_length = 0;
  bool on_trailing_half = false;      // right half in a left-to-right run, left half in right-to-left
  bool is_rtl = false;
  bool ends_line_with_hard_break = false;  // last cluster of a line that ends in a hard break
  TextBrush brush;
};

// The laid-out text of an inline root (or an editor), in device pixels.
struct TextLayout {
  std::string text;  // the inline root's concatenated text
  float scale = 1.0f;
  float width = 0.0f;
  float height = 0.0f;
  std::vector<NodeId> inline_boxes;
  std::vector<LineInfo> lines;
  std::optional<float> min_content_width;  // cached by inline layout
  std::optional<float> max_content_width;

  [[nodiscard]] std::optional<ClusterHit> cluster_at_point(float x, float y) const;
};

// The plain-text editor of a text input: buffer, selection (byte offsets) and composition.
class PlainEditor {
 public:
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  // Replaces the whole buffer, clears the composition and marks the layout for rebuilding.
  void set_text(std::string_view text);
  [[nodiscard]] std::size_t anchor() const noexcept { return anchor_; }
  [[nodiscard]] std::size_t focus() const noexcept { return focus_; }
  void select(std::size_t anchor, std::size_t focus);
  // The composition range in the buffer, while an input method composes.
  [[nodiscard]] const std::optional<std::pair<std::size_t, std::size_t>>& composition() const noexcept {
    return composition_;
  }
  void set_composition(std::optional<std::pair<std::size_t, std::size_t>> range) { composition_ = range; }
  [[nodiscard]] std::uint64_t selection_generation() const noexcept { return selection_generation_; }
  void advance_selection_generation() { ++selection_generation_; }

  [[nodiscard]] float scale() const noexcept { return scale_; }
  void set_scale(float scale);
  [[nodiscard]] bool is_layout_current() const noexcept { return layout_current_; }
  void mark_layout_dirty() { layout_current_ = false; }
  // Lays the text out again with the locked font context.
  void relayout(FontContext& fonts, LayoutContext& layout);
  // The laid-out text (device pixels); stale layouts are a broken invariant to read.
  [[nodiscard]] const TextLayout& layout() const;

 private:
  std::string text_;
  std::size_t anchor_ = 0;
  std::size_t focus_ = 0;
  std::optional<std::pair<std::size_t, std::size_t>> composition_;
  std::uint64_t selection_generation_ = 0;
  float scale_ = 1.0f;
  bool layout_current_ = false;
  TextLayout layout_;
};

}  // namespace brastel_dom::text
