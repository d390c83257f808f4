#pragma once

// The box-layout engine's per-node records as the document engine holds them. This header is where
// the box-layout engine is bound; until it is, the style record and the cache are stand-ins.

#include <array>
#include <cstdint>
#include <optional>

namespace brastel_dom::layout {

struct Point {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float width = 0.0f;
  float height = 0.0f;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Edges {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
  friend bool operator==(const Edges&, const Edges&) = default;
};

// A box-layout result in CSS pixels: location relative to the layout parent's content space.
struct Layout {
  std::uint32_t order = 0;
  Point location;
  Size size;
  Size content_size;
  Size scrollbar_size;
  Edges border;
  Edges padding;
  Edges margin;
  friend bool operator==(const Layout&, const Layout&) = default;
};

// The box-layout engine's style record of a node (filled from its computed style).
struct LayoutStyle {};

// The measurement cache of a node: one final entry and nine measure entries.
struct LayoutCache {
  std::optional<Size> final_entry;
  std::array<std::optional<Size>, 9> measure_entries{};

  void clear() {
    final_entry.reset();
    measure_entries.fill(std::nullopt);
  }
  [[nodiscard]] bool is_empty() const {
    if (final_entry) return false;
    for (const auto& entry : measure_entries) {
      if (entry) return false;
    }
    return true;
  }
};

// The grid that a table root lays out as; shared from the table root's special data.
struct TableContext;

}  // namespace brastel_dom::layout
