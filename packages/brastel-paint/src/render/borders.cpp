// Borders, collapsed table borders and outlines.

#include <algorithm>
#include <array>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "brastel_paint/render/steps.h"
#include "cressa/property.h"
#include "cressa/value.h"

namespace brastel_paint::render {

namespace {

using ::cressa::Keyword;
using ::cressa::PropertyId;
using gorvel_css::css_box::Side;
namespace special = brastel_dom::node::special;

// Compares r, g, b and a in turn. The order means nothing as a ranking of colours; draw_border
// needs it only to bring equal colours next to each other.
bool color_less(const types::Color& a, const types::Color& b) {
  return std::tie(a.r, a.g, a.b, a.a) < std::tie(b.r, b.g, b.b, b.a);
}

// The style keeps widths in app units of 1/60 CSS pixel, so 90 becomes 1.5. The result is empty
// when visible_border finds nothing to draw, which lets callers test and use a side in one step.
std::optional<VisibleBorder> side_border(const ::cressa::ComputedStyle& style, ::cressa::Side side) {
  return visible_border(style.border_style(side), as_srgb_color(style.border_color(side)),
                        style.border_width_au(side) / 60.0);
}

}  // namespace

// A border counts only with a drawn style, a positive width and some opacity. The result carries
// colour and width but not the style, so callers fill each accepted border as a solid area.
std::optional<VisibleBorder> visible_border(Keyword style, const types::Color& color, double width) {
  if (style == Keyword::Hidden || style == Keyword::None || width <= 0 || color.a <= 0) return std::nullopt;
  return VisibleBorder{color, width};
}

// Collects the visible sides, sorts them by colour and issues one fill per run of equal colours.
// With top and bottom red and right and left blue, the sort gives right, left, top, bottom, and
// two fills result.
void draw_border(const ElementCx& cx, Scene& scene) {
  struct Contribution {
    types::Color color;
    geom::BezPath shape;
  };
  std::array<Contribution, 4> contributions;
  std::size_t count = 0;
  // The style and the box geometry have separate side enums; each pair names the same side in
  // both.
  constexpr std::array<std::pair<::cressa::Side, Side>, 4> order{{{::cressa::Side::Top, Side::Top},
                                                                 {::cressa::Side::Right, Side::Right},
                                                                 {::cressa::Side::Bottom, Side::Bottom},
                                                                 {::cressa::Side::Left, Side::Left}}};
  for (const auto& [style_side, box_side] : order) {
    if (const auto border = side_border(*cx.style, style_side)) {
      // Visible sides are packed at the front, so entries from count onwards stay default and must
      // not be read.
      contributions[count++] = {border->color, cx.frame.border_edge_shape(box_side)};
    }
  }
  if (count == 0) return;
  const std::span<Contribution> sides(contributions.data(), count);
  // Sides of one colour are filled together, so their shared corners show no seam.
  // A stable insertion sort: at most four sides, and no buffer to allocate.
  for (std::size_t i = 1; i < sides.size(); ++i) {
    // The strict comparison stops at an equal colour, which keeps such sides in top, right,
    // bottom, left order.
    for (std::size_t j = i; j > 0 && color_less(sides[j].color, sides[j - 1].color); --j) std::swap(sides[j], sides[j - 1]);
  }
  for (std::size_t i = 0; i < sides.size();) {
    // j ends one past the run that starts at i, and elements totals the run's path elements so
    // that the merged path allocates once.
    std::size_t j = i + 1;
    std::size_t elements = sides[i].shape.elements().size();
    for (; j < sides.size() && sides[j].color == sides[i].color; ++j) elements += sides[j].shape.elements().size();
    // A side with a colour of its own is filled from its existing shape, without copying the path.
    if (j == i + 1) {
      scene.fill(types::Fill::NonZero, cx.transform, sides[i].color, std::nullopt, sides[i].shape);
    } else {
      std::vector<geom::PathEl> merged;
      merged.reserve(elements);
      for (std::size_t k = i; k < j; ++k) {
        const auto shape = sides[k].shape.elements();
        merged.insert(merged.end(), shape.begin(), shape.end());
      }
      scene.fill(types::Fill::NonZero, cx.transform, sides[i].color, std::nullopt, geom::BezPath(std::move(merged)));
    }
    i = j;
  }
}

// Draws the lines of a table with collapsed borders from the track sizes of its computed grid. It
// does nothing for other elements, for separate borders, or before the grid information is there.
// Later fills cover earlier ones: row lines, the table's top and bottom, column lines, then its
// left and right.
void draw_table_borders(const ElementCx& cx, Scene& scene) {
  const auto* table = cx.element.special_as<special::TableRoot>();
  if (table == nullptr || !table->context || !table->context->border_collapse || !table->context->border_style) return;
  // The borrow must last as long as grid, which refers into it.
  const auto grid_cell = table->context->computed_grid_info.borrow_mut();
  if (!grid_cell->has_value()) return;
  const tavrin::DetailedGridInfo& grid = **grid_cell;
  const ::cressa::ComputedStyle& cell = *table->context->border_style;
  const auto sum = [](const std::vector<float>& v) {
    double total = 0;
    for (const float f : v) total += f;
    return total;
  };
  const double w = sum(grid.columns.sizes) + sum(grid.columns.gutters);
  const double h = sum(grid.rows.sizes) + sum(grid.rows.gutters);
  const double s = cx.scale;
  const double top = cx.frame.border_box().y0;  // below the table's captions above it
  // Takes CSS pixels measured from the grid's corner. Only these are multiplied by the scale,
  // since the top offset is in device pixels already.
  const auto fill = [&](const types::Color& color, double x0, double y0, double x1, double y1) {
    scene.fill(types::Fill::NonZero, cx.transform, color, std::nullopt,
               geom::Rect{x0 * s, top + y0 * s, x1 * s, top + y1 * s});
  };
  // One line style serves all the rows: the cell's bottom border, or its top border if the bottom
  // one is not visible. Columns do the same with right, then left.
  auto row_line = side_border(cell, ::cressa::Side::Bottom);
  if (!row_line) row_line = side_border(cell, ::cressa::Side::Top);
  auto column_line = side_border(cell, ::cressa::Side::Right);
  if (!column_line) column_line = side_border(cell, ::cressa::Side::Left);

  // The closing lines meet at the grid's far corner.
  const double row_w = w + (column_line ? column_line->width : 0);
  const double column_h = h + (row_line ? row_line->width : 0);
  if (row_line) {
    double y = 0;
    // A line before every row and one after the last, which closes the grid.
    const std::size_t n = std::min(grid.rows.gutters.size(), grid.rows.sizes.size() + 1);
    // Rows of 20 and 30 with gutters of 1, 1, 1 and a border of 1 give lines at y = 0, 21 and 52,
    // and the last one ends at the grid height of 53.
    for (std::size_t i = 0; i < n; ++i) {
      fill(row_line->color, 0, y, row_w, y + std::max<double>(grid.rows.gutters[i], row_line->width));
      // The closing line has no row after it, so sizes must not be indexed there.
      if (i < grid.rows.sizes.size()) y += grid.rows.sizes[i] + grid.rows.gutters[i];
    }
  }
  // The top border lies inside the grid's extent, while the bottom one starts at h and extends
  // below it. The local named top hides the offset only within this statement; fill still uses the
  // offset.
  if (const auto top = side_border(*cx.style, ::cressa::Side::Top)) fill(top->color, 0, 0, w, top->width);
  if (const auto bottom = side_border(*cx.style, ::cressa::Side::Bottom)) fill(bottom->color, 0, h, w, h + bottom->width);
  if (column_line) {
    double x = 0;
    const std::size_t n = std::min(grid.columns.gutters.size(), grid.columns.sizes.size() + 1);
    for (std::size_t j = 0; j < n; ++j) {
      fill(column_line->color, x, 0, x + std::max<double>(grid.columns.gutters[j], column_line->width), column_h);
      if (j < grid.columns.sizes.size()) x += grid.columns.sizes[j] + grid.columns.gutters[j];
    }
  }
  // As with top and bottom, the left border lies inside the grid's width and the right one begins
  // at w.
  if (const auto left = side_border(*cx.style, ::cressa::Side::Left)) fill(left->color, 0, 0, left->width, h);
  if (const auto right = side_border(*cx.style, ::cressa::Side::Right)) fill(right->color, w, 0, w + right->width, h);
}

// An outline of style auto is skipped along with none and hidden; any other style is filled as a
// solid ring in the outline colour.
void draw_outline(const ElementCx& cx, Scene& scene) {
  const Keyword style = cx.style->keyword(PropertyId::OutlineStyle);
  if (style == Keyword::Auto || style == Keyword::None || style == Keyword::Hidden) return;
  // The ring between the outline edge and the border edge (it keeps its hole: the back end fills
  // sub-paths drawn the other way round as holes).
  scene.fill(types::Fill::NonZero, cx.transform, as_srgb_color(cx.style->resolved_color(PropertyId::OutlineColor)),
             std::nullopt, cx.frame.outline());
}

}  // namespace brastel_paint::render
