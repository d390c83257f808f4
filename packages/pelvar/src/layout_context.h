#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pelvar/font_context.h"
#include "pelvar/inline_box.h"
#include "pelvar/layout.h"
#include "pelvar/style.h"

namespace pelvar {

class LayoutContext;
class Shaper;
struct ShapedData;

// Builds the text of a layout from a tree of styled spans, the way an inline formatting context holds
// it: text pushed inside nested style spans, inline boxes at their positions, and white space collapsed
// (CSS Text 3, section 4.1.1) while the mode is Collapse.
class TreeBuilder {
 public:
  void push_style_span(const TextStyle& style);
  void pop_style_span();
  void push_text(std::string_view text);
  // The box is placed before whatever text follows; its index is set here.
  void push_inline_box(InlineBox box);
  void set_white_space_mode(WhiteSpaceCollapse mode) { mode_ = mode; }
  [[nodiscard]] WhiteSpaceCollapse white_space_mode() const { return mode_; }
  [[nodiscard]] std::size_t text_length() const { return text_.size(); }

  // Shapes the built text into the layout (replacing what it held) and returns the text.
  std::string build_into(Layout& layout);

 private:
  friend class LayoutContext;
  void reset(LayoutContext& context, FontContext& fonts, float scale, const TextStyle& root);
  void append(std::string_view text);

  LayoutContext* context_ = nullptr;
  FontContext* fonts_ = nullptr;
  float scale_ = 1;
  std::vector<TextStyle> styles_;
  std::vector<std::uint32_t> stack_;
  std::string text_;
  std::vector<StyleRun> runs_;
  std::vector<InlineBox> boxes_;
  WhiteSpaceCollapse mode_ = WhiteSpaceCollapse::Collapse;
  bool after_collapsible_space_ = true;  // also true at the start of a line
};

// What layouts are built with: the tree builder, the ICU and HarfBuzz state, and the shape cache, all
// reused from build to build. A text built again with the same styles, boxes, scale and fonts is not
// shaped again. Not thread-safe; one per document.
class LayoutContext {
 public:
  LayoutContext();
  ~LayoutContext();
  LayoutContext(const LayoutContext&) = delete;
  LayoutContext& operator=(const LayoutContext&) = delete;

  // Resets the builder for a new layout whose root style is `root` (every line has its strut).
  [[nodiscard]] TreeBuilder& tree_builder(FontContext& fonts, float scale, const TextStyle& root);

  // Builds a layout from text with styles by range: `runs` index `styles` and cover the text in order
  // (no runs: all of it in styles[0]).
  void build(FontContext& fonts, float scale, std::string_view text, std::span<const TextStyle> styles,
             std::span<const StyleRun> runs, std::vector<InlineBox> boxes, Layout& out);

  struct CacheStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::size_t entries = 0;
  };
  [[nodiscard]] CacheStats cache_stats() const;
  void clear_cache();
  // At most this many bytes of shaped text are kept (least recently used go first).
  void set_cache_capacity(std::size_t bytes);

 private:
  [[nodiscard]] std::shared_ptr<const ShapedData> shape(FontContext& fonts, float scale, std::string_view text,
                                                        std::span<const TextStyle> styles,
                                                        std::span<const StyleRun> runs,
                                                        std::span<const InlineBox> boxes);
  void evict_to_capacity();

  std::unique_ptr<Shaper> shaper_;
  TreeBuilder builder_;
  struct Entry {
    std::shared_ptr<const ShapedData> data;
    std::size_t cost = 0;
    std::list<std::string>::iterator lru;
  };
  std::unordered_map<std::string, Entry> cache_;
  std::list<std::string> lru_;  // most recent first
  std::size_t cache_bytes_ = 0;
  std::size_t cache_capacity_ = 32u << 20;
  CacheStats stats_;
};

}  // namespace pelvar
