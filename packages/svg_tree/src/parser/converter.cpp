/*
 * Turns a parsed Document into the render Tree. convert works out the picture size and root
 * viewport, then convert_element, with_group, convert_content and convert_children recurse through
 * the elements; each level changes its own copy of State, which carries scope, absolute transform,
 * viewport and depth. Properties are looked up along linked Scope objects, so content reached
 * through use inherits from the use. Leaves append nodes with absolute transforms to a Group, and
 * finish_bounds runs once the tree is complete. Nodes, segments and gradient stops are charged to
 * a Budget that is also handed on to nested SVG images.
 */
#include "svg_tree/parser/converter.h"

#include <algorithm>
#include <cmath>

#include "kestrin_common/ascii.h"
#include "svg_tree/parser/data_url.h"
#include "svg_tree/parser/parse.h"
#include "svg_tree/parser/text_layout.h"

namespace svg_tree::parser {

using kestrin_common::equals_ignore_ascii_case;

namespace {

// A missing attribute gives false, so callers that need "present and not none" test the pointer as
// well.
bool is_none(const std::string* v) { return v && trim(*v) == "none"; }

// A plain href wins over xlink:href even when it is empty. The view points into the attribute's
// string and must not outlive it; an element with neither attribute gives an empty view.
std::string_view href_of(const Element& e) {
  if (const std::string* h = e.attribute("href")) return *h;
  if (const std::string* h = e.attribute("xlink:href")) return *h;
  return {};
}

// A transform that does not parse, or that holds an infinite or NaN entry, counts as the identity,
// so the element is still drawn, only untransformed.
Transform own_transform(const Element& e) {
  if (const std::string* t = e.attribute("transform")) {
    if (auto parsed = parse_transform(*t); parsed && parsed->is_finite()) return *parsed;
  }
  return {};
}

// Maps the unit square onto the box. For a box from (10, 20) to (110, 70) the point (0.5, 0.5)
// lands on (0.5 * 100 + 10, 0.5 * 50 + 20) = (60, 45).
Transform bbox_transform(const Rect& bbox) { return {bbox.width(), 0, 0, bbox.height(), bbox.left, bbox.top}; }

// A horizontal or vertical line has a box with a zero side and fails here, since bounding-box
// units would scale everything on that axis to nothing. A NaN side fails the comparisons too.
bool has_area(const std::optional<Rect>& bbox) {
  return bbox && bbox->width() > 0 && bbox->height() > 0 && bbox->is_finite();
}

// The stroke inflation of a box: half the width, more where miters or square caps reach out.
float stroke_outset(const Stroke& s) {
  // The factors compete, they do not multiply: width 2 with a miter limit of 4 and square caps
  // gives max(1, 4, 1.4143) = 4 and an outset of 4. 1.4143 is just above the square root of 2, the
  // reach of a square cap's corner in half widths.
  float factor = 1;
  if (s.linejoin == LineJoin::Miter || s.linejoin == LineJoin::MiterClip) factor = std::max(factor, std::min(s.miterlimit, 10.0f));
  if (s.linecap == LineCap::Square) factor = std::max(factor, 1.4143f);
  return s.width / 2 * factor;
}

// Takes n from what is left of a budget; once it cannot, nothing is left.
bool take(std::size_t& left, std::size_t n) {
  // With 5 left, a request for 7 fails and empties the budget, so a later request for 1 fails as
  // well. Otherwise small items would still slip in after a large one was refused.
  if (left < n) {
    left = 0;
    return false;
  }
  left -= n;
  return true;
}

}  // namespace

Converter::Converter(const Document& doc, const Options& options, std::uint32_t image_nesting, Budget& budget)
    : doc_(doc), options_(options), image_nesting_(image_nesting), budget_(budget),
      text_(std::make_unique<TextLayout>(*this)) {}

// Defined here, where text_layout.h is included, because destroying the unique_ptr needs the
// complete TextLayout type.
Converter::~Converter() = default;

bool Converter::take_nodes(std::size_t n) { return take(budget_.nodes, n); }
bool Converter::take_segments(std::size_t n) { return take(budget_.segments, n); }
bool Converter::take_stops(std::size_t n) { return take(budget_.stops, n); }

// --- properties ---

const std::string* Converter::property(const Scope& scope, std::string_view name, bool inherited) const {
  // Walks outward through the scopes. Without inheritance the walk passes an element only when its
  // value is "inherit", so a stop-color of "inherit" asks the gradient while a missing one ends
  // the search. Null means no value was found and leaves the default to the caller.
  for (const Scope* s = &scope; s; s = s->parent) {
    const std::string* v = s->element->attribute(name);
    if (v && trim(*v) != "inherit") return v;
    if (!v && !inherited) return nullptr;
  }
  return nullptr;
}

float Converter::font_size(const Scope& scope) const {
  // The parent's size is resolved first because em, ex, percentages, larger and smaller are
  // relative to it. With a default of 16, an outer 2em and an inner 50% give 32 and then 16.
  const float parent = scope.parent ? font_size(*scope.parent) : options_.font_size;
  const std::string* v = scope.element->attribute("font-size");
  if (!v || trim(*v) == "inherit") return parent;
  const std::string_view text = trim(*v);
  static constexpr std::pair<std::string_view, float> keywords[] = {
      {"xx-small", 9}, {"x-small", 10}, {"small", 13}, {"medium", 16}, {"large", 18}, {"x-large", 24}, {"xx-large", 32}};
  for (const auto& [name, px] : keywords) {
    if (text == name) return px;
  }
  if (text == "larger") return parent * 1.2f;
  if (text == "smaller") return parent / 1.2f;
  const auto l = parse_length(text);
  if (!l || l->number < 0) return parent;
  float size = 0;
  switch (l->unit) {
    case Length::Unit::Em: size = l->number * parent; break;
    case Length::Unit::Ex: size = l->number * parent / 2; break;
    case Length::Unit::Percent: size = l->number * parent / 100; break;
    default: {
      // Only plain numbers and absolute units get here, so neither this scope nor the empty
      // viewport affects the result. Passing em or ex on to length would call font_size again for
      // the same element.
      const Scope root{scope.element, nullptr};
      size = length(root, *l, Axis::X, {});
    }
  }
  // Caps huge sizes at a million units so that glyph geometry derived from them stays finite; an
  // overflow to infinity falls back to the parent's size.
  return std::isfinite(size) ? std::min(size, 1e6f) : parent;
}

// Converts to user units at 96 to the inch: 12pt gives 12 * 4 / 3 = 16 and 25.4mm gives 96.
// Percentages depend on the axis, em and ex on the font size found through the scope. The result
// may be infinite, so callers check it where that matters.
float Converter::length(const Scope& scope, const Length& l, Axis axis, Size viewport) const {
  const float n = l.number;
  switch (l.unit) {
    case Length::Unit::None:
    case Length::Unit::Px: return n;
    case Length::Unit::Pt: return n * 4.0f / 3.0f;
    case Length::Unit::Pc: return n * 16.0f;
    case Length::Unit::Mm: return n * 96.0f / 25.4f;
    case Length::Unit::Cm: return n * 96.0f / 2.54f;
    case Length::Unit::In: return n * 96.0f;
    case Length::Unit::Em: return n * font_size(scope);
    case Length::Unit::Ex: return n * font_size(scope) / 2;
    case Length::Unit::Percent: {
      // Lengths that belong to neither axis, such as radii and stroke widths, use the diagonal
      // divided by the square root of 2. For a 300 by 400 viewport that is sqrt((90000 + 160000) /
      // 2), about 353.6, so 10% is about 35.4.
      const float basis = axis == Axis::X   ? viewport.width
                          : axis == Axis::Y ? viewport.height
                                            : std::sqrt((viewport.width * viewport.width + viewport.height * viewport.height) / 2);
      return n / 100.0f * basis;
    }
  }
  return n;
}

float Converter::length_attribute(const Scope& scope, std::string_view name, Axis axis, Size viewport,
                                  float fallback) const {
  // Reads the element's own attribute without walking to the parents, since geometry such as x or
  // width is not inherited. A missing, malformed or overflowing value gives the fallback.
  const std::string* v = scope.element->attribute(name);
  if (!v) return fallback;
  const auto l = parse_length(*v);
  if (!l) return fallback;
  const float value = length(scope, *l, axis, viewport);
  return std::isfinite(value) ? value : fallback;
}

float Converter::number_property(const Scope& scope, std::string_view name, bool inherited, float fallback) const {
  const std::string* v = property(scope, name, inherited);
  if (!v) return fallback;
  const auto n = parse_number(*v);
  return n ? *n : fallback;
}

// A number or a percentage, clamped to 0..1.
float Converter::opacity_property(const Scope& scope, std::string_view name, bool inherited) const {
  const std::string* v = property(scope, name, inherited);
  if (!v) return 1;
  const auto l = parse_length(*v);
  // A value with a length unit, such as 5px, is not an opacity and counts as fully opaque. Valid
  // values are scaled and clamped: 50% gives 0.5, and -1 gives 0.
  if (!l || (l->unit != Length::Unit::None && l->unit != Length::Unit::Percent)) return 1;
  const float value = l->unit == Length::Unit::Percent ? l->number / 100 : l->number;
  return std::clamp(value, 0.0f, 1.0f);
}

Color Converter::current_color(const Scope& scope) const {
  // The color property inherits, and currentColor as its own value means the inherited color. Both
  // that and an unreadable value therefore pass the search on to the parent, ending at the color
  // from the options.
  for (const Scope* s = &scope; s; s = s->parent) {
    const std::string* v = s->element->attribute("color");
    if (!v || trim(*v) == "inherit") continue;
    const auto c = parse_color(*v);
    if (c && !c->current_color) return c->color;
  }
  return options_.current_color;
}

bool Converter::visible(const Scope& scope) const {
  // Visibility inherits but can be overridden, so a visible child of a hidden group still shows.
  // For that reason it is read per leaf and not used to cut off a whole group.
  const std::string* v = property(scope, "visibility", true);
  if (!v) return true;
  const std::string_view t = trim(*v);
  return t != "hidden" && t != "collapse";
}

// --- paints ---

std::optional<Converter::ResolvedPaint> Converter::paint(const Scope& scope, std::string_view name,
                                                         const std::string& default_value,
                                                         const std::optional<Rect>& bbox, Size viewport) {
  // An empty result means that nothing is painted, not that an error occurred. The shape's box and
  // the viewport are passed on only for paint servers, whose coordinates may be relative to
  // either.
  const std::string* v = property(scope, name, true);
  auto parsed = parse_paint(v ? *v : default_value);
  if (!parsed) parsed = parse_paint(default_value);  // an invalid value is ignored
  if (!parsed) return std::nullopt;
  auto color_paint = [&](const ParsedColor& c) {
    const Color color = c.current_color ? current_color(scope) : c.color;
    return ResolvedPaint{color, c.alpha};
  };
  switch (parsed->kind) {
    case ParsedPaint::Kind::None:
    case ParsedPaint::Kind::ContextFill:
    case ParsedPaint::Kind::ContextStroke: return std::nullopt;
    case ParsedPaint::Kind::Color: return color_paint(parsed->color);
    case ParsedPaint::Kind::Url: {
      const Element* server = doc_.element_by_id(parsed->url);
      const bool is_server = server && (server->tag == Tag::LinearGradient || server->tag == Tag::RadialGradient ||
                                        server->tag == Tag::Pattern);
      // Once the reference names a gradient or pattern its result stands, even when it paints
      // nothing. The fallback color is used only when the id is unknown or belongs to some other
      // kind of element.
      if (is_server) return paint_server(*server, bbox, viewport);
      if (parsed->fallback) return color_paint(*parsed->fallback);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

// The gradient attributes of an element and those it inherits through href (cycle-safe).
struct GradientChain {
  std::vector<const Element*> elements;

  [[nodiscard]] const std::string* attribute(std::string_view name) const {
    // The list runs from the referencing element outward, so its own attribute hides the same
    // attribute of a template it refers to.
    for (const Element* e : elements) {
      if (const std::string* v = e->attribute(name)) return v;
    }
    return nullptr;
  }
};

GradientChain chain_of(const Document& doc, const Element& start) {
  GradientChain chain;
  const Element* e = &start;
  // The walk ends at a repeated element, at an element that is not a paint server, at a missing
  // target or after 64 links. The repeat check scans the whole list for each link, which the cap
  // keeps cheap.
  while (e && chain.elements.size() < 64) {
    if (std::find(chain.elements.begin(), chain.elements.end(), e) != chain.elements.end()) break;
    if (e->tag != Tag::LinearGradient && e->tag != Tag::RadialGradient && e->tag != Tag::Pattern) break;
    chain.elements.push_back(e);
    const auto id = parse_iri(href_of(*e));
    e = id ? doc.element_by_id(*id) : nullptr;
  }
  return chain;
}

}  // namespace

const std::vector<Stop>& Converter::stops_of(const Element& gradient) {
  // The result depends only on the document and not on the shape being painted, so it is kept per
  // gradient element and shared by the shapes that use it. A gradient without stops is remembered
  // as an empty list.
  if (const auto found = stops_.find(&gradient); found != stops_.end()) return found->second;
  std::vector<Stop>& stops = stops_[&gradient];
  const Scope gradient_scope{&gradient, nullptr};
  for (const Element* child : gradient.children) {
    if (child->tag != Tag::Stop) continue;
    // Stops inherit through the gradient from its ancestors (for color and currentColor).
    std::vector<Scope> chain;
    for (const Element* e = child; e; e = e->parent) chain.push_back({e, nullptr});
    // The parents are linked in a second pass because push_back may move the vector's storage,
    // which would leave pointers taken earlier dangling. The last scope, the outermost element,
    // keeps a null parent.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i].parent = &chain[i + 1];
    const Scope& scope = chain.front();
    Stop stop;
    if (const std::string* o = child->attribute("offset")) {
      if (auto l = parse_length(*o)) {
        stop.offset = l->unit == Length::Unit::Percent ? l->number / 100 : l->number;
      }
    }
    stop.offset = std::clamp(stop.offset, 0.0f, 1.0f);
    // Offsets may not go backwards: stops at 0.6 and 0.4 become 0.6 and 0.6, a hard edge between
    // the two colors.
    if (!stops.empty()) stop.offset = std::max(stop.offset, stops.back().offset);
    float alpha = 1;
    const std::string* c = property(scope, "stop-color", false);
    if (c) {
      if (auto parsed = parse_color(*c)) {
        stop.color = parsed->current_color ? current_color(scope) : parsed->color;
        alpha = parsed->alpha;
      }
    }
    // The color's own alpha multiplies the property: an alpha of 0.5 with a stop-opacity of 50%
    // gives 0.25.
    stop.opacity = opacity_property(scope, "stop-opacity", false) * alpha;
    stops.push_back(stop);
    (void)gradient_scope;
  }
  return stops;
}

std::optional<Converter::ResolvedPaint> Converter::paint_server(const Element& server, const std::optional<Rect>& bbox,
                                                                Size viewport) {
  const GradientChain chain = chain_of(doc_, server);
  const std::string* units_text = chain.attribute(server.tag == Tag::Pattern ? "patternUnits" : "gradientUnits");
  // Bounding-box units are the default, so a missing or unknown value takes that branch.
  const Units units = units_text && trim(*units_text) == "userSpaceOnUse" ? Units::UserSpaceOnUse : Units::ObjectBoundingBox;
  Transform transform;
  if (const std::string* t = chain.attribute(server.tag == Tag::Pattern ? "patternTransform" : "gradientTransform")) {
    if (auto parsed = parse_transform(*t); parsed && parsed->is_finite()) transform = *parsed;
  }
  if (units == Units::ObjectBoundingBox) {
    if (!has_area(bbox)) return std::nullopt;  // SVG: such a paint server paints nothing
    // The server's own transform is applied first, inside the unit square, and the stretch to the
    // shape's box after it. A rotation on a wide shape is therefore stretched along with the
    // gradient.
    transform = bbox_transform(*bbox) * transform;
  }
  const Scope scope{&server, nullptr};
  // A coordinate: a fraction in bounding-box units, a length in user space.
  auto coordinate = [&](std::string_view name, Axis axis, float fallback) {
    const std::string* v = chain.attribute(name);
    if (!v) return fallback;
    const auto l = parse_length(*v);
    if (!l) return fallback;
    // In bounding-box units 0.5 and 50% mean the same fraction. No viewport is involved, because
    // the transform built above scales the fraction to the shape.
    if (units == Units::ObjectBoundingBox) return l->unit == Length::Unit::Percent ? l->number / 100 : l->number;
    return length(scope, *l, axis, viewport);
  };

  if (server.tag == Tag::Pattern) {
    auto pattern = std::make_shared<Pattern>();
    pattern->id = server.id;
    pattern->units = units;
    const std::string* cu = chain.attribute("patternContentUnits");
    // The default is the reverse of the tile's: without attributes the tile is measured in
    // bounding-box fractions while its content is in user space.
    pattern->content_units = cu && trim(*cu) == "objectBoundingBox" ? Units::ObjectBoundingBox : Units::UserSpaceOnUse;
    pattern->transform = transform;
    pattern->rect = Rect::from_xywh(coordinate("x", Axis::X, 0), coordinate("y", Axis::Y, 0),
                                    coordinate("width", Axis::X, 0), coordinate("height", Axis::Y, 0));
    return ResolvedPaint{std::shared_ptr<const Pattern>(std::move(pattern)), 1};
  }

  static const std::vector<Stop> no_stops;
  const std::vector<Stop>* found = &no_stops;
  // The nearest gradient with any stops supplies all of them; lists from several elements are not
  // merged. Patterns in the chain are passed over.
  for (const Element* e : chain.elements) {
    if (e->tag == Tag::Pattern) continue;
    found = &stops_of(*e);
    if (!found->empty()) break;
  }
  const std::vector<Stop>& stops = *found;
  if (stops.empty()) return std::nullopt;
  auto solid = [](const Stop& s) { return ResolvedPaint{s.color, s.opacity}; };
  // One stop has no transition to show, so it becomes a plain color. That path charges nothing to
  // the stop budget.
  if (stops.size() == 1) return solid(stops.front());
  SpreadMethod spread = SpreadMethod::Pad;
  if (const std::string* s = chain.attribute("spreadMethod")) {
    if (trim(*s) == "reflect") spread = SpreadMethod::Reflect;
    else if (trim(*s) == "repeat") spread = SpreadMethod::Repeat;
  }
  // A transform that collapses the plane, such as a scale of zero, leaves no direction for the
  // colors to run in, so the shape gets the last stop's color.
  if (!transform.is_invertible()) return solid(stops.back());
  if (server.tag == Tag::LinearGradient) {
    auto g = std::make_shared<LinearGradient>();
    g->x1 = coordinate("x1", Axis::X, 0);
    g->y1 = coordinate("y1", Axis::Y, 0);
    g->x2 = coordinate("x2", Axis::X, units == Units::ObjectBoundingBox ? 1 : viewport.width);
    g->y2 = coordinate("y2", Axis::Y, 0);
    // A gradient line without length puts every point past its end, which is the last stop's
    // color. By default the line runs over the full width, from 0 to 1 or to the viewport's width.
    if (g->x1 == g->x2 && g->y1 == g->y2) return solid(stops.back());
    // Each painted shape gets its own copy of the stops, so the budget is charged per use and not
    // per gradient: 1000 stops used by 50 shapes cost 50000.
    if (!take_stops(stops.size())) return std::nullopt;
    g->id = server.id;
    g->units = units;
    g->transform = transform;
    g->spread_method = spread;
    g->stops = stops;
    return ResolvedPaint{std::shared_ptr<const LinearGradient>(std::move(g)), 1};
  }
  auto g = std::make_shared<RadialGradient>();
  const float half = units == Units::ObjectBoundingBox ? 0.5f : 0.0f;
  g->cx = coordinate("cx", Axis::X, units == Units::ObjectBoundingBox ? half : viewport.width / 2);
  g->cy = coordinate("cy", Axis::Y, units == Units::ObjectBoundingBox ? half : viewport.height / 2);
  g->r = coordinate("r", Axis::Diagonal,
                    units == Units::ObjectBoundingBox ? half : length(scope, {50, Length::Unit::Percent}, Axis::Diagonal, viewport));
  // The focal point defaults to the resolved center, including one inherited through href, so cx
  // and cy have to be computed before it.
  g->fx = coordinate("fx", Axis::X, g->cx);
  g->fy = coordinate("fy", Axis::Y, g->cy);
  // A radius of exactly zero paints the last stop's color, while a negative or NaN radius paints
  // nothing. Testing for "not greater than zero" is what catches NaN.
  if (!(g->r > 0)) return g->r == 0 ? std::optional(solid(stops.back())) : std::nullopt;
  if (!take_stops(stops.size())) return std::nullopt;
  g->id = server.id;
  g->units = units;
  g->transform = transform;
  g->spread_method = spread;
  g->stops = stops;
  return ResolvedPaint{std::shared_ptr<const RadialGradient>(std::move(g)), 1};
}

std::optional<Fill> Converter::fill(const Scope& scope, const std::optional<Rect>& bbox, Size viewport) {
  auto p = paint(scope, "fill", "black", bbox, viewport);
  if (!p) return std::nullopt;
  Fill f;
  f.paint = std::move(p->paint);
  // The paint's own factor carries the color's alpha: an alpha of 0.5 with a fill-opacity of 0.5
  // gives 0.25. Gradients and patterns come with a factor of 1.
  f.opacity = opacity_property(scope, "fill-opacity", true) * p->opacity_factor;
  const std::string* rule = property(scope, "fill-rule", true);
  f.rule = rule && trim(*rule) == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
  return f;
}

std::optional<Stroke> Converter::stroke(const Scope& scope, const std::optional<Rect>& bbox, Size viewport) {
  Stroke s;
  if (const std::string* w = property(scope, "stroke-width", true)) {
    if (auto l = parse_length(*w)) s.width = length(scope, *l, Axis::Diagonal, viewport);
  }
  // Tested before the paint is resolved, so that a stroke that cannot be seen neither builds a
  // gradient nor uses up stops from the budget. A width that does not parse leaves Stroke's
  // default in place.
  if (!(s.width > 0) || !std::isfinite(s.width)) return std::nullopt;
  auto p = paint(scope, "stroke", "none", bbox, viewport);
  if (!p) return std::nullopt;
  s.paint = std::move(p->paint);
  s.opacity = opacity_property(scope, "stroke-opacity", true) * p->opacity_factor;
  if (const std::string* cap = property(scope, "stroke-linecap", true)) {
    const std::string_view t = trim(*cap);
    s.linecap = t == "round" ? LineCap::Round : t == "square" ? LineCap::Square : LineCap::Butt;
  }
  if (const std::string* join = property(scope, "stroke-linejoin", true)) {
    const std::string_view t = trim(*join);
    s.linejoin = t == "round"        ? LineJoin::Round
                 : t == "bevel"      ? LineJoin::Bevel
                 : t == "miter-clip" ? LineJoin::MiterClip
                                     : LineJoin::Miter;
  }
  s.miterlimit = number_property(scope, "stroke-miterlimit", true, 4);
  // Written as a negation so that NaN is raised to 1 along with limits that are too small.
  if (!(s.miterlimit >= 1)) s.miterlimit = 1;
  s.dasharray = dash_array(scope, viewport);
  if (const std::string* offset = property(scope, "stroke-dashoffset", true)) {
    if (auto l = parse_length(*offset)) {
      const float v = length(scope, *l, Axis::Diagonal, viewport);
      if (std::isfinite(v)) s.dashoffset = v;
    }
  }
  return s;
}

// SVG's rules: a list with a negative length (or one that does not parse) is invalid and ignored,
// so the inherited value applies; a valid list whose lengths add up to zero draws solid, as
// `none` does; an odd number of lengths is repeated once. Percentages are of the viewport's
// diagonal, em and ex of the font size where the list is given.
std::optional<std::vector<float>> Converter::dash_array(const Scope& scope, Size viewport) const {
  for (const Scope* at = &scope; at; at = at->parent) {
    const std::string* v = at->element->attribute("stroke-dasharray");
    if (!v || trim(*v) == "inherit") continue;
    if (is_none(v)) return std::nullopt;
    const auto list = parse_length_list(*v);
    if (!list || list->empty()) continue;
    std::vector<float> values;
    // Leaves room for an odd list to be repeated without growing the vector again.
    values.reserve(list->size() * 2);
    double sum = 0;
    bool valid = true;
    for (const Length& l : *list) {
      const float length_px = length(*at, l, Axis::Diagonal, viewport);
      // The negated comparison also rejects NaN. The loop runs on to the end, and the whole list
      // is dropped below if any length was bad.
      if (!(length_px >= 0) || !std::isfinite(length_px)) valid = false;
      values.push_back(length_px);
      sum += length_px;
    }
    if (!valid) continue;
    if (!(sum > 0) || !std::isfinite(sum)) return std::nullopt;
    if (values.size() % 2 == 1) {
      // The count is fixed before the loop because the vector grows inside it: 5, 3, 2 becomes 5,
      // 3, 2, 5, 3, 2, so dashes and gaps alternate evenly.
      const std::size_t n = values.size();
      for (std::size_t i = 0; i < n; ++i) values.push_back(values[i]);
    }
    return values;
  }
  return std::nullopt;
}

PaintOrder Converter::paint_order(const Scope& scope) const {
  const std::string* v = property(scope, "paint-order", true);
  if (!v) return PaintOrder::FillAndStroke;
  // The listed paints first, the others after them in the normal order.
  Cursor c(*v);
  c.skip_spaces();
  // Only whichever of fill and stroke comes first matters, since the other follows it. Markers are
  // skipped over, so "markers stroke" still puts the stroke first; an unknown word ends the search
  // with the normal order.
  while (!c.at_end()) {
    if (c.consume_ident("stroke")) return PaintOrder::StrokeAndFill;
    if (c.consume_ident("fill")) return PaintOrder::FillAndStroke;
    if (c.consume_ident("markers")) {
      c.skip_spaces();
      continue;
    }
    break;
  }
  return PaintOrder::FillAndStroke;
}

// --- structure ---

void Converter::convert_children(const Element& parent, const State& state, Group& out) {
  // Nodes are appended in document order, which is also paint order: a later sibling lies on top
  // of an earlier one.
  for (const Element* child : parent.children) {
    if (child->tag == Tag::CharacterData) continue;
    convert_element(*child, state, out);
  }
}

namespace {

// Other elements, such as gradients, clip paths and symbols, are not drawn where they stand and
// take effect only when something refers to them.
bool renders_directly(Tag tag) {
  switch (tag) {
    case Tag::Svg:
    case Tag::G:
    case Tag::Use:
    case Tag::Switch:
    case Tag::A:
    case Tag::Path:
    case Tag::Rect:
    case Tag::Circle:
    case Tag::Ellipse:
    case Tag::Line:
    case Tag::Polyline:
    case Tag::Polygon:
    case Tag::Image:
    case Tag::Text: return true;
    default: return false;
  }
}

bool display_none(const Element& e) {
  const std::string* d = e.attribute("display");
  return d && trim(*d) == "none";
}

// A conditional child of `switch` that this renderer takes: no required extensions, and a
// systemLanguage (when present) that lists English.
bool passes_conditions(const Element& e) {
  // An empty requiredExtensions passes here, whereas an empty systemLanguage lists no language and
  // fails below.
  if (const std::string* ext = e.attribute("requiredExtensions"); ext && !trim(*ext).empty()) return false;
  if (const std::string* lang = e.attribute("systemLanguage")) {
    std::string_view list = *lang;
    bool english = false;
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view tag = trim(list.substr(0, comma));
      if (tag == "en" || tag.starts_with("en-")) english = true;
      // Steps to the text after the comma, or to an empty view after the last tag. For "fr, en-US"
      // the first round finds nothing and the second, trimmed to "en-US", matches.
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return english;
  }
  return true;
}

BlendMode blend_mode_of(std::string_view text) {
  static constexpr std::string_view names[] = {
      "normal",     "multiply",    "screen",     "overlay",    "darken",     "lighten",
      "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
      "hue",        "saturation",  "color",      "luminosity"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // The index is cast straight to the enum, so the names must stay in the order of BlendMode's
    // values. Unknown names give Normal.
    if (text == names[i]) return BlendMode(i);
  }
  return BlendMode::Normal;
}

}  // namespace

void Converter::convert_element(const Element& element, const State& state, Group& out) {
  if (!renders_directly(element.tag) || display_none(element)) return;
  // Limits both nesting and total output, since a few nested uses can multiply into a huge tree.
  // The depth is tested first, so an element refused for depth takes no node from the budget.
  if (state.depth >= max_depth || !take_nodes()) return;
  if (element.tag == Tag::Switch) {
    for (const Element* child : element.children) {
      if (child->tag == Tag::CharacterData || !renders_directly(child->tag) || !passes_conditions(*child)) continue;
      // The switch is a group around its chosen child.
      const Scope scope{&element, state.scope};
      Group g;
      g.abs_transform = state.abs * own_transform(element);
      State inner = state;
      inner.scope = &scope;
      inner.abs = g.abs_transform;
      ++inner.depth;
      // Only the first child that passes is converted, and the function returns even if it draws
      // nothing, for instance because of display none. The later children are alternatives, not
      // additions.
      convert_element(*child, inner, g);
      // The scratch group can be dissolved because the nodes already carry absolute transforms
      // that include the switch's own.
      for (Node& n : g.children) out.children.push_back(std::move(n));
      return;
    }
    return;
  }

  with_group(element, state, out, [&](const Scope& scope, const State& inner, Group& g) {
    convert_content(element, scope, inner, g);
  });
}

// Draws an element's content into a group of its own when its opacity, blend mode, clip path,
// mask or filter need one, else straight into `out`.
void Converter::with_group(const Element& element, const State& state, Group& out, const ContentFn& content) {
  // This scope lives on the stack and State points to it, so it is valid only while the content
  // callback runs. Nothing that outlives the call may keep the pointer.
  const Scope scope{&element, state.scope};
  Group g;
  g.id = element.id;
  g.abs_transform = state.abs * own_transform(element);
  g.opacity = opacity_property(scope, "opacity", false);
  if (const std::string* blend = element.attribute("mix-blend-mode")) g.blend_mode = blend_mode_of(trim(*blend));
  if (const std::string* iso = element.attribute("isolation")) g.isolate = trim(*iso) == "isolate";
  const std::string* clip_ref = element.attribute("clip-path");
  const std::string* mask_ref = element.attribute("mask");
  const std::string* filter_ref = element.attribute("filter");
  g.has_mask = mask_ref && !is_none(mask_ref);
  g.has_filter = filter_ref && !is_none(filter_ref);
  // Finite factors can still overflow when multiplied down the tree; such an element is dropped
  // before any coordinates are computed from it.
  if (!g.abs_transform.is_finite()) return;

  State inner = state;
  inner.scope = &scope;
  inner.abs = g.abs_transform;
  ++inner.depth;
  const bool has_clip = clip_ref && !is_none(clip_ref);
  const bool needs_group = g.opacity < 1 || g.blend_mode != BlendMode::Normal || g.isolate || has_clip ||
                           g.has_mask || g.has_filter;
  // Without group effects the children go straight to the parent's list, which keeps the tree
  // flat. They lose nothing, as the element's transform is already part of inner.abs.
  if (!needs_group) {
    content(scope, inner, out);
    return;
  }
  // The content has to be converted before the clip path, because a clip path in bounding-box
  // units is sized from the children's boxes.
  content(scope, inner, g);
  if (g.children.empty()) return;

  if (has_clip) {
    if (auto id = parse_func_iri(*clip_ref)) {
      if (const Element* clip = doc_.element_by_id(*id); clip && clip->tag == Tag::ClipPath) {
        std::optional<Rect> bbox;
        // Children have absolute transforms, so the inverse brings their boxes back into this
        // element's user space, where the clip path is defined. If there is no inverse the box
        // stays empty, and a clip path in bounding-box units then leaves nothing.
        if (auto inverse = g.abs_transform.inverted()) {
          for (const Node& n : g.children) {
            if (auto b = object_bounding_box(n, *inverse)) bbox = bbox ? bbox->union_with(*b) : *b;
          }
        }
        auto resolved = clip_path(*clip, g.abs_transform, bbox, state.viewport);
        if (!resolved) return;  // a clip that leaves nothing: the element is not drawn
        g.clip_path = std::move(*resolved);
      }
    }
  }
  // True when an unusable clip reference was the only reason for the group. If opacity, blending,
  // isolation, a mask or a filter is also set, the group is kept without a clip.
  const bool only_clip_failed = has_clip && !g.clip_path && g.opacity >= 1 && g.blend_mode == BlendMode::Normal &&
                                !g.isolate && !g.has_mask && !g.has_filter;
  if (only_clip_failed) {
    // A reference to something that is not a clip path is ignored.
    for (Node& n : g.children) out.children.push_back(std::move(n));
    return;
  }
  out.children.emplace_back(std::move(g));
}

// The element's own drawing, into `out` (the element's group).
void Converter::convert_content(const Element& element, const Scope& scope, const State& state, Group& out) {
  switch (element.tag) {
    case Tag::G:
    case Tag::A: convert_children(element, state, out); break;
    // A nested svg is both the source of the content and the element that gives its size; use
    // passes two different elements.
    case Tag::Svg: convert_viewport(element, element, scope, state, out); break;
    case Tag::Use: convert_use(element, scope, state, out); break;
    case Tag::Image: convert_image(element, scope, state, out); break;
    case Tag::Text: convert_text(element, scope, state, out); break;
    default: convert_shape(element, scope, state, out); break;
  }
}

// A nested `svg` (or a `symbol` or `svg` instantiated by `use`): a new viewport at x, y of the
// sizing element's width and height, with its viewBox, clipped unless overflow is visible.
void Converter::convert_viewport(const Element& content_of, const Element& sizing, const Scope& scope,
                                 const State& state, Group& out) {
  const Scope sizing_scope{&sizing, scope.parent};
  const float x = length_attribute(sizing_scope, "x", Axis::X, state.viewport, 0);
  const float y = length_attribute(sizing_scope, "y", Axis::Y, state.viewport, 0);
  auto size_of = [&](std::string_view name, Axis axis, float fallback) {
    // Width and height are chosen separately: a use with width 40 of a symbol with height 20 gives
    // a viewport of 40 by 20. A side that neither element gives fills the surrounding viewport.
    const Scope& s = sizing.attribute(name) ? sizing_scope : Scope{&content_of, scope.parent};
    return length_attribute(s, name, axis, state.viewport, fallback);
  };
  const float width = size_of("width", Axis::X, state.viewport.width);
  const float height = size_of("height", Axis::Y, state.viewport.height);
  // A zero, negative or NaN side draws nothing, and it would also make the viewBox scaling
  // meaningless.
  if (!(width > 0) || !(height > 0)) return;
  Transform content = Transform::translate(x, y);
  Size viewport{width, height};
  if (const std::string* vb = content_of.attribute("viewBox")) {
    if (auto box = parse_view_box(*vb)) {
      const std::string* par = content_of.attribute("preserveAspectRatio");
      content = content * view_box_transform(*box, parse_aspect_ratio(par ? *par : ""), {width, height});
      // Percentages inside now refer to the viewBox, not to the outer size. With a viewBox 10
      // units wide in a viewport of 100, a width of 50% is 5 units, which the content transform
      // then scales.
      viewport = {box->width(), box->height()};
    }
  }
  State inner = state;
  inner.abs = state.abs * content;
  const std::string* overflow = content_of.attribute("overflow");
  // Overflow set to auto is treated as visible; any other value, or none at all, clips.
  const bool clips = !(overflow && (trim(*overflow) == "visible" || trim(*overflow) == "auto"));
  inner.viewport = viewport;
  if (!clips) {
    convert_children(content_of, inner, out);
    return;
  }
  Group clipped;
  // The clip rectangle is given in the coordinates outside the viewport, before the viewBox
  // transform, so the group takes the outer transform while its children take the inner one.
  clipped.abs_transform = state.abs;
  convert_children(content_of, inner, clipped);
  if (clipped.children.empty()) return;
  auto clip = std::make_shared<ClipPath>();
  Path rect;
  rect.fill = Fill{};
  rect.data.move_to({x, y});
  rect.data.line_to({x + width, y});
  rect.data.line_to({x + width, y + height});
  rect.data.line_to({x, y + height});
  rect.data.close();
  rect.bounding_box = rect.stroke_bounding_box = Rect::from_xywh(x, y, width, height);
  clip->root.children.emplace_back(std::move(rect));
  clipped.clip_path = std::move(clip);
  out.children.emplace_back(std::move(clipped));
}

void Converter::convert_use(const Element& use, const Scope& scope, const State& state, Group& out) {
  const auto id = parse_iri(href_of(use));
  const Element* target = id ? doc_.element_by_id(*id) : nullptr;
  if (!target) return;
  // Cycles: the target may not be the use itself, one of its ancestors, or an element whose
  // instance is being built.
  for (const Element* e = &use; e; e = e->parent) {
    // Instantiating an ancestor would bring this same use around again without end.
    if (e == target) return;
  }
  if (std::find(use_stack_.begin(), use_stack_.end(), target) != use_stack_.end()) return;
  // Marks the target as under construction, which catches loops running through several uses, such
  // as A using B and B using A. The entry must be popped on the way out, so no path below may
  // return early; otherwise later uses of the target would draw nothing.
  use_stack_.push_back(target);
  State inner = state;
  if (target->tag == Tag::Symbol || target->tag == Tag::Svg) {
    if (!display_none(*target)) {
      // x and y place the viewport; the symbol's content inherits from the use.
      const Scope target_scope{target, &scope};
      Group g;
      g.abs_transform = state.abs * own_transform(*target);
      inner.abs = g.abs_transform;
      // The target's scope has the use as its parent, so a fill set on the use reaches the
      // symbol's content, while the place where the symbol is defined has no influence.
      inner.scope = &target_scope;
      ++inner.depth;
      if (target->tag == Tag::Symbol) {
        // use's width and height size the symbol's viewport (default 100%).
        convert_viewport(*target, use, target_scope, inner, g);
      } else {
        convert_viewport(*target, use.attribute("width") || use.attribute("height") ? use : *target, target_scope,
                         inner, g);
      }
      for (Node& n : g.children) out.children.push_back(std::move(n));
    }
  } else {
    const float x = length_attribute(scope, "x", Axis::X, state.viewport, 0);
    const float y = length_attribute(scope, "y", Axis::Y, state.viewport, 0);
    // The offset goes between the use's transform and the target's own, which convert_element
    // multiplies in afterwards. A width or height on the use has no effect for such targets.
    inner.abs = state.abs * Transform::translate(x, y);
    convert_element(*target, inner, out);
  }
  use_stack_.pop_back();
}

std::optional<PathData> Converter::shape_data(const Element& e, const Scope& scope, Size vp) const {
  PathData data;
  // Missing or invalid geometry counts as 0, which the size tests below turn into "nothing to
  // draw" where a size is required.
  auto len = [&](std::string_view name, Axis axis) { return length_attribute(scope, name, axis, vp, 0); };
  auto ellipse = [&](float cx, float cy, float rx, float ry) {
    // Four quarter arcs, as SVG's equivalent path for circle and ellipse.
    data.move_to({cx + rx, cy});
    append_arc(data, {cx + rx, cy}, rx, ry, 0, false, true, {cx, cy + ry});
    append_arc(data, {cx, cy + ry}, rx, ry, 0, false, true, {cx - rx, cy});
    append_arc(data, {cx - rx, cy}, rx, ry, 0, false, true, {cx, cy - ry});
    append_arc(data, {cx, cy - ry}, rx, ry, 0, false, true, {cx + rx, cy});
    data.close();
  };
  switch (e.tag) {
    case Tag::Path: {
      const std::string* d = e.attribute("d");
      if (!d) return std::nullopt;
      data = parse_path_data(*d);
      break;
    }
    case Tag::Rect: {
      const float x = len("x", Axis::X), y = len("y", Axis::Y);
      const float w = len("width", Axis::X), h = len("height", Axis::Y);
      if (!(w > 0) || !(h > 0)) return std::nullopt;
      // rx and ry: a missing or invalid one takes the other's value; both at most half the side.
      auto radius = [&](std::string_view name, Axis axis) -> std::optional<float> {
        const std::string* v = e.attribute(name);
        if (!v || trim(*v) == "auto") return std::nullopt;
        auto l = parse_length(*v);
        if (!l) return std::nullopt;
        const float r = length(scope, *l, axis, vp);
        // A negative radius counts as missing here, so it takes the other radius's value.
        return r >= 0 ? std::optional(r) : std::nullopt;
      };
      auto rx = radius("rx", Axis::X), ry = radius("ry", Axis::Y);
      if (!rx) rx = ry;
      if (!ry) ry = rx;
      // Clamping comes after the copying between rx and ry. A 10 by 40 rectangle with only rx = 8
      // has both radii at 8, which then become min(8, 5) = 5 and min(8, 20) = 8.
      const float rxv = std::min(rx.value_or(0), w / 2), ryv = std::min(ry.value_or(0), h / 2);
      // Corners are rounded only if both radii are positive; a single zero makes all four square.
      // The outline runs clockwise from the left end of the top edge, and each arc starts at the
      // current point.
      if (rxv > 0 && ryv > 0) {
        data.move_to({x + rxv, y});
        data.line_to({x + w - rxv, y});
        append_arc(data, {x + w - rxv, y}, rxv, ryv, 0, false, true, {x + w, y + ryv});
        data.line_to({x + w, y + h - ryv});
        append_arc(data, {x + w, y + h - ryv}, rxv, ryv, 0, false, true, {x + w - rxv, y + h});
        data.line_to({x + rxv, y + h});
        append_arc(data, {x + rxv, y + h}, rxv, ryv, 0, false, true, {x, y + h - ryv});
        data.line_to({x, y + ryv});
        append_arc(data, {x, y + ryv}, rxv, ryv, 0, false, true, {x + rxv, y});
      } else {
        data.move_to({x, y});
        data.line_to({x + w, y});
        data.line_to({x + w, y + h});
        data.line_to({x, y + h});
      }
      data.close();
      break;
    }
    case Tag::Circle: {
      const float r = len("r", Axis::Diagonal);
      if (!(r > 0)) return std::nullopt;
      ellipse(len("cx", Axis::X), len("cy", Axis::Y), r, r);
      break;
    }
    case Tag::Ellipse: {
      auto radius = [&](std::string_view name, Axis axis) -> std::optional<float> {
        const std::string* v = e.attribute(name);
        if (!v || trim(*v) == "auto") return std::nullopt;
        auto l = parse_length(*v);
        if (!l) return std::nullopt;
        return length(scope, *l, axis, vp);
      };
      auto rx = radius("rx", Axis::X), ry = radius("ry", Axis::Y);
      if (!rx) rx = ry;
      if (!ry) ry = rx;
      // After the copying above either both radii are set or neither is, so testing rx for
      // presence covers ry too. A negative radius is not replaced as it is for a rectangle; the
      // ellipse is not drawn.
      if (!rx || !(*rx > 0) || !(*ry > 0)) return std::nullopt;
      ellipse(len("cx", Axis::X), len("cy", Axis::Y), *rx, *ry);
      break;
    }
    case Tag::Line:
      data.move_to({len("x1", Axis::X), len("y1", Axis::Y)});
      data.line_to({len("x2", Axis::X), len("y2", Axis::Y)});
      break;
    case Tag::Polyline:
    case Tag::Polygon: {
      const std::string* points = e.attribute("points");
      if (!points) return std::nullopt;
      // Points up to the first error; an odd last number is dropped.
      Cursor c(*points);
      c.skip_spaces();
      bool first = true;
      while (!c.at_end()) {
        auto x = c.number();
        // Both numbers are read before anything is added, so "0,0 10,0 10" gives two points and
        // the lone 10 is dropped. What was read before an error is kept.
        if (!x) break;
        c.skip_separator();
        auto y = c.number();
        if (!y) break;
        c.skip_separator();
        if (first) data.move_to({*x, *y});
        else data.line_to({*x, *y});
        first = false;
      }
      if (e.tag == Tag::Polygon) data.close();
      break;
    }
    default: return std::nullopt;
  }
  // A lone move, such as a polyline with a single point, has nothing to fill or stroke.
  if (!data.has_drawing_segment()) return std::nullopt;
  return data;
}

void Converter::convert_shape(const Element& element, const Scope& scope, const State& state, Group& out) {
  auto data = shape_data(element, scope, state.viewport);
  // Charges the finished path to the budget once it is built. When too little is left the whole
  // shape is dropped, not shortened.
  if (!data || !take_segments(data->segments().size())) return;
  Path path;
  path.id = element.id;
  path.visible = visible(scope);
  path.abs_transform = state.abs;
  // Taken from the geometry alone, in the element's user space, because bounding-box paints are
  // sized without the stroke.
  const std::optional<Rect> bbox = data->bounds();
  path.fill = fill(scope, bbox, state.viewport);
  path.stroke = stroke(scope, bbox, state.viewport);
  // A shape with neither paint leaves no node, whereas one with visibility hidden stays in the
  // tree with its flag off.
  if (!path.fill && !path.stroke) return;
  path.paint_order = paint_order(scope);
  path.bounding_box = bbox.value_or(Rect{});
  path.stroke_bounding_box = path.bounding_box;
  if (path.stroke) {
    const float o = stroke_outset(*path.stroke);
    const Rect& b = path.bounding_box;
    // Grows the box by the same amount on all four sides, a simple estimate instead of the exact
    // stroked outline: a 10 by 10 box with an outset of 4 becomes 18 by 18.
    path.stroke_bounding_box = {b.left - o, b.top - o, b.right + o, b.bottom + o};
  }
  // Moved last, as the bounds and paints above were worked out from this data.
  path.data = std::move(*data);
  out.children.emplace_back(std::move(path));
}

std::optional<std::shared_ptr<const ClipPath>> Converter::clip_path(const Element& clip, const Transform& abs,
                                                                     const std::optional<Rect>& bbox, Size viewport) {
  (void)abs;
  Transform to_user = own_transform(clip);
  if (const std::string* units = clip.attribute("clipPathUnits"); units && trim(*units) == "objectBoundingBox") {
    // An empty result tells the caller that the clip leaves nothing, so the clipped element
    // vanishes; it does not mean "no clipping".
    if (!has_area(bbox)) return std::nullopt;
    to_user = bbox_transform(*bbox) * to_user;
  }
  std::vector<Scope> chain;
  // Properties in a clip path inherit from where the clipPath stands in the document, not from the
  // element it clips, so a scope chain is built from its ancestors. As for gradient stops, the
  // parents are linked once the vector has stopped growing.
  for (const Element* e = &clip; e; e = e->parent) chain.push_back({e, nullptr});
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i].parent = &chain[i + 1];
  auto result = std::make_shared<ClipPath>();
  result->id = clip.id;
  for (const Element* child : clip.children) {
    if (child->tag == Tag::CharacterData || display_none(*child)) continue;
    const Element* shape = child;
    Transform t = to_user * own_transform(*child);
    const Scope child_scope{child, &chain.front()};
    if (child->tag == Tag::Use) {
      // A use in a clip path references a shape or text directly.
      const auto id = parse_iri(href_of(*child));
      shape = id ? doc_.element_by_id(*id) : nullptr;
      if (!shape || shape->tag == Tag::Use) continue;
      const float x = length_attribute(child_scope, "x", Axis::X, viewport, 0);
      const float y = length_attribute(child_scope, "y", Axis::Y, viewport, 0);
      // Read from right to left: the shape's own transform, the use's x and y, the use's
      // transform, the clip path's transform and, in bounding-box units, the stretch to the box.
      t = t * Transform::translate(x, y) * own_transform(*shape);
    }
    const Scope scope{shape, &child_scope};
    // Hidden shapes add nothing to the clip, unlike in normal drawing, where they are kept with a
    // flag.
    if (!visible(scope)) continue;
    const std::string* rule = property(scope, "clip-rule", true);
    auto add = [&](PathData data) {
      if (!take_segments(data.segments().size())) return;
      // The transform is worked into the points, so the clip's paths are in the user space of the
      // clipped element. The bounds below depend on this having been done first.
      data.transform(t);
      Path path;
      path.fill = Fill{};
      path.fill->rule = rule && trim(*rule) == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero;
      path.bounding_box = path.stroke_bounding_box = data.bounds().value_or(Rect{});
      path.abs_bounding_box = abs.map_rect(path.bounding_box);
      path.data = std::move(data);
      result->root.children.emplace_back(std::move(path));
    };
    if (shape->tag == Tag::Text) {
      Group g;
      State s;
      s.scope = &child_scope;
      s.viewport = viewport;
      // Lays the text out into a temporary group under a State with an identity transform, because
      // add places each outline with t. Only the outlines are kept; the text node itself is thrown
      // away.
      convert_text(*shape, scope, s, g);
      for (const Node& n : g.children) {
        if (const Text* text = n.text()) {
          for (const Node& outline : text->flattened.children) {
            if (const Path* p = outline.path()) add(p->data);
          }
        }
      }
    } else if (auto data = shape_data(*shape, scope, viewport)) {
      add(std::move(*data));
    }
  }
  // Reached when there are no usable children and also when the segment budget refused them all.
  // In both cases the clipped element is not drawn.
  if (result->root.children.empty()) return std::nullopt;
  return std::shared_ptr<const ClipPath>(std::move(result));
}

// --- images ---

const std::optional<Converter::ImageSource>& Converter::image_source(const Element& element) {
  // Kept per element, failures included, so an image drawn through many uses is read only once and
  // broken data is not tried again.
  if (auto it = images_.find(&element); it != images_.end()) return it->second;
  std::optional<ImageSource> source;
  if (auto data = read_data_url(href_of(element))) {
    if (auto raster = raster_image(*data)) {
      source = ImageSource{std::move(raster->first), raster->second};
    } else if (image_nesting_ < options_.max_image_nesting && looks_like_svg(*data)) {
      const std::string_view text(reinterpret_cast<const char*>(data->bytes->data()), data->bytes->size());
      // The nesting count rises by one for each SVG inside an SVG and stops at the limit from the
      // options. The budget is passed on, so embedded documents draw on the same allowance.
      if (auto nested = parse_tree(text, options_, image_nesting_ + 1, budget_)) {
        // Read before the tree is moved into its shared pointer on the next line.
        const Size size = nested->size();
        source = ImageSource{std::make_shared<const Tree>(std::move(*nested)), size};
      }
    }
    // Anything else is neither a supported raster image nor SVG: nothing to draw.
  }
  return images_.emplace(&element, std::move(source)).first->second;
}

void Converter::convert_image(const Element& element, const Scope& scope, const State& state, Group& out) {
  const auto& source = image_source(element);
  if (!source) return;
  Image image;
  image.id = element.id;
  image.visible = visible(scope);
  image.kind = source->kind;
  const std::optional<Size> intrinsic = source->size;
  const float x = length_attribute(scope, "x", Axis::X, state.viewport, 0);
  const float y = length_attribute(scope, "y", Axis::Y, state.viewport, 0);
  // -1 stands for a missing side. A negative value in the document lands in the same branch and is
  // treated as auto.
  float w = length_attribute(scope, "width", Axis::X, state.viewport, -1);
  float h = length_attribute(scope, "height", Axis::Y, state.viewport, -1);
  // A recognised image whose header cannot be read takes its size from the element (it will
  // fail to decode and be marked as such).
  const Size natural = intrinsic.value_or(Size{std::max(w, 0.0f), std::max(h, 0.0f)});
  // With no size from the element and none from the image there is nothing to scale to. If the
  // element gives both sides, they stand in for the unknown natural size.
  if (w < 0 && h < 0 && !intrinsic) return;
  // auto sizes from the image's own size, keeping its ratio when one side is given.
  if (w < 0 && h < 0) {
    w = natural.width;
    h = natural.height;
  } else if (w < 0) {
    // Keeps the natural ratio: for an image of 200 by 100, a height of 50 gives a width of 50 *
    // 200 / 100 = 100. The test on the natural height avoids a division by zero.
    w = natural.height > 0 ? h * natural.width / natural.height : 0;
  } else if (h < 0) {
    h = natural.width > 0 ? w * natural.height / natural.width : 0;
  }
  if (!(w > 0) || !(h > 0) || !(natural.width > 0) || !(natural.height > 0)) return;
  // The node keeps the natural size and the transform does the scaling: it maps the rectangle from
  // (0, 0) to the natural size into the viewport according to preserveAspectRatio.
  image.size = natural;
  const std::string* par = element.attribute("preserveAspectRatio");
  const AspectRatio aspect = parse_aspect_ratio(par ? *par : "");
  const Rect viewport = Rect::from_xywh(x, y, w, h);
  image.bounding_box = viewport;
  image.abs_transform = state.abs * Transform::translate(x, y) *
                        view_box_transform(Rect::from_xywh(0, 0, natural.width, natural.height), aspect, {w, h});
  if (!image.abs_transform.is_finite()) return;
  if (aspect.slice && aspect.align != AspectRatio::Align::None) {
    // A sliced image is clipped to its viewport.
    Group clipped;
    // The clip rectangle is in the element's user units, so the group takes the transform from
    // before the image's own scaling.
    clipped.abs_transform = state.abs;
    auto clip = std::make_shared<ClipPath>();
    Path rect;
    rect.fill = Fill{};
    rect.data.move_to({viewport.left, viewport.top});
    rect.data.line_to({viewport.right, viewport.top});
    rect.data.line_to({viewport.right, viewport.bottom});
    rect.data.line_to({viewport.left, viewport.bottom});
    rect.data.close();
    rect.bounding_box = rect.stroke_bounding_box = viewport;
    clip->root.children.emplace_back(std::move(rect));
    clipped.clip_path = std::move(clip);
    clipped.children.emplace_back(std::move(image));
    out.children.emplace_back(std::move(clipped));
    return;
  }
  out.children.emplace_back(std::move(image));
}

void Converter::convert_text(const Element& element, const Scope& scope, const State& state, Group& out) {
  // Layout may yield no text node, in which case nothing is added.
  if (auto text = text_->layout(element, scope, state)) out.children.emplace_back(std::move(*text));
}

// --- the whole document ---

std::expected<Tree, Error> Converter::convert() {
  const Element& root = doc_.root();
  const Scope scope{&root, nullptr};
  const std::optional<Rect> view_box = [&]() -> std::optional<Rect> {
    const std::string* vb = root.attribute("viewBox");
    return vb ? parse_view_box(*vb) : std::nullopt;
  }();
  // Percentages on the root have no surrounding viewport, so they refer to the viewBox or, without
  // one, to the default size from the options.
  const Size basis = view_box ? Size{view_box->width(), view_box->height()} : options_.default_size;
  auto side = [&](std::string_view name, Axis axis, float fallback) {
    const std::string* v = root.attribute(name);
    if (!v || trim(*v) == "auto") return fallback;
    const auto l = parse_length(*v);
    if (!l) return fallback;
    return length(scope, *l, axis, basis);
  };
  Size size{side("width", Axis::X, basis.width), side("height", Axis::Y, basis.height)};
  // Only one side given: the other follows the viewBox's ratio.
  if (view_box && root.attribute("width") && !root.attribute("height")) {
    // A viewBox of 200 by 100 with only a width of 50 gives a height of 50 * 100 / 200 = 25.
    size.height = size.width * view_box->height() / view_box->width();
  } else if (view_box && !root.attribute("width") && root.attribute("height")) {
    size.width = size.height * view_box->width() / view_box->height();
  }
  // The only failure reported from here: elements that cannot be drawn are left out, but a picture
  // needs a positive, finite size. The negated comparisons catch NaN as well.
  if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height)) {
    return std::unexpected(Error::InvalidSize);
  }
  State state;
  // Percentages in the content refer to the viewBox's size, while the picture's size enters only
  // through the root transform.
  state.viewport = view_box ? Size{view_box->width(), view_box->height()} : size;
  if (view_box) {
    const std::string* par = root.attribute("preserveAspectRatio");
    state.abs = view_box_transform(*view_box, parse_aspect_ratio(par ? *par : ""), size);
  }
  // The root counts as the first level, as it goes straight to with_group and not through
  // convert_element. Its callback converts the children directly, so the viewport set up here is
  // not applied a second time.
  state.depth = 1;
  Group root_group;
  // The root's own opacity, clip path and the like apply as on any element.
  with_group(root, state, root_group, [&](const Scope&, const State& inner, Group& g) {
    convert_children(root, inner, g);
  });
  // Has to wait until the tree is complete, since a group's box is the union of its children's. It
  // also removes groups that ended up empty.
  finish_bounds(root_group);
  // Without a viewBox the tree gets one that spans its size, and without a font database an empty
  // one, so users of the tree find both present.
  return Tree(size, view_box.value_or(Rect::from_xywh(0, 0, size.width, size.height)), std::move(root_group),
              options_.fontdb ? options_.fontdb : std::make_shared<const FontDatabase>());
}

}  // namespace svg_tree::parser
