#pragma once

// The geometry of one CSS box in device pixels: its outline, border, padding and content
// rectangles, border and padding widths, outline width and four elliptical corner radii, and the
// Bézier paths built from them (CSS Backgrounds and Borders 3, sections 5.1 to 5.5).
//
// Angles are in radians with the y axis pointing down: increasing angles run clockwise on screen,
// 0 points right, π/2 down, π left, 3π/2 up.

#include <array>

#include "ambrel/arc.h"
#include "ambrel/bez_path.h"
#include "ambrel/point.h"
#include "ambrel/rect.h"

namespace brastel_paint::gorvel_css::css_box {

namespace geom = ambrel::geom;

enum class Corner : std::uint8_t { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };
enum class Edge : std::uint8_t { Outline = 0, Border = 1, Padding = 2, Content = 3 };
enum class Side : std::uint8_t { Top = 0, Right = 1, Bottom = 2, Left = 3 };
enum class Direction : std::uint8_t { Clockwise, Anticlockwise };

// Widths of the four sides of a box.
struct Insets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  friend constexpr bool operator==(const Insets&, const Insets&) = default;
};

// Horizontal and vertical radius of one corner.
struct Radius {
  double x = 0;
  double y = 0;
  friend constexpr bool operator==(const Radius&, const Radius&) = default;
};

// The four corner radii in the order top-left, top-right, bottom-right, bottom-left.
struct Radii {
  Radius top_left;
  Radius top_right;
  Radius bottom_right;
  Radius bottom_left;
  friend constexpr bool operator==(const Radii&, const Radii&) = default;
};

// The ellipse of one corner for one edge.
struct Ellipse {
  geom::Point center;
  geom::Vec2 radii;
};

// An arc of the scene's geometry appended to a path: a move-to its start when the path is empty,
// else a line-to, then cubic segments within 0.1 device pixel.
void insert_arc(geom::BezPath& path, const geom::Arc& arc);

class CssBox {
 public:
  // Radii that overlap (their sum along a side exceeds the side) are scaled down together.
  CssBox(const geom::Rect& border_box, const Insets& border, const Insets& padding, const Radii& radii,
         double outline_width);

  [[nodiscard]] geom::BezPath border_box_path() const;
  [[nodiscard]] geom::BezPath padding_box_path() const;
  [[nodiscard]] geom::BezPath content_box_path() const;
  // The outline ring: the outline edge clockwise, then the border edge anticlockwise; filled with
  // the non-zero rule it covers the ring between them.
  [[nodiscard]] geom::BezPath outline() const;
  // The region covered by one border side, its corners split with the neighbouring sides.
  [[nodiscard]] geom::BezPath border_edge_shape(Side side) const;
  // The rectangle minus the rounded border box.
  [[nodiscard]] geom::BezPath shadow_clip(const geom::Rect& rect) const;

  // Appends one edge's rounded outline to a path.
  void shape(geom::BezPath& path, Edge edge, Direction direction) const;
  [[nodiscard]] Ellipse ellipse(Corner corner, Edge edge) const;
  // The part of a corner's quarter ellipse owned by one side (the border or padding edge).
  [[nodiscard]] geom::Arc partial_corner_arc(Corner corner, Edge edge, Side side, bool reversed) const;

  [[nodiscard]] const Radii& radii() const { return radii_; }
  [[nodiscard]] const Radius& radius(Corner corner) const;
  [[nodiscard]] const geom::Rect& border_box() const { return border_box_; }
  [[nodiscard]] const geom::Rect& padding_box() const { return padding_box_; }
  [[nodiscard]] const geom::Rect& content_box() const { return content_box_; }
  [[nodiscard]] const geom::Rect& outline_box() const { return outline_box_; }
  [[nodiscard]] const geom::Rect& edge_rect(Edge edge) const;
  [[nodiscard]] const Insets& border() const { return border_; }
  [[nodiscard]] const Insets& padding() const { return padding_; }
  [[nodiscard]] double outline_width() const { return outline_width_; }
  // The mean of the eight radius components.
  [[nodiscard]] double mean_radius() const;

 private:
  // One edge's outline clockwise, closed.
  [[nodiscard]] geom::BezPath closed_edge_path(Edge edge) const;
  // The widths between the border edge and the edge on the corner's two sides (horizontal, vertical).
  [[nodiscard]] Radius insets_at(Corner corner, Edge edge) const;
  // Whether the padding or content edge keeps a round corner (both radii exceed the insets).
  [[nodiscard]] bool inner_corner_rounded(Corner corner, Edge edge) const;
  [[nodiscard]] static geom::Point corner_point(const geom::Rect& r, Corner corner);

  Radii radii_;
  geom::Rect border_box_;
  geom::Rect padding_box_;
  geom::Rect content_box_;
  geom::Rect outline_box_;
  Insets padding_;
  Insets border_;
  double outline_width_ = 0;
};

}  // namespace brastel_paint::gorvel_css::css_box
