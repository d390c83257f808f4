#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelvar/cursor.h"
#include "pelvar/font_context.h"
#include "pelvar/layout.h"
#include "pelvar/layout_context.h"
#include "pelvar/style.h"

namespace pelvar {

// The selection of an editor: where it started (anchor) and where it ends now (focus).
struct Selection {
  Cursor anchor;
  Cursor focus;
  // The x a run of up and down movements keeps to.
  std::optional<float> h_pos;

  [[nodiscard]] bool is_collapsed() const { return anchor.index == focus.index; }
  [[nodiscard]] ByteRange text_range() const {
    return {std::min(anchor.index.value, focus.index.value), std::max(anchor.index.value, focus.index.value)};
  }
};

// Caret movements, each in a moving and a selecting form.
enum class Motion : std::uint8_t {
  Left,            // one character on screen
  Right,
  WordLeft,        // to the start of the previous word (its end, moving right)
  WordRight,
  LineUp,          // one visual line, keeping the x
  LineDown,
  LineStart,       // of the visual line
  LineEnd,
  ParagraphStart,  // between hard line breaks
  ParagraphEnd,
  TextStart,
  TextEnd,
};

class PlainEditor;

// Edits an editor with the fonts at hand; made by PlainEditor::driver and used at once.
class PlainEditorDriver {
 public:
  PlainEditorDriver(PlainEditor& editor, FontContext& fonts, LayoutContext& layouts);

  void insert_or_replace_selection(std::string_view text);
  void delete_selection();
  // The selection, or the character after (before) the caret when it is collapsed.
  void delete_forward();
  void delete_backward();
  // The selection, or up to the next (previous) word boundary.
  void delete_word_forward();
  void delete_word_backward();

  // IME composition: the text replaces the selection (or the previous composition); the cursor range
  // selects within it, and without one the caret is hidden at its end.
  void set_compose(std::string_view text, std::optional<std::pair<std::size_t, std::size_t>> cursor);
  // Removes the composed text and leaves the caret where it began.
  void clear_compose();

  void move(Motion motion, bool extend);
  void select_all();
  void collapse_selection();
  void move_to_point(float x, float y);
  void extend_selection_to_point(float x, float y);
  void select_word_at_point(float x, float y);
  // The text between the hard line breaks around the point.
  void select_hard_line_at_point(float x, float y);
  void select_byte_range(std::size_t anchor, std::size_t focus);
  void move_to_byte(std::size_t index);

  void refresh_layout();

 private:
  const Layout& layout();

  PlainEditor& editor_;
  FontContext& fonts_;
  LayoutContext& layouts_;
};

// A plain-text editor: a text buffer with a selection, an optional IME composition, one style for all
// of its text, and the layout of that text (rebuilt when it is dirty). Coordinates and widths are in
// device pixels; the style is in the caller's pixels and multiplied by the scale.
class PlainEditor {
 public:
  explicit PlainEditor(float font_size = 16);

  // The whole buffer, a composition in progress included.
  [[nodiscard]] const std::string& text() const { return buffer_; }
  [[nodiscard]] std::string text_without_composition() const;
  // Replaces the whole text; the selection is clamped into it and any composition ends.
  void set_text(std::string_view text);

  [[nodiscard]] const TextStyle& styles() const { return style_; }
  // The style of the text, to be changed in place; the layout becomes dirty.
  [[nodiscard]] TextStyle& edit_styles();
  void set_scale(float scale);
  [[nodiscard]] float scale() const { return scale_; }
  // The wrap width in device pixels; none for no wrapping.
  void set_width(std::optional<float> width);
  [[nodiscard]] std::optional<float> width() const { return width_; }
  void set_alignment(Alignment alignment);

  [[nodiscard]] bool is_layout_dirty() const { return dirty_; }
  void mark_layout_dirty() { dirty_ = true; }
  void refresh_layout(FontContext& fonts, LayoutContext& layouts);
  [[nodiscard]] const Layout& layout(FontContext& fonts, LayoutContext& layouts);
  // The layout when it is up to date, otherwise none.
  [[nodiscard]] const Layout* try_layout() const { return dirty_ ? nullptr : &layout_; }

  [[nodiscard]] const Selection& selection() const { return selection_; }
  [[nodiscard]] std::optional<std::string_view> selected_text() const;
  [[nodiscard]] std::optional<ByteRange> raw_compose() const { return compose_; }
  [[nodiscard]] bool is_composing() const { return compose_.has_value(); }
  [[nodiscard]] bool show_cursor() const { return show_cursor_; }
  void set_show_cursor(bool show) { show_cursor_ = show; }
  // Changes whenever the text or the selection changes.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }

  // Geometry from the current layout; none (empty) while the layout is dirty.
  [[nodiscard]] std::optional<Rect> cursor_geometry(float width) const;
  [[nodiscard]] std::vector<std::pair<Rect, std::size_t>> selection_geometry() const;

  [[nodiscard]] PlainEditorDriver driver(FontContext& fonts, LayoutContext& layouts) {
    return PlainEditorDriver(*this, fonts, layouts);
  }

 private:
  friend class PlainEditorDriver;
  void replace_range(ByteRange range, std::string_view text);
  void set_selection(Selection selection);
  [[nodiscard]] std::size_t clamp_to_char(std::size_t index) const;

  std::string buffer_;
  TextStyle style_;
  float scale_ = 1;
  std::optional<float> width_;
  Alignment alignment_ = Alignment::Start;
  Layout layout_;
  bool dirty_ = true;
  Selection selection_;
  std::optional<ByteRange> compose_;
  bool show_cursor_ = true;
  std::uint64_t generation_ = 0;
};

}  // namespace pelvar
