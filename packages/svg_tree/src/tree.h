#pragma once

// The SVG render tree: an SVG document resolved into what a renderer draws, with every style,
// reference, unit and `use` instance already worked out.
//
// How callers use it:
// - Parse with `Tree::from_data` (bytes) or `Tree::from_str` (text) and an `Options` holding the
//   font database text is laid out with (`svg_tree/font_database.h`) and the host's
//   `currentColor`. A failure is an `Error` whose text is `error_text(error)`. Parsing is
//   thread-safe (a font database may be shared by parses on several threads).
// - `Tree::size()` is the document's size in CSS pixels (its `width` and `height`, else its
//   `viewBox` size); the tree's canvas spans (0, 0) to that size. A host scales the canvas to the
//   box it draws the SVG into.
// - `Tree::root()` is the root `Group`. Nodes are `Group`, `Path`, `Image` and `Text`
//   (`Node::group()`, `path()`, `image()`, `text()`).
// - Transforms are absolute: a node's `abs_transform` maps its own user space straight onto the
//   tree's canvas (the viewBox mapping and every ancestor transform included), so a child is never
//   drawn under its parent group's transform. The exceptions are spelled out where they occur: an
//   `Image` holding a nested tree (the nested tree's transforms are relative to `Image::abs_transform`)
//   and a `Text`'s outline group (relative to `Text::abs_transform`).
// - Boxes: `abs_bounding_box` of every node is in canvas coordinates; a group's
//   `layer_bounding_box` is in the group's own user space (map it with its `abs_transform`) and
//   covers its children with their strokes; a path's `bounding_box` is in its own user space.
// - Paints: a `Paint` is a colour or a shared gradient or pattern. Gradients in objectBoundingBox
//   units are already resolved: their coordinates are in unit space and `transform` maps them
//   onto the painted element's user space. Patterns are kept as a paint kind only.
// - Text: each `TextSpan` holds positioned glyphs (face ids of `Tree::fontdb()`, glyph ids and
//   transforms in the text's user space); `Text::flattened` holds the same text as outline paths.
// - Masks and filters are parsed past and ignored; `clipPath` becomes a `ClipPath` whose content
//   paths are in the clipped group's user space.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "svg_tree/font_database.h"
#include "svg_tree/geometry.h"

namespace svg_tree {

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, MiterClip, Round, Bevel };
enum class SpreadMethod : std::uint8_t { Pad, Reflect, Repeat };
enum class Units : std::uint8_t { UserSpaceOnUse, ObjectBoundingBox };
// The sixteen blend modes of CSS Compositing and Blending, in their standard order.
enum class BlendMode : std::uint8_t {
  Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight,
  Difference, Exclusion, Hue, Saturation, Color, Luminosity,
};
enum class PaintOrder : std::uint8_t { FillAndStroke, StrokeAndFill };

struct Stop {
  float offset = 0;  // 0..1, never below the previous stop's
  Color color;
  float opacity = 1;  // 0..1
  friend bool operator==(const Stop&, const Stop&) = default;
};

// Shared by the gradient kinds: the id of the element, the transform from gradient space to the
// painted element's user space, the spread method and the stops (two or more).
struct BaseGradient {
  std::string id;
  Units units = Units::ObjectBoundingBox;  // as written; already applied to `transform`
  Transform transform;
  SpreadMethod spread_method = SpreadMethod::Pad;
  std::vector<Stop> stops;
};

struct LinearGradient : BaseGradient {
  float x1 = 0, y1 = 0, x2 = 1, y2 = 0;
};

// Radius 0 sits at the focal point (fx, fy); radius r is the circle around the centre (cx, cy).
struct RadialGradient : BaseGradient {
  float cx = 0.5f, cy = 0.5f, r = 0.5f, fx = 0.5f, fy = 0.5f;
};

// A pattern paint server; kept as a kind of paint, its content is not part of the tree.
struct Pattern {
  std::string id;
  Units units = Units::ObjectBoundingBox;
  Units content_units = Units::UserSpaceOnUse;
  Transform transform;
  Rect rect;
};

using Paint = std::variant<Color, std::shared_ptr<const LinearGradient>, std::shared_ptr<const RadialGradient>,
                           std::shared_ptr<const Pattern>>;

struct Fill {
  Paint paint = Color{};
  float opacity = 1;  // 0..1
  FillRule rule = FillRule::NonZero;
};

struct Stroke {
  Paint paint = Color{};
  float opacity = 1;  // 0..1
  float width = 1;    // > 0
  LineCap linecap = LineCap::Butt;
  LineJoin linejoin = LineJoin::Miter;
  float miterlimit = 4;                 // >= 1
  std::optional<std::vector<float>> dasharray;  // even count, every value >= 0, sum > 0
  float dashoffset = 0;
};

struct Node;
struct ClipPath;

// A group: what an element with opacity, a blend mode, a clip path, a mask or a filter draws into,
// and the root. Its children's transforms are absolute as its own is.
struct Group {
  std::string id;
  Transform abs_transform;
  float opacity = 1;  // 0..1
  BlendMode blend_mode = BlendMode::Normal;
  bool isolate = false;
  std::shared_ptr<const ClipPath> clip_path;
  bool has_mask = false;    // a mask was referenced (not applied)
  bool has_filter = false;  // a filter was referenced (not applied)
  Rect layer_bounding_box;  // own user space, strokes included
  Rect abs_bounding_box;    // canvas
  std::vector<Node> children;
};

struct Path {
  std::string id;
  bool visible = true;
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;
  PaintOrder paint_order = PaintOrder::FillAndStroke;
  PathData data;
  Transform abs_transform;
  Rect bounding_box;         // own user space, of the geometry
  Rect stroke_bounding_box;  // own user space, strokes included
  Rect abs_bounding_box;     // canvas, strokes included
};

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Webp };

// Encoded raster bytes, decoded by the renderer.
struct RasterImage {
  ImageFormat format = ImageFormat::Png;
  std::shared_ptr<const std::vector<std::uint8_t>> data;
};

class Tree;

struct Image {
  std::string id;
  bool visible = true;
  // The image's own size: the raster's pixels, or the nested tree's size.
  Size size;
  // A raster image: maps the pixel rectangle (0, 0, width, height) onto the canvas. A nested tree:
  // maps the nested tree's canvas onto this tree's canvas (its nodes are relative to it).
  Transform abs_transform;
  std::variant<RasterImage, std::shared_ptr<const Tree>> kind;
  Rect bounding_box;      // the viewport x, y, width, height in the image element's user space
  Rect abs_bounding_box;  // canvas
};

struct PositionedGlyph {
  FaceId face = 0;
  std::uint32_t glyph_id = 0;
  // Places the glyph in the text's user space: the translation is the glyph's origin on the
  // baseline; glyph outlines are in font units scaled to the span's font size, y pointing down.
  Transform transform;
};

struct TextSpan {
  bool visible = true;
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;
  PaintOrder paint_order = PaintOrder::FillAndStroke;
  float font_size = 16;
  bool underline = false;
  bool overline = false;
  bool line_through = false;
  std::vector<PositionedGlyph> glyphs;
};

struct Text {
  std::string id;
  Transform abs_transform;
  std::vector<TextSpan> spans;
  // The same text as paths (glyph outlines and decoration lines), one or more per span. Its nodes'
  // transforms are relative to `abs_transform` (identity: the data is in the text's user space).
  Group flattened;
  Rect bounding_box;      // own user space
  Rect abs_bounding_box;  // canvas
};

struct Node : std::variant<Group, Path, Image, Text> {
  using variant::variant;

  [[nodiscard]] const Group* group() const { return std::get_if<Group>(this); }
  [[nodiscard]] const Path* path() const { return std::get_if<Path>(this); }
  [[nodiscard]] const Image* image() const { return std::get_if<Image>(this); }
  [[nodiscard]] const Text* text() const { return std::get_if<Text>(this); }
  [[nodiscard]] Group* group() { return std::get_if<Group>(this); }
  [[nodiscard]] Path* path() { return std::get_if<Path>(this); }
  [[nodiscard]] Text* text() { return std::get_if<Text>(this); }
  [[nodiscard]] const std::string& id() const;
  [[nodiscard]] Transform abs_transform() const;
  [[nodiscard]] Rect abs_bounding_box() const;
};

// A clip path. Its content's paths are in the user space of the group it clips: the clipPath's
// units, its own transform and each child's transform are applied to their data, and their fill
// rule is the clip rule. Every path has a black fill.
struct ClipPath {
  std::string id;
  Group root;
};

enum class Error : std::uint8_t {
  NotUtf8,          // the bytes are not UTF-8 (or a gzip stream, which is not supported)
  MalformedXml,     // the XML does not parse
  NotSvg,           // the root element is not an SVG `svg` element
  InvalidSize,      // the document has no positive, finite size
  TooLarge,         // the document exceeds the parser's limits
};
[[nodiscard]] std::string_view error_text(Error error);

struct Options {
  // Faces text is laid out with; none lays out no text.
  std::shared_ptr<const FontDatabase> fontdb;
  // What `currentColor` stands for where the document does not set `color`.
  Color current_color{0, 0, 0};
  // Font used where the document names none, and its size in CSS pixels.
  std::string font_family = "Times New Roman";
  float font_size = 16;
  // Size of a root `svg` without width, height or viewBox.
  Size default_size{100, 100};
  // Nested SVG images deeper than this are dropped.
  std::uint32_t max_image_nesting = 4;
};

class Tree {
 public:
  [[nodiscard]] static std::expected<Tree, Error> from_data(std::span<const std::uint8_t> bytes, const Options& options);
  [[nodiscard]] static std::expected<Tree, Error> from_str(std::string_view text, const Options& options);

  [[nodiscard]] Size size() const { return size_; }
  [[nodiscard]] const Rect& view_box() const { return view_box_; }
  [[nodiscard]] const Group& root() const { return root_; }
  // The database the text was laid out with (an empty one when the options named none).
  [[nodiscard]] const FontDatabase& fontdb() const { return *fontdb_; }
  [[nodiscard]] const std::shared_ptr<const FontDatabase>& fontdb_handle() const { return fontdb_; }
  // The first node with the id, depth first; null when there is none.
  [[nodiscard]] const Node* node_by_id(std::string_view id) const;

  Tree(Size size, Rect view_box, Group root, std::shared_ptr<const FontDatabase> fontdb)
      : size_(size), view_box_(view_box), root_(std::move(root)), fontdb_(std::move(fontdb)) {}

 private:
  Size size_;
  Rect view_box_;
  Group root_;
  std::shared_ptr<const FontDatabase> fontdb_;
};

}  // namespace svg_tree
