#pragma once

// Turns the styled document into the render tree: viewports, `use` instances, shapes, paint
// servers, clip paths, images and text. Internal to the parser.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "svg_tree/parser/document.h"
#include "svg_tree/parser/values.h"
#include "svg_tree/tree.h"

namespace svg_tree::parser {

// The chain properties inherit along: an element and the element it inherits from (its parent,
// or the `use` element that instantiated it).
struct Scope {
  const Element* element = nullptr;
  const Scope* parent = nullptr;
};

enum class Axis : std::uint8_t { X, Y, Diagonal };

struct State {
  const Scope* scope = nullptr;  // the parent's scope
  Transform abs;                 // the parent's user space to the canvas
  Size viewport;                 // for percentages
  std::size_t depth = 0;
};

class TextLayout;

// What one document may produce, shared with the SVG images nested in it (`use` can multiply
// content, and nested images can multiply it again).
struct Budget {
  std::size_t nodes = 200'000;
  std::size_t segments = 4'000'000;
  // Gradient stops, counted for every shape a gradient paints (each holds its own copy).
  std::size_t stops = 1'000'000;
};

class Converter {
 public:
  static constexpr std::size_t max_depth = 256;

  Converter(const Document& doc, const Options& options, std::uint32_t image_nesting, Budget& budget);
  ~Converter();

  [[nodiscard]] std::expected<Tree, Error> convert();

  // --- properties ---
  [[nodiscard]] const std::string* property(const Scope& scope, std::string_view name, bool inherited) const;
  [[nodiscard]] float font_size(const Scope& scope) const;
  [[nodiscard]] float length(const Scope& scope, const Length& l, Axis axis, Size viewport) const;
  [[nodiscard]] float length_attribute(const Scope& scope, std::string_view name, Axis axis, Size viewport,
                                       float fallback) const;
  [[nodiscard]] float number_property(const Scope& scope, std::string_view name, bool inherited, float fallback) const;
  [[nodiscard]] float opacity_property(const Scope& scope, std::string_view name, bool inherited) const;
  [[nodiscard]] Color current_color(const Scope& scope) const;
  [[nodiscard]] bool visible(const Scope& scope) const;

  // Fill and stroke of an element whose object bounding box is `bbox` (none when it has no area).
  [[nodiscard]] std::optional<Fill> fill(const Scope& scope, const std::optional<Rect>& bbox, Size viewport);
  [[nodiscard]] std::optional<Stroke> stroke(const Scope& scope, const std::optional<Rect>& bbox, Size viewport);
  [[nodiscard]] PaintOrder paint_order(const Scope& scope) const;
  // The dash lengths of `stroke-dasharray` (an even number of them), none for a solid stroke.
  [[nodiscard]] std::optional<std::vector<float>> dash_array(const Scope& scope, Size viewport) const;

  [[nodiscard]] bool take_nodes(std::size_t n = 1);
  [[nodiscard]] bool take_segments(std::size_t n);
  [[nodiscard]] bool take_stops(std::size_t n);

 private:
  struct ResolvedPaint {
    Paint paint;
    float opacity_factor = 1;
  };
  [[nodiscard]] std::optional<ResolvedPaint> paint(const Scope& scope, std::string_view name, const std::string& default_value,
                                                   const std::optional<Rect>& bbox, Size viewport);
  [[nodiscard]] std::optional<ResolvedPaint> paint_server(const Element& server, const std::optional<Rect>& bbox,
                                                          Size viewport);
  // The stops of a gradient element, read once however many shapes it paints.
  [[nodiscard]] const std::vector<Stop>& stops_of(const Element& gradient);

  void convert_children(const Element& parent, const State& state, Group& out);
  void convert_element(const Element& element, const State& state, Group& out);
  using ContentFn = std::function<void(const Scope& scope, const State& inner, Group& group)>;
  void with_group(const Element& element, const State& state, Group& out, const ContentFn& content);
  void convert_content(const Element& element, const Scope& scope, const State& state, Group& out);
  void convert_use(const Element& use, const Scope& scope, const State& state, Group& out);
  void convert_viewport(const Element& content_of, const Element& sizing, const Scope& scope, const State& state,
                        Group& out);
  void convert_shape(const Element& element, const Scope& scope, const State& state, Group& out);
  void convert_image(const Element& element, const Scope& scope, const State& state, Group& out);
  void convert_text(const Element& element, const Scope& scope, const State& state, Group& out);
  [[nodiscard]] std::optional<PathData> shape_data(const Element& element, const Scope& scope, Size viewport) const;
  [[nodiscard]] std::optional<std::shared_ptr<const ClipPath>> clip_path(const Element& clip, const Transform& abs,
                                                                          const std::optional<Rect>& bbox,
                                                                          Size viewport);

  const Document& doc_;
  const Options& options_;
  std::uint32_t image_nesting_;
  Budget& budget_;
  // The image of each `image` element, read once however often `use` instantiates it.
  struct ImageSource {
    std::variant<RasterImage, std::shared_ptr<const Tree>> kind;
    std::optional<Size> size;
  };
  std::unordered_map<const Element*, std::optional<ImageSource>> images_;
  std::unordered_map<const Element*, std::vector<Stop>> stops_;
  [[nodiscard]] const std::optional<ImageSource>& image_source(const Element& element);
  std::vector<const Element*> use_stack_;
  std::unique_ptr<TextLayout> text_;
  friend class TextLayout;
};

// The object bounding box of a node in the user space that `to_space` maps the canvas into.
[[nodiscard]] std::optional<Rect> object_bounding_box(const Node& node, const Transform& to_space);
// Fills in the canvas and layer boxes below and of the group; drops empty groups.
void finish_bounds(Group& group);

}  // namespace svg_tree::parser
