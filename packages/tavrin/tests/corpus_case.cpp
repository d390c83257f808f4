/*
 * Turns a small HTML page with inline styles into a TestTree and finds the boxes to compare with
 * the expected ones. The markup becomes a flat list of elements linked by index; the builder then
 * walks down from the body, reads each style attribute one declaration at a time and adds nodes
 * children first. Along the way it records ids and parents, which later lead from an element's id
 * to its node and from a node up to the root. The caller has to lay out the tree between building
 * the case and asking for absolute boxes.
 */
#include "corpus_case.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <type_traits>

#include "style_helpers.h"

namespace tavrin::testing {

namespace {

// --- HTML ------------------------------------------------------------------------------------

struct Element {
  std::string tag;
  std::map<std::string, std::string> attributes;
  // Indices into the list of all elements; pointers would break when that vector grows.
  std::vector<std::size_t> children;
};

std::string decode_entities(std::string s) {
  // The ampersand comes last so that text is decoded once: "&amp;lt;" becomes "&lt;" and not "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    // The search goes on after the character just put in, so a decoded ampersand never becomes the
    // start of another entity.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) {
      s.replace(at, std::string_view(from).size(), to);
    }
  }
  return s;
}

// Returns the elements in document order and puts the index of the body in `body`, or 0 if there
// is none. Text between tags is dropped. A tag ends at the next '>', so attribute values must
// write that character as an entity.
std::vector<Element> parse_html(std::string_view html, std::size_t& body) {
  std::vector<Element> elements;
  // A stack of the elements still open; the last one is the parent of the next element found.
  std::vector<std::size_t> open;
  body = 0;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    const std::size_t end = html.find('>', i);
    std::string_view tag = html.substr(i + 1, end - i - 1);
    i = end + 1;
    // Skips the doctype and comments, which begin with '!'.
    if (tag.empty() || tag[0] == '!') continue;
    if (tag[0] == '/') {
      const std::string name(tag.substr(1));
      // Closes everything up to the matching tag, so elements left open inside it end with it: in
      // "<div><p></div>" the closing tag pops the p and then the div.
      while (!open.empty()) {
        const std::string top = elements[open.back()].tag;
        open.pop_back();
        if (top == name) break;
      }
      continue;
    }
    Element e;
    std::size_t p = tag.find_first_of(" \t\n");
    e.tag = std::string(tag.substr(0, p));
    // Without white space in the tag p is npos: the tag name is then the whole text and there are
    // no attributes to read.
    while (p != std::string_view::npos && p < tag.size()) {
      p = tag.find_first_not_of(" \t\n", p);
      if (p == std::string_view::npos) break;
      const std::size_t eq = tag.find('=', p);
      if (eq == std::string_view::npos) break;
      const std::string name(tag.substr(p, eq - p));
      // The value starts two characters after the name's end, past the equals sign and the opening
      // quote, so values need double quotes directly after the equals sign.
      const std::size_t q = tag.find('"', eq + 2);
      e.attributes[name] = decode_entities(std::string(tag.substr(eq + 2, q - eq - 2)));
      p = q + 1;
    }
    // The html element gets no entry, which leaves its children without a parent. The body need
    // not be the first entry, as a head may precede it, so its index is noted below.
    if (e.tag == "html") continue;
    const std::size_t index = elements.size();
    if (!open.empty()) elements[open.back()].children.push_back(index);
    if (e.tag == "body") body = index;
    elements.push_back(std::move(e));
    open.push_back(index);
  }
  return elements;
}

// --- CSS values ------------------------------------------------------------------------------

std::string trim(std::string_view s) {
  const std::size_t a = s.find_first_not_of(" \t\n");
  if (a == std::string_view::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t\n");
  return std::string(s.substr(a, b - a + 1));
}

// Splits at `separator` outside parentheses, brackets and quotes.
std::vector<std::string> split_top(std::string_view s, char separator) {
  std::vector<std::string> out;
  // Brackets inside quotes do not count towards the depth, and quotes stay in the piece for the
  // caller to strip.
  int depth = 0;
  bool quoted = false;
  std::string current;
  for (char ch : s) {
    if (ch == '"') quoted = !quoted;
    if (!quoted && (ch == '(' || ch == '[')) ++depth;
    if (!quoted && (ch == ')' || ch == ']')) --depth;
    // A space as separator stands for tabs and newlines as well.
    const bool split =
        !quoted && depth == 0 && (separator == ' ' ? (ch == ' ' || ch == '\t' || ch == '\n') : ch == separator);
    if (split) {
      // Runs of white space give no empty pieces, while other separators keep them: "a  b" gives
      // two pieces but "a,,b" gives three, the middle one empty.
      if (!trim(current).empty() || separator != ' ') out.push_back(trim(current));
      current.clear();
    } else {
      current += ch;
    }
  }
  // An empty last piece is dropped for every separator, so a trailing semicolon adds no
  // declaration.
  if (!trim(current).empty()) out.push_back(trim(current));
  return out;
}

// Reads the number at the front and ignores what follows, so "2px" gives 2; text that starts with
// no number gives 0. The copy is needed because strtof wants a terminated string and a view need
// not have one.
float number(std::string_view s) { return std::strtof(std::string(s).c_str(), nullptr); }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Reads single CSS values into the engine's style types. An empty result means the text is no such
// value, and callers use that to skip it or to try another reading. The tree is needed because a
// calc() expression is registered with it and the style holds only the reference.
class ValueReader {
 public:
  explicit ValueReader(TestTree& tree) : tree_(tree) {}

  std::optional<LengthPercentageAuto> lpa(std::string_view v) const {
    // Reading "none" as auto lets a maximum size of none go through the same path as the other
    // sizes.
    if (v == "auto" || v == "none") return LengthPercentageAuto::auto_();
    // Cuts off the five characters of "calc(" and the closing parenthesis.
    if (v.starts_with("calc(")) return LengthPercentageAuto::calc(calc(v.substr(5, v.size() - 6)));
    if (ends_with(v, "px")) return LengthPercentageAuto::length(number(v.substr(0, v.size() - 2)));
    if (ends_with(v, "%")) return LengthPercentageAuto::percent(number(v.substr(0, v.size() - 1)) / 100.0f);
    // Zero is the one number accepted without a unit; others give no result, which the flex
    // shorthand relies on to tell a shrink factor from a basis.
    if (v == "0") return LengthPercentageAuto::length(0);
    return std::nullopt;
  }
  std::optional<LengthPercentage> lp(std::string_view v) const {
    const auto a = lpa(v);
    // Padding, borders, gaps and track sizes have no auto, so it is refused here.
    if (!a || a->is_auto()) return std::nullopt;
    if (a->kind() == LengthPercentageAuto::Kind::Calc) return LengthPercentage::calc(a->calc_ref());
    if (a->kind() == LengthPercentageAuto::Kind::Percent) return LengthPercentage::percent(a->value());
    return LengthPercentage::length(a->value());
  }

  // calc() of lengths and percentages added and subtracted.
  CalcRef calc(std::string_view expression) const {
    // Lengths and percentages are summed apart, each term under the sign of the operator before
    // it: "100% - 20px + 5px" gives a fraction of 1 and -15 px.
    float px = 0.0f;
    float fraction = 0.0f;
    float sign = 1.0f;
    // Operators must have spaces around them, as CSS requires; a term such as "-5px" stays whole
    // and keeps its own sign.
    for (const std::string& term : split_top(expression, ' ')) {
      if (term == "+")
        sign = 1.0f;
      else if (term == "-")
        sign = -1.0f;
      else if (ends_with(term, "%"))
        fraction += sign * number(term.substr(0, term.size() - 1)) / 100.0f;
      else
        px += sign * number(term.substr(0, term.size() - 2));
    }
    return tree_.calc(px, fraction);
  }

  // Reads one track size. A nested call reads each argument of minmax().
  std::optional<TrackSizingFunction> track(std::string_view v) const {
    using MinK = MinTrackSizingFunction::Kind;
    using MaxK = MaxTrackSizingFunction::Kind;
    if (v.starts_with("minmax(")) {
      const std::vector<std::string> args = split_top(v.substr(7, v.size() - 8), ',');
      if (args.size() != 2) return std::nullopt;
      const auto min = track(args[0]);
      const auto max = track(args[1]);
      if (!min || !max) return std::nullopt;
      // Each argument is read as a full track and gives only its own half: for minmax(100px, 1fr)
      // the minimum comes from the fixed track and the maximum from the flexible one.
      TrackSizingFunction f{min->min, max->max};
      if (f.min.kind == MinK::Auto && min->max.kind == MaxK::Fraction) f.min = {};
      return f;
    }
    if (v.starts_with("fit-content(")) {
      const auto limit = lp(v.substr(12, v.size() - 13));
      if (!limit) return std::nullopt;
      // The minimum stays at its default and only the maximum carries the limit.
      return TrackSizingFunction{{}, {MaxK::FitContent, *limit, 0.0f}};
    }
    if (ends_with(v, "fr")) return TrackSizingFunction::fr(number(v.substr(0, v.size() - 2)));
    if (v == "auto") return TrackSizingFunction::auto_();
    if (v == "min-content") return TrackSizingFunction{{MinK::MinContent, {}}, {MaxK::MinContent, {}, 0.0f}};
    if (v == "max-content") return TrackSizingFunction{{MinK::MaxContent, {}}, {MaxK::MaxContent, {}, 0.0f}};
    // What is left must be a length, a percentage or a calc(), used as both minimum and maximum.
    if (const auto l = lp(v)) return TrackSizingFunction::fixed(*l);
    return std::nullopt;
  }

 private:
  TestTree& tree_;
};

// Strips the brackets and splits the names inside, so "[a b]" gives a and b.
std::vector<std::string> line_names(std::string_view bracketed) {
  return split_top(bracketed.substr(1, bracketed.size() - 2), ' ');
}

// A track list: tracks, repeat() and [line names] at each component boundary.
void track_list(const ValueReader& r, std::string_view v, std::vector<GridTemplateComponent>& out,
                std::vector<std::vector<std::string>>& names) {
  out.clear();
  // The names always have one list more than there are components: list i holds the names before
  // component i and the last one those after the end. "[a] 10px [b c] 1fr" gives {a}, {b, c} and
  // an empty list.
  names.assign(1, {});
  for (const std::string& token : split_top(v, ' ')) {
    if (token.starts_with("[")) {
      for (const std::string& n : line_names(token)) names.back().push_back(n);
      continue;
    }
    if (token.starts_with("repeat(")) {
      const std::vector<std::string> args = split_top(std::string_view(token).substr(7, token.size() - 8), ',');
      GridTemplateRepetition rep;
      if (args[0] == "auto-fill")
        rep.count = {RepetitionCount::Kind::AutoFill, 0};
      else if (args[0] == "auto-fit")
        rep.count = {RepetitionCount::Kind::AutoFit, 0};
      else
        rep.count = {RepetitionCount::Kind::Count, static_cast<std::uint16_t>(number(args[0]))};
      // The names inside a repetition follow the same rule, one list more than its tracks, counted
      // separately from the outer ones.
      rep.line_names.assign(1, {});
      for (const std::string& inner : split_top(args[1], ' ')) {
        if (inner.starts_with("[")) {
          for (const std::string& n : line_names(inner)) rep.line_names.back().push_back(n);
        } else if (const auto t = r.track(inner)) {
          rep.tracks.push_back(*t);
          rep.line_names.emplace_back();
        }
      }
      out.push_back(GridTemplateComponent::repetition(std::move(rep)));
      // However many tracks it stands for, a repetition is one component, so it opens one new
      // list.
      names.emplace_back();
      continue;
    }
    // A token that is no track adds neither a component nor a list, which keeps the two in step.
    if (const auto t = r.track(token)) {
      out.push_back(GridTemplateComponent::track(*t));
      names.emplace_back();
    }
  }
}

// Reads one side of a grid placement: "auto", a line number, a name, or a span. The words may come
// in any order, so "2 a" and "a 2" mean the same.
GridPlacement grid_line(std::string_view v) {
  const std::vector<std::string> parts = split_top(v, ' ');
  bool span = false;
  std::optional<int> n;
  std::string name;
  for (const std::string& p : parts) {
    if (p == "span")
      span = true;
    else if (p == "auto")
      return GridPlacement::auto_();
    else if (std::isdigit(static_cast<unsigned char>(p[0])) || p[0] == '-')
      n = static_cast<int>(number(p));
    else
      name = p;
  }
  // A span without a number covers one track, or reaches the first line of that name.
  if (span) {
    if (!name.empty()) return GridPlacement::named_span(name, static_cast<std::uint16_t>(n.value_or(1)));
    return GridPlacement::span_of(static_cast<std::uint16_t>(n.value_or(1)));
  }
  if (!name.empty()) return GridPlacement::named_line(name, static_cast<std::int16_t>(n.value_or(0)));
  return GridPlacement::line_at(static_cast<std::int16_t>(n.value_or(0)));
}

Line<GridPlacement> grid_line_pair(std::string_view v) {
  const std::vector<std::string> parts = split_top(v, '/');
  // Without a slash the end keeps its default placement, unless the start is a bare or numbered
  // name.
  Line<GridPlacement> out{grid_line(parts[0]), {}};
  if (parts.size() > 1) {
    out.end = grid_line(parts[1]);
  } else if (out.start.kind == GridPlacement::Kind::NamedLine) {
    out.end = out.start;  // a lone name stands for both lines
  }
  return out;
}

// Each quoted string is a row and each word in it a cell. Lines count from 1 and the end line lies
// after the last cell: "a a" over "b ." puts a in rows 1 to 2 and columns 1 to 3, and b in rows 2
// to 3 and columns 1 to 2.
std::vector<GridTemplateArea> template_areas(std::string_view v) {
  std::vector<GridTemplateArea> areas;
  std::uint16_t row = 1;
  for (const std::string& quoted : split_top(v, ' ')) {
    const std::vector<std::string> cells = split_top(std::string_view(quoted).substr(1, quoted.size() - 2), ' ');
    for (std::uint16_t col = 1; col <= cells.size(); ++col) {
      const std::string& name = cells[col - 1];
      // A dot marks a cell that belongs to no area, but it still counts as a column.
      if (name == ".") continue;
      auto it = std::find_if(areas.begin(), areas.end(), [&](const GridTemplateArea& a) { return a.name == name; });
      if (it == areas.end()) {
        areas.push_back({name, row, static_cast<std::uint16_t>(row + 1), col, static_cast<std::uint16_t>(col + 1)});
      } else {
        // Cells are visited from the top left, so the first one found fixes the start of an area
        // and later ones only move its end.
        it->row_end = std::max<std::uint16_t>(it->row_end, row + 1);
        it->column_end = std::max<std::uint16_t>(it->column_end, col + 1);
      }
    }
    ++row;
  }
  return areas;
}

// Left and right are read as start and end, which holds for left-to-right text. Unknown words,
// "auto" among them, give no value and leave the property unset.
std::optional<AlignItems> self_alignment(std::string_view v) {
  if (v == "start" || v == "self-start" || v == "left") return AlignItems::Start;
  if (v == "end" || v == "self-end" || v == "right") return AlignItems::End;
  if (v == "flex-start") return AlignItems::FlexStart;
  if (v == "flex-end") return AlignItems::FlexEnd;
  if (v == "center") return AlignItems::Center;
  if (v == "baseline") return AlignItems::Baseline;
  if (v == "stretch" || v == "normal") return AlignItems::Stretch;
  return std::nullopt;
}

// Unlike the alignment of single items, "normal" gives no value here, so the property stays unset.
std::optional<AlignContent> content_alignment(std::string_view v) {
  if (v == "start" || v == "left") return AlignContent::Start;
  if (v == "end" || v == "right") return AlignContent::End;
  if (v == "flex-start") return AlignContent::FlexStart;
  if (v == "flex-end") return AlignContent::FlexEnd;
  if (v == "center") return AlignContent::Center;
  if (v == "stretch") return AlignContent::Stretch;
  if (v == "space-between") return AlignContent::SpaceBetween;
  if (v == "space-around") return AlignContent::SpaceAround;
  if (v == "space-evenly") return AlignContent::SpaceEvenly;
  return std::nullopt;
}

// CSS lists top, right, bottom, left, while Rect takes left, right, top, bottom. The values 1 2 3
// 4 thus become left 4, right 2, top 1, bottom 3; with fewer, a missing side copies its opposite
// one, and a single value serves all. Expects one to four values.
template <class T>
Rect<T> four_sides(const std::vector<T>& v) {
  switch (v.size()) {
    case 1:
      return {v[0], v[0], v[0], v[0]};
    case 2:
      return {v[1], v[1], v[0], v[0]};
    case 3:
      return {v[1], v[1], v[0], v[2]};
    default:
      return {v[3], v[1], v[0], v[2]};
  }
}

// What an element declares. The order and the border spacing are kept beside the style because the
// builder uses them itself: the first sorts siblings, the second becomes the gaps of a table.
struct Declared {
  Style style;
  int order = 0;
  // The usual browser default for tables.
  Size<float> border_spacing{2.0f, 2.0f};
};

// Applies one declaration to the style. Calls run in source order, so a later declaration
// overrides an earlier one, and a property with no branch here is ignored.
void apply(const ValueReader& r, Declared& d, const std::string& name, const std::string& value) {
  Style& s = d.style;
  const std::vector<std::string> parts = split_top(value, ' ');
  auto lpas = [&] {
    std::vector<LengthPercentageAuto> out;
    for (const std::string& p : parts) {
      if (auto v = r.lpa(p)) out.push_back(*v);
    }
    return out;
  };
  auto lps = [&] {
    std::vector<LengthPercentage> out;
    for (const std::string& p : parts) {
      if (auto v = r.lp(p)) out.push_back(*v);
    }
    return out;
  };
  // Takes the first part that reads as a length and passes over line style and colour: "1px solid
  // black" gives 1, "solid black" the 3 px of a medium border.
  auto border_width = [&]() -> LengthPercentage {
    for (const std::string& p : parts) {
      if (auto v = r.lp(p)) return *v;
    }
    return LengthPercentage::length(3);  // medium
  };
  if (name == "display") {
    if (value == "flex")
      s.display = Display::Flex;
    else if (value == "grid")
      s.display = Display::Grid;
    else if (value == "none")
      s.display = Display::None;
    else if (value == "table") {
      // Tables go through grid layout; the flag tells them apart from ordinary grids.
      s.display = Display::Grid;
      s.item_is_table = true;
    } else
      s.display = Display::Block;
  } else if (name == "position") {
    // Fixed boxes are treated as absolute ones, and everything else, static included, as relative.
    s.position = (value == "absolute" || value == "fixed") ? Position::Absolute : Position::Relative;
  } else if (name == "box-sizing") {
    s.box_sizing = value == "border-box" ? BoxSizing::BorderBox : BoxSizing::ContentBox;
  } else if (name == "width" || name == "height" || name == "min-width" || name == "min-height" ||
             name == "max-width" || name == "max-height") {
    const auto v = r.lpa(value);
    if (!v) return;
    // The prefix chooses the size record and the ending below chooses the axis, so "min-height"
    // sets the height of the minimum size.
    Size<Dimension>& target = name.starts_with("min") ? s.min_size : name.starts_with("max") ? s.max_size : s.size;
    (ends_with(name, "width") ? target.width : target.height) = *v;
  } else if (name == "margin") {
    s.margin = four_sides(lpas());
  } else if (name == "padding") {
    s.padding = four_sides(lps());
  } else if (name.starts_with("margin-") || name.starts_with("padding-")) {
    const std::string side = name.substr(name.find('-') + 1);
    const bool margin = name.starts_with("margin");
    // Margins and padding have different value types, so this is generic over the rectangle and
    // the type of its sides chooses the reader: auto is accepted for margins and refused for
    // padding.
    auto set = [&](auto& rect) {
      using V = std::remove_reference_t<decltype(rect.left)>;
      std::optional<V> v;
      if constexpr (std::is_same_v<V, LengthPercentage>)
        v = r.lp(value);
      else
        v = r.lpa(value);
      if (!v) return;
      if (side == "left") rect.left = *v;
      if (side == "right") rect.right = *v;
      if (side == "top") rect.top = *v;
      if (side == "bottom") rect.bottom = *v;
    };
    if (margin)
      set(s.margin);
    else
      set(s.padding);
  } else if (name == "border") {
    s.border = four_sides(std::vector<LengthPercentage>{border_width()});
  } else if (name.starts_with("border-") &&
             (name == "border-left" || name == "border-right" || name == "border-top" || name == "border-bottom")) {
    const LengthPercentage w = border_width();
    const std::string side = name.substr(7);
    if (side == "left") s.border.left = w;
    if (side == "right") s.border.right = w;
    if (side == "top") s.border.top = w;
    if (side == "bottom") s.border.bottom = w;
  } else if (name == "border-spacing") {
    // The horizontal spacing comes first; a single value serves both axes.
    d.border_spacing = {number(parts[0]), number(parts.size() > 1 ? parts[1] : parts[0])};
  } else if (name == "left" || name == "right" || name == "top" || name == "bottom") {
    const auto v = r.lpa(value);
    if (!v) return;
    (name == "left"    ? s.inset.left
     : name == "right" ? s.inset.right
     : name == "top"   ? s.inset.top
                       : s.inset.bottom) = *v;
  } else if (name == "overflow") {
    auto o = [](const std::string& v) {
      if (v == "hidden") return Overflow::Hidden;
      // Both values make a scroll container, and no difference between them is kept.
      if (v == "scroll" || v == "auto") return Overflow::Scroll;
      if (v == "clip") return Overflow::Clip;
      return Overflow::Visible;
    };
    // The first value is for x and the second for y; a single one applies to both.
    s.overflow = {o(parts[0]), o(parts.size() > 1 ? parts[1] : parts[0])};
  } else if (name == "aspect-ratio") {
    const std::vector<std::string> ratio = split_top(value, '/');
    // A ratio without a slash is taken over 1, so "2" equals "2 / 1".
    s.aspect_ratio = number(ratio[0]) / (ratio.size() > 1 ? number(ratio[1]) : 1.0f);
  } else if (name == "flex") {
    if (value == "none") {
      s.flex_grow = 0;
      s.flex_shrink = 0;
      s.flex_basis = LengthPercentageAuto::auto_();
    } else if (value == "auto") {
      s.flex_grow = 1;
      s.flex_shrink = 1;
      s.flex_basis = LengthPercentageAuto::auto_();
    } else {
      // Parts left out of the shorthand do not fall back to the properties' own defaults: the
      // basis becomes 0% instead of auto, so "flex: 2" means 2 1 0%.
      s.flex_grow = number(parts[0]);
      s.flex_shrink = 1;
      s.flex_basis = LengthPercentageAuto::percent(0);
      if (parts.size() == 2) {
        // The second of two parts may be a basis or a shrink factor. "1 100px" sets the basis; in
        // "1 0" the bare zero would also read as a length, so it is excluded and goes to the
        // shrink factor.
        if (auto b = r.lpa(parts[1]); b && parts[1] != "0")
          s.flex_basis = *b;
        else
          s.flex_shrink = number(parts[1]);
      }
      if (parts.size() == 3) {
        s.flex_shrink = number(parts[1]);
        // In third place a bare zero can only be the basis, so it needs no exception.
        if (auto b = r.lpa(parts[2])) s.flex_basis = *b;
      }
    }
  } else if (name == "flex-grow") {
    s.flex_grow = number(value);
  } else if (name == "flex-shrink") {
    s.flex_shrink = number(value);
  } else if (name == "flex-basis") {
    // Any other value clears the flag again, so a later declaration fully replaces "content".
    s.flex_basis_content = value == "content";
    // The word "content" does not read as a length, so the auto set here stays.
    if (s.flex_basis_content) s.flex_basis = LengthPercentageAuto::auto_();
    if (auto b = r.lpa(value)) s.flex_basis = *b;
  } else if (name == "flex-direction") {
    s.flex_direction = value == "row-reverse"      ? FlexDirection::RowReverse
                       : value == "column"         ? FlexDirection::Column
                       : value == "column-reverse" ? FlexDirection::ColumnReverse
                                                   : FlexDirection::Row;
  } else if (name == "flex-wrap") {
    s.flex_wrap = value == "wrap" ? FlexWrap::Wrap : value == "wrap-reverse" ? FlexWrap::WrapReverse : FlexWrap::NoWrap;
  } else if (name == "justify-content") {
    s.justify_content = content_alignment(value);
  } else if (name == "align-content") {
    s.align_content = content_alignment(value);
  } else if (name == "align-items") {
    s.align_items = self_alignment(value);
  } else if (name == "align-self") {
    s.align_self = self_alignment(value);
  } else if (name == "justify-items") {
    s.justify_items = self_alignment(value);
  } else if (name == "justify-self") {
    s.justify_self = self_alignment(value);
  } else if (name == "gap") {
    const std::vector<LengthPercentage> g = lps();
    // CSS names the row gap first, while the record's width is the gap between columns: "10px
    // 20px" gives a width of 20 and a height of 10.
    s.gap = {g.size() > 1 ? g[1] : g[0], g[0]};
  } else if (name == "row-gap") {
    if (auto g = r.lp(value)) s.gap.height = *g;
  } else if (name == "column-gap") {
    if (auto g = r.lp(value)) s.gap.width = *g;
  } else if (name == "grid-template-columns") {
    track_list(r, value, s.grid_template_columns, s.grid_template_column_names);
  } else if (name == "grid-template-rows") {
    track_list(r, value, s.grid_template_rows, s.grid_template_row_names);
  } else if (name == "grid-template-areas") {
    s.grid_template_areas = template_areas(value);
  } else if (name == "grid-auto-rows" || name == "grid-auto-columns") {
    std::vector<TrackSizingFunction>& list = name == "grid-auto-rows" ? s.grid_auto_rows : s.grid_auto_columns;
    // The new list replaces an earlier declaration instead of adding to it.
    list.clear();
    for (const std::string& p : parts) {
      if (auto t = r.track(p)) list.push_back(*t);
    }
  } else if (name == "grid-auto-flow") {
    // Searching for the words covers every order and also "dense" alone, which means rows.
    const bool column = value.find("column") != std::string::npos;
    const bool dense = value.find("dense") != std::string::npos;
    s.grid_auto_flow = column ? (dense ? GridAutoFlow::ColumnDense : GridAutoFlow::Column)
                              : (dense ? GridAutoFlow::RowDense : GridAutoFlow::Row);
  } else if (name == "grid-row") {
    s.grid_row = grid_line_pair(value);
  } else if (name == "grid-column") {
    s.grid_column = grid_line_pair(value);
  } else if (name == "grid-area") {
    const std::vector<std::string> lines = split_top(value, '/');
    if (lines.size() == 1) {
      // One value serves all four lines, which places the box on a named area.
      s.grid_row = {grid_line(lines[0]), grid_line(lines[0])};
      s.grid_column = s.grid_row;
    } else if (lines.size() == 4) {
      // The four values are row start, column start, row end and column end, so the rows take the
      // first and third.
      s.grid_row = {grid_line(lines[0]), grid_line(lines[2])};
      s.grid_column = {grid_line(lines[1]), grid_line(lines[3])};
    }
  } else if (name == "order") {
    d.order = static_cast<int>(number(value));
  }
}

Declared declared_style(const ValueReader& r, const Element& e) {
  Declared d;
  // Browsers give table cells 1 px of padding; it is set before the attribute is read so that a
  // declared padding wins.
  if (e.tag == "td") d.style.padding = lp_all(1.0f);
  const auto it = e.attributes.find("style");
  if (it == e.attributes.end()) return d;
  // Semicolons inside parentheses or quotes do not end a declaration.
  for (const std::string& declaration : split_top(it->second, ';')) {
    const std::size_t colon = declaration.find(':');
    if (colon == std::string::npos) continue;
    apply(r, d, trim(declaration.substr(0, colon)), trim(declaration.substr(colon + 1)));
  }
  return d;
}

// Adds the elements to the tree from the bottom up and gathers the lookup maps as it goes. It
// holds references to the element list and the tree, so both must outlive it.
class CaseBuilder {
 public:
  CaseBuilder(const std::vector<Element>& elements, TestTree& tree) : elements_(elements), tree_(tree), reader_(tree) {}

  // Builds the subtree of one element and returns its node. Children are built before their parent
  // because adding a node needs their ids.
  NodeId build(std::size_t index) {
    const Element& e = elements_[index];
    if (e.tag == "table") return build_table(index);
    Declared d = declared_style(reader_, e);
    std::vector<std::pair<int, NodeId>> children;
    for (std::size_t child : e.children) {
      // The child's style is read here just for its order; building the child reads it again and
      // returns only the id.
      const Declared cd = declared_style(reader_, elements_[child]);
      children.emplace_back(cd.order, build(child));
    }
    // Flex and grid containers lay their children out in order-modified document order.
    if (d.style.display == Display::Flex || d.style.display == Display::Grid) {
      // The sort is stable, so children of equal order keep their document order: a, b, c with
      // orders 1, 0, 1 become b, a, c.
      std::stable_sort(children.begin(), children.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::vector<NodeId> ids;
    for (const auto& [order, id] : children) ids.push_back(id);
    return finish(e, tree_.add(d.style, ids), ids);
  }

  // Filled in while building, apart from the root, which build_case sets at the end.
  BuiltCase result;

 private:
  // Every node added passes through here, so each child gets a parent entry and each element with
  // an id can be found. The root gets no parent entry, and that is what ends the walk in
  // absolute_box.
  NodeId finish(const Element& e, NodeId node, const std::vector<NodeId>& children) {
    for (NodeId c : children) result.parent_of[c.value] = node;
    if (const auto id = e.attributes.find("id"); id != e.attributes.end()) result.by_id[id->second] = node;
    return node;
  }

  // A table as the grid of its cells: one column track per first-row cell from its specified width
  // plus its horizontal padding, one auto row per row, border-spacing as the gaps.
  NodeId build_table(std::size_t index) {
    const Element& table = elements_[index];
    Declared d = declared_style(reader_, table);
    d.style.display = Display::Grid;  // display: table, from the user-agent sheet
    d.style.item_is_table = true;
    std::vector<std::size_t> rows;
    // Rows are taken from the table itself and from its tbody elements, in document order. Neither
    // rows nor tbody become nodes, so the cells are direct children of the table's node.
    for (std::size_t child : table.children) {
      if (elements_[child].tag == "tr") rows.push_back(child);
      if (elements_[child].tag == "tbody") {
        for (std::size_t tr : elements_[child].children) rows.push_back(tr);
      }
    }
    std::vector<NodeId> cells;
    std::size_t columns = 0;
    std::vector<TrackSizingFunction> first_row_tracks;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::size_t column = 0;
      for (std::size_t td : elements_[rows[r]].children) {
        Declared cd = declared_style(reader_, elements_[td]);
        if (r == 0) {
          const Dimension w = cd.style.size.width;
          if (w.kind() == LengthPercentageAuto::Kind::Length) {
            // The declared width covers only the content, so the track needs the padding too: a 50
            // px cell with the default padding makes a track of 50 + 1 + 1 = 52.
            const float pad = cd.style.padding.left.value() + cd.style.padding.right.value();
            first_row_tracks.push_back(track_px(w.value() + pad));
          } else {
            first_row_tracks.push_back(track_auto());
          }
        }
        // The width now belongs to the column; with auto the cell can follow its track instead of
        // keeping a size of its own.
        cd.style.size.width = LengthPercentageAuto::auto_();
        cd.style.grid_row = {GridPlacement::line_at(static_cast<std::int16_t>(r + 1)), GridPlacement::span_of(1)};
        cd.style.grid_column = {GridPlacement::line_at(static_cast<std::int16_t>(column + 1)),
                                GridPlacement::span_of(1)};
        ++column;
        std::vector<NodeId> content;
        for (std::size_t child : elements_[td].children) content.push_back(build(child));
        cells.push_back(finish(elements_[td], tree_.add(cd.style, content), content));
      }
      // A later row may have more cells than the first; the loop below gives the extra columns
      // auto tracks.
      columns = std::max(columns, column);
    }
    while (first_row_tracks.size() < columns) first_row_tracks.push_back(track_auto());
    d.style.grid_template_columns.clear();
    for (const TrackSizingFunction& t : first_row_tracks) d.style.grid_template_columns.push_back(single(t));
    // One auto track per row lets the cells' content set the height.
    d.style.grid_template_rows.assign(rows.size(), single(track_auto()));
    d.style.gap = {LengthPercentage::length(d.border_spacing.width), LengthPercentage::length(d.border_spacing.height)};
    return finish(table, tree_.add(d.style, cells), cells);
  }

  const std::vector<Element>& elements_;
  TestTree& tree_;
  ValueReader reader_;
};

}  // namespace

// Builds the tree without laying it out. The element list lives until the end of this call, which
// is as long as the builder needs it.
BuiltCase build_case(std::string_view html, TestTree& tree) {
  std::size_t body = 0;
  const std::vector<Element> elements = parse_html(html, body);
  CaseBuilder builder(elements, tree);
  builder.result.root = builder.build(body);
  return builder.result;
}

// Adds up the locations from the node to the root, because each is relative to its parent: a node
// at 3 in a parent at 10 under a root at 5 lies at 18. It reads final layouts, so the tree must
// have been laid out first.
CorpusBox absolute_box(const TestTree& tree, const BuiltCase& built, NodeId node) {
  const Layout& own = tree.final_layout(node);
  CorpusBox box{own.location.x, own.location.y, own.size.width, own.size.height};
  // Ends at the first node without a parent entry, which is the root; the root's own location is
  // included.
  for (auto it = built.parent_of.find(node.value); it != built.parent_of.end();
       it = built.parent_of.find(it->second.value)) {
    box.x += tree.final_layout(it->second).location.x;
    box.y += tree.final_layout(it->second).location.y;
  }
  return box;
}

// Reads records of six fields separated by white space: case name, element id, x, y, width and
// height. Names and ids therefore cannot contain spaces. Reading stops at the first record that is
// incomplete or has a bad number, and a repeated id within a case replaces the earlier box.
std::map<std::string, std::map<std::string, CorpusBox>> read_expected_boxes(std::string_view text) {
  std::map<std::string, std::map<std::string, CorpusBox>> out;
  std::istringstream in{std::string(text)};
  std::string name, id;
  CorpusBox box;
  while (in >> name >> id >> box.x >> box.y >> box.width >> box.height) out[name][id] = box;
  return out;
}

}  // namespace tavrin::testing
