/*
 * Reads CSS Grid values from a TokenStream, resolves their lengths and writes them back as CSS
 * text. Parsers return nullopt on bad input; a function or bracket block is read through an inner
 * stream, and the outer stream steps past it with one next(). Track lists are built from track
 * sizes and those from breadths, and the compute and serialize functions walk the same nesting.
 * Both directions rely on a list having one more set of line names than it has tracks.
 */
#include "cressa/values/grid.h"

#include <map>

#include "cressa/parser.h"
#include "cressa/values/numeric.h"

namespace cressa {
namespace {

// allow_flex is false for the first argument of minmax(), so minmax(1fr, 2fr) is refused while
// minmax(10px, 1fr) is accepted.
std::optional<TrackBreadth> parse_breadth(TokenStream& s, bool allow_flex) {
  const Token& t = s.peek_skip_ws();
  TrackBreadth b;
  if (t.type == TokenType::Dimension && eq_ignore_ascii_case(t.value, "fr")) {
    if (!allow_flex || t.number < 0) return std::nullopt;
    s.next();
    b.kind = TrackBreadth::Kind::Fr;
    b.fr = static_cast<float>(t.number);
    return b;
  }
  if (t.is_ident("auto")) b.kind = TrackBreadth::Kind::Auto;
  else if (t.is_ident("min-content")) b.kind = TrackBreadth::Kind::MinContent;
  else if (t.is_ident("max-content")) b.kind = TrackBreadth::Kind::MaxContent;
  if (t.type == TokenType::Ident) {
    // Auto is also the initial kind, so an unknown identifier looks like auto here; the second
    // test tells them apart.
    if (b.kind == TrackBreadth::Kind::Auto && !t.is_ident("auto")) return std::nullopt;
    s.next();
    return b;
  }
  auto lp = parse_length_percentage(s, {.negative = false});
  if (!lp) return std::nullopt;
  b.kind = TrackBreadth::Kind::Length;
  b.length = *lp;
  return b;
}

// An absent block and an empty one both give an empty vector, so callers can push the result for
// each line without checking for a bracket. nullopt means a bad name.
std::optional<std::vector<Atom>> parse_line_names(TokenStream& s) {
  std::vector<Atom> names;
  const Token& t = s.peek_skip_ws();
  if (t.type != TokenType::LeftSquare) return names;
  TokenStream inner = s.enter(t);
  s.next();
  while (!inner.only_ws_left()) {
    auto n = parse_custom_ident(inner);
    if (!n || n->view() == "span" || n->view() == "auto") return std::nullopt;
    names.push_back(*n);
  }
  return names;
}

}  // namespace

// Tries the two functions, then a plain breadth. A function is stepped over only once its
// arguments are used up, so minmax(1px, 2px 3px) fails.
std::optional<TrackSize> parse_track_size(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  TrackSize ts;
  if (t.is_function("minmax")) {
    TokenStream args = s.enter(t);
    auto min = parse_breadth(args, false);
    if (!min || args.next_skip_ws().type != TokenType::Comma) return std::nullopt;
    auto max = parse_breadth(args, true);
    if (!max || !args.only_ws_left()) return std::nullopt;
    s.next();
    ts.kind = TrackSize::Kind::Minmax;
    ts.min = *min;
    ts.max = *max;
    return ts;
  }
  if (t.is_function("fit-content")) {
    TokenStream args = s.enter(t);
    // The limit must be a plain length or percentage: the layout side has no calc() limit.
    auto lp = parse_length_percentage(args, {.negative = false});
    if (!lp || lp->is_calc() || !args.only_ws_left()) return std::nullopt;
    s.next();
    ts.kind = TrackSize::Kind::FitContent;
    ts.max.kind = TrackBreadth::Kind::Length;
    ts.max.length = *lp;
    return ts;
  }
  auto b = parse_breadth(s, true);
  if (!b) return std::nullopt;
  ts.min = ts.max = *b;
  return ts;
}

// Alternates names and tracks. line_names gets one set before the first track and one after each
// entry, empty where none is written: [a] 1fr [b] 2fr gives two entries and the sets {a}, {b}, {}.
// Set i thus belongs to the line just before entry i.
std::optional<Value> parse_track_list(TokenStream& s) {
  const Token& first = s.peek_skip_ws();
  for (Keyword k : {Keyword::None, Keyword::Subgrid, Keyword::Masonry}) {
    if (first.is_ident(keyword_name(k))) {
      s.next();
      return Value(k);
    }
  }
  TrackList list;
  auto names = parse_line_names(s);
  if (!names) return std::nullopt;
  list.line_names.push_back(std::move(*names));
  while (!s.only_ws_left()) {
    TrackListEntry e;
    const Token& t = s.peek_skip_ws();
    if (t.is_function("repeat")) {
      TokenStream args = s.enter(t);
      const Token& count = args.next_skip_ws();
      e.is_repeat = true;
      // Capping the count at 1e7 while it is still a double keeps the cast to int32 in range: 3e9
      // becomes 10000000. Zero, negative and fractional counts fail.
      if (count.is_ident("auto-fill")) e.repeat_keyword = Keyword::AutoFill;
      else if (count.is_ident("auto-fit")) e.repeat_keyword = Keyword::AutoFit;
      else if (count.type == TokenType::Number && count.is_integer && count.number >= 1)
        e.repeat_count = static_cast<std::int32_t>(std::min(count.number, 1e7));
      else return std::nullopt;
      if (args.next_skip_ws().type != TokenType::Comma) return std::nullopt;
      // The same rule holds inside repeat(): repeat(2, [a] 1fr [b]) stores one track and the sets
      // {a} and {b}.
      auto n0 = parse_line_names(args);
      if (!n0) return std::nullopt;
      e.line_names.push_back(std::move(*n0));
      while (!args.only_ws_left()) {
        auto ts = parse_track_size(args);
        if (!ts) return std::nullopt;
        e.tracks.push_back(*ts);
        auto n = parse_line_names(args);
        if (!n) return std::nullopt;
        e.line_names.push_back(std::move(*n));
      }
      // repeat(2, [a]) gets this far with names but no track, and is refused.
      if (e.tracks.empty()) return std::nullopt;
      s.next();
    } else {
      auto ts = parse_track_size(s);
      if (!ts) return std::nullopt;
      e.track = *ts;
    }
    list.entries.push_back(std::move(e));
    auto n = parse_line_names(s);
    if (!n) return std::nullopt;
    list.line_names.push_back(std::move(*n));
  }
  if (list.entries.empty()) return std::nullopt;
  return Value(std::make_shared<const TrackList>(std::move(list)));
}

std::optional<Value> parse_track_sizes(TokenStream& s) {
  std::vector<Value> items;
  while (!s.only_ws_left()) {
    auto ts = parse_track_size(s);
    if (!ts) return std::nullopt;
    items.emplace_back(std::make_shared<const TrackSize>(*ts));
  }
  if (items.empty()) return std::nullopt;
  return Value(make_list(std::move(items)));
}

// Splits each string into a row of cells, then scans the cells to find the grid lines of each
// named area. The strings are also kept as written, because serialize prints them and not the
// areas.
std::optional<Value> parse_grid_areas(TokenStream& s) {
  if (s.peek_skip_ws().is_ident("none")) {
    s.next();
    return Value(Keyword::None);
  }
  GridAreas g;
  std::vector<std::vector<std::string>> rows;
  while (s.peek_skip_ws().type == TokenType::String) {
    const Token& t = s.next();
    g.strings.push_back(t.value);
    // Cells are names or runs of "." (CSS Grid 1, 7.3).
    std::vector<std::string> cells;
    std::string_view v = t.value;
    std::size_t i = 0;
    // A dot ends a name and a run of dots makes one cell, so "a...b" has three cells: a, . and b.
    while (i < v.size()) {
      char c = v[i];
      if (c == ' ' || c == '\t' || c == '\n') {
        ++i;
      } else if (c == '.') {
        while (i < v.size() && v[i] == '.') ++i;
        cells.emplace_back(".");
      } else {
        std::size_t j = i;
        while (j < v.size() && v[j] != ' ' && v[j] != '\t' && v[j] != '\n' && v[j] != '.') ++j;
        cells.emplace_back(v.substr(i, j - i));
        i = j;
      }
    }
    // A blank string has no cells and fails. The equal widths let later code index rows[r][c]
    // freely and take the column count from rows[0].
    if (cells.empty() || (!rows.empty() && cells.size() != rows[0].size())) return std::nullopt;
    rows.push_back(std::move(cells));
  }
  if (rows.empty() || !s.only_ws_left()) return std::nullopt;
  std::map<std::string, NamedArea> found;
  std::vector<std::string> order;
  for (std::uint32_t r = 0; r < rows.size(); ++r) {
    for (std::uint32_t c = 0; c < rows[r].size(); ++c) {
      const std::string& name = rows[r][c];
      if (name == ".") continue;
      auto it = found.find(name);
      if (it == found.end()) {
        found[name] = NamedArea{name, r + 1, r + 2, c + 1, c + 2};
        order.push_back(name);
      } else {
        NamedArea& a = it->second;
        // An end only grows: for "a a" the first cell sets column_end to 2 and the second raises
        // it to max(2, 1 + 2) = 3.
        a.row_end = std::max(a.row_end, r + 2);
        a.column_end = std::max(a.column_end, c + 2);
      }
    }
  }
  // Every named area must be a filled rectangle.
  for (const auto& [name, a] : found) {
    for (std::uint32_t r = a.row_start - 1; r < a.row_end - 1; ++r) {
      for (std::uint32_t c = a.column_start - 1; c < a.column_end - 1; ++c) {
        if (rows[r][c] != name) return std::nullopt;
      }
    }
  }
  // found is sorted by name; order is what keeps the areas in order of first appearance.
  for (const auto& n : order) g.areas.push_back(found[n]);
  g.rows = static_cast<std::uint32_t>(rows.size());
  g.columns = static_cast<std::uint32_t>(rows[0].size());
  return Value(std::make_shared<const GridAreas>(std::move(g)));
}

// Takes span, a non-zero integer and a name, each at most once and in any order. The loop stops at
// the first token that fits none of them and leaves it for the caller.
std::optional<GridLine> parse_grid_line(TokenStream& s) {
  GridLine line;
  if (s.peek_skip_ws().is_ident("auto")) {
    s.next();
    return line;
  }
  bool have_int = false, have_name = false;
  for (int i = 0; i < 3; ++i) {
    const Token& t = s.peek_skip_ws();
    if (t.is_ident("span") && !line.span) {
      s.next();
      line.span = true;
      continue;
    }
    if (!have_int && t.type == TokenType::Number && t.is_integer) {
      if (t.number == 0) return std::nullopt;
      s.next();
      // Large numbers are clamped, not refused: 20000 is stored as 10000. Clamping before the cast
      // also keeps the cast in range.
      line.integer = static_cast<std::int32_t>(std::clamp(t.number, -10000.0, 10000.0));
      have_int = true;
      continue;
    }
    if (!have_name && t.type == TokenType::Ident && !t.is_ident("auto") && !t.is_ident("span") &&
        !is_css_wide_keyword(t.value)) {
      s.next();
      line.name = Atom(t.value);
      have_name = true;
      continue;
    }
    break;
  }
  if (!have_int && !have_name) return std::nullopt;
  if (line.span && line.integer < 0) return std::nullopt;
  // An omitted count means one: span foo is stored with integer 1, and serialize leaves that 1 out
  // again.
  if (line.span && !have_int) line.integer = 1;
  return line;
}

// row sets no bit, so axis records that it was seen; without it, row alone would look like no
// input. For example, row gives 0, dense gives 2 and dense column gives 3.
std::optional<std::int32_t> parse_grid_auto_flow(TokenStream& s) {
  std::int32_t flags = 0;
  bool axis = false, dense = false;
  for (int i = 0; i < 2; ++i) {
    const Token& t = s.peek_skip_ws();
    if (!axis && (t.is_ident("row") || t.is_ident("column"))) {
      s.next();
      axis = true;
      if (t.is_ident("column")) flags |= 1;
    } else if (!dense && t.is_ident("dense")) {
      s.next();
      dense = true;
      flags |= 2;
    } else {
      break;
    }
  }
  if (!axis && !dense) return std::nullopt;
  return flags;
}

TrackSize compute_track_size(const TrackSize& t, const ComputeContext& cx) {
  TrackSize out = t;
  out.min.length = compute_length_percentage(t.min.length, cx);
  out.max.length = compute_length_percentage(t.max.length, cx);
  return out;
}

// Resolves both the single and the repeated tracks, so is_repeat needs no test. Repeats are not
// expanded.
TrackList compute_track_list(const TrackList& t, const ComputeContext& cx) {
  TrackList out = t;
  for (auto& e : out.entries) {
    e.track = compute_track_size(e.track, cx);
    for (auto& ts : e.tracks) ts = compute_track_size(ts, cx);
  }
  return out;
}

namespace {

void serialize_breadth(std::string& out, const TrackBreadth& b) {
  switch (b.kind) {
    case TrackBreadth::Kind::Length: serialize(out, b.length); return;
    case TrackBreadth::Kind::Fr: serialize_number(out, b.fr); out += "fr"; return;
    case TrackBreadth::Kind::Auto: out += "auto"; return;
    case TrackBreadth::Kind::MinContent: out += "min-content"; return;
    case TrackBreadth::Kind::MaxContent: out += "max-content"; return;
  }
}

// Line names in brackets followed by a space; nothing for no names.
void serialize_names(std::string& out, const std::vector<std::vector<Atom>>& names, std::size_t i, bool before) {
  // An index past the end writes nothing. The separating space goes after the bracket when a track
  // follows, and ahead of it for the closing set.
  if (i >= names.size() || names[i].empty()) return;
  if (before) out += ' ';
  out += '[';
  for (std::size_t k = 0; k < names[i].size(); ++k) {
    if (k) out += ' ';
    out += names[i][k].view();
  }
  out += ']';
  if (!before) out += ' ';
}

}  // namespace

void serialize(std::string& out, const GridLine& line) {
  if (line.is_auto()) {
    out += "auto";
    return;
  }
  // out may already hold text, so part() measures from start and puts a space only between the
  // parts of this line.
  const std::size_t start = out.size();
  auto part = [&]() -> std::string& {
    if (out.size() > start) out += ' ';
    return out;
  };
  if (line.span) part() += "span";
  // A count of 1 is left out only next to a name: span 1 foo becomes span foo. Without a name it
  // must stay, since parse_grid_line refuses a bare span.
  if (line.integer != 0 && !(line.span && line.integer == 1 && !line.name.empty())) {
    part() += std::to_string(line.integer);
  }
  if (!line.name.empty()) part() += line.name.view();
}

void serialize(std::string& out, const TrackSize& track) {
  switch (track.kind) {
    case TrackSize::Kind::Breadth: serialize_breadth(out, track.max); return;
    case TrackSize::Kind::Minmax:
      out += "minmax(";
      serialize_breadth(out, track.min);
      out += ", ";
      serialize_breadth(out, track.max);
      out += ')';
      return;
    case TrackSize::Kind::FitContent:
      out += "fit-content(";
      serialize(out, track.max.length);
      out += ')';
      return;
  }
}

void serialize(std::string& out, const TrackList& list) {
  if (list.entries.empty()) {
    out += "none";
    return;
  }
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    if (i) out += ' ';
    serialize_names(out, list.line_names, i, false);
    const TrackListEntry& e = list.entries[i];
    if (!e.is_repeat) {
      serialize(out, e.track);
      continue;
    }
    out += "repeat(";
    out += e.repeat_keyword == Keyword::None ? std::to_string(e.repeat_count) : std::string(keyword_name(e.repeat_keyword));
    out += ", ";
    for (std::size_t t = 0; t < e.tracks.size(); ++t) {
      if (t) out += ' ';
      serialize_names(out, e.line_names, t, false);
      serialize(out, e.tracks[t]);
    }
    serialize_names(out, e.line_names, e.tracks.size(), true);
    out += ')';
  }
  serialize_names(out, list.line_names, list.entries.size(), true);
}

void serialize(std::string& out, const GridAreas& areas) {
  if (areas.strings.empty()) {
    out += "none";
    return;
  }
  for (std::size_t i = 0; i < areas.strings.size(); ++i) {
    if (i) out += ' ';
    serialize_string(out, areas.strings[i]);
  }
}

}  // namespace cressa
