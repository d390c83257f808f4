/*
 * Lays out a text element both as positioned glyphs and as flattened paths. The subtree is
 * gathered into characters that remember their owner element, white space is reduced, and the
 * position lists are spread over what remains. The characters are then cut into spans by owner and
 * absolute position, split into runs of one face and shaped with HarfBuzz while a pen moves along.
 * Anchoring shifts whole chunks afterwards, and outlines and the bounding box follow, since paints
 * can depend on that box. Faces are cached in the layout object across calls.
 */
#include "svg_tree/parser/text_layout.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "kestrin_common/utf8.h"
#include "pelvar/font_face.h"

namespace svg_tree::parser {

namespace {

// One addressable character and the element whose text it is.
struct Char {
  char32_t c = 0;
  std::size_t owner = 0;  // index into the owners list
  // A set x or y starts a new chunk there; unset means the character follows the pen. dx and dy
  // merely add to the pen.
  std::optional<float> x, y;
  float dx = 0, dy = 0;
};

// An element of the text's subtree, with the scope its properties are read through.
struct Owner {
  const Element* element = nullptr;
  // Behind a pointer, as child scopes refer to it by address while the owners vector grows.
  std::unique_ptr<Scope> scope;
  bool underline = false, overline = false, line_through = false;
};

struct Collector {
  std::vector<Char> chars;
  std::vector<Owner> owners;
  // Lines up with `chars` only until handle_white_space compacts those; do not index it by
  // character afterwards.
  std::vector<bool> preserve;  // per char: xml:space="preserve"
};

// The nearest xml:space decides, whatever its value, so an inner "default" ends an outer
// "preserve".
bool preserves_space(const Scope& scope) {
  for (const Scope* s = &scope; s; s = s->parent) {
    if (const std::string* v = s->element->attribute("xml:space")) return trim(*v) == "preserve";
  }
  return false;
}

// Walks the subtree in document order and appends each element before its descendants.
// assign_positions needs that order to let inner values override outer ones.
void collect(const Element& element, const Scope* parent_scope, Collector& out, std::size_t depth, bool u, bool o,
             bool l) {
  if (depth > Converter::max_depth) return;
  Owner owner;
  owner.element = &element;
  owner.scope = std::make_unique<Scope>(Scope{&element, parent_scope});
  if (const std::string* d = element.attribute("text-decoration")) {
    // Decorations add up on the way down: a tspan can add a line to those of its ancestors but not
    // take one away.
    u = u || d->find("underline") != std::string::npos;
    o = o || d->find("overline") != std::string::npos;
    l = l || d->find("line-through") != std::string::npos;
  }
  owner.underline = u;
  owner.overline = o;
  owner.line_through = l;
  const Scope* scope = owner.scope.get();
  const std::size_t index = out.owners.size();
  out.owners.push_back(std::move(owner));
  const bool preserve = preserves_space(*scope);
  for (const Element* child : element.children) {
    if (child->tag == Tag::CharacterData) {
      std::string_view text = child->text;
      while (!text.empty()) {
        const auto decoded = kestrin_common::decode_utf8_scalar(text);
        // Advances by at least one byte, so the loop ends even if the decoder reports a length of
        // zero.
        text.remove_prefix(std::max<std::size_t>(1, decoded.length));
        out.chars.push_back({decoded.scalar, index, {}, {}, 0, 0});
        out.preserve.push_back(preserve);
      }
    } else if ((child->tag == Tag::Tspan || child->tag == Tag::A) && !(child->attribute("display") && trim(*child->attribute("display")) == "none")) {
      collect(*child, scope, out, depth + 1, u, o, l);
    }
  }
}

// SVG 1.1 section 10.15: newlines go, tabs become spaces, then (without preserve) leading,
// trailing and repeated spaces go.
void handle_white_space(Collector& c) {
  std::vector<Char> kept;
  kept.reserve(c.chars.size());
  for (std::size_t i = 0; i < c.chars.size(); ++i) {
    Char ch = c.chars[i];
    const bool preserve = c.preserve[i];
    if (ch.c == '\n' || ch.c == '\r') {
      if (!preserve) continue;
      ch.c = ' ';
    }
    if (ch.c == '\t') ch.c = ' ';
    // The previous character may belong to another element: in `a <tspan> b</tspan>` the space
    // inside the tspan goes, as one was already kept. An empty `kept` removes leading spaces the
    // same way.
    if (!preserve && ch.c == ' ' && (kept.empty() || kept.back().c == ' ')) continue;
    kept.push_back(ch);
  }
  while (!kept.empty() && kept.back().c == ' ' && !c.preserve.empty() && !c.preserve.back()) kept.pop_back();
  c.chars = std::move(kept);
}

// x, y, dx and dy: the nearest element with a value for a character wins; values count the
// characters of the element's own subtree.
void assign_positions(Collector& c, const Converter& conv, Size viewport) {
  struct Range {
    std::size_t first = 0, end = 0;
  };
  // A first of SIZE_MAX marks an owner without characters, for instance one whose text was all
  // white space.
  std::vector<Range> ranges(c.owners.size(), Range{SIZE_MAX, 0});
  for (std::size_t i = 0; i < c.chars.size(); ++i) {
    // A character belongs to its owner and every ancestor owner.
    for (const Scope* s = c.owners[c.chars[i].owner].scope.get(); s; s = s->parent) {
      for (std::size_t o = 0; o < c.owners.size(); ++o) {
        if (c.owners[o].element == s->element) {
          ranges[o].first = std::min(ranges[o].first, i);
          ranges[o].end = std::max(ranges[o].end, i + 1);
        }
      }
      // Scopes above the text element itself have no entry among the owners.
      if (s->element == c.owners.front().element) break;
    }
  }
  // Outer elements first, so inner ones override them.
  for (std::size_t o = 0; o < c.owners.size(); ++o) {
    // Each list starts at the first character of the owner's own range. With `<text x="10 20
    // 30">ab<tspan x="50">c</tspan></text>` the outer pass gives 10, 20 and 30, then the tspan
    // replaces 30 with 50.
    if (ranges[o].first == SIZE_MAX) continue;
    const Scope& scope = *c.owners[o].scope;
    auto apply = [&](std::string_view name, Axis axis, auto&& set) {
      const std::string* v = scope.element->attribute(name);
      if (!v) return;
      const auto list = parse_length_list(*v);
      if (!list) return;
      // Surplus values are ignored, and characters beyond the list keep what they had. Removed
      // white space takes no value, because it is gone by now.
      for (std::size_t k = 0; k < list->size() && ranges[o].first + k < ranges[o].end; ++k) {
        set(c.chars[ranges[o].first + k], conv.length(scope, (*list)[k], axis, viewport));
      }
    };
    apply("x", Axis::X, [](Char& ch, float v) { ch.x = v; });
    apply("y", Axis::Y, [](Char& ch, float v) { ch.y = v; });
    apply("dx", Axis::X, [](Char& ch, float v) { ch.dx = v; });
    apply("dy", Axis::Y, [](Char& ch, float v) { ch.dy = v; });
  }
}

// Names in order of preference, without quotes; empty entries are skipped. The fallback family
// always closes the list, so the result is never empty.
std::vector<std::string> font_families(const Converter& conv, const Scope& scope, const std::string& fallback) {
  std::vector<std::string> out;
  const std::string* v = conv.property(scope, "font-family", true);
  std::string_view list = v ? std::string_view(*v) : std::string_view(fallback);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view name = trim(list.substr(0, comma));
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
      name = name.substr(1, name.size() - 2);
    }
    if (!name.empty()) out.emplace_back(name);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  out.push_back(fallback);
  return out;
}

// Keywords map to fixed weights and numbers are clamped to 1 to 1000, so 1200 becomes 1000. What
// cannot be read counts as 400.
std::uint16_t font_weight(const Converter& conv, const Scope& scope) {
  const std::string* v = conv.property(scope, "font-weight", true);
  if (!v) return 400;
  const std::string_view t = trim(*v);
  if (t == "bold" || t == "bolder") return 700;
  if (t == "normal") return 400;
  if (t == "lighter") return 300;
  if (auto n = parse_number(t)) return std::uint16_t(std::clamp(*n, 1.0f, 1000.0f));
  return 400;
}

FontStyle font_style(const Converter& conv, const Scope& scope) {
  const std::string* v = conv.property(scope, "font-style", true);
  if (!v) return FontStyle::Normal;
  const std::string_view t = trim(*v);
  return t == "italic" ? FontStyle::Italic : t.starts_with("oblique") ? FontStyle::Oblique : FontStyle::Normal;
}

// Collects a glyph outline as path data, mapped by a transform from font units.
struct OutlineSink {
  // Borrowed for the length of one glyph drawing call; HarfBuzz passes the sink back to the
  // callbacks as `data`.
  PathData* path;
  Transform to_user;
};

void draw_move(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  auto* s = static_cast<OutlineSink*>(data);
  s->path->move_to(s->to_user.apply({x, y}));
}
void draw_line(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  auto* s = static_cast<OutlineSink*>(data);
  s->path->line_to(s->to_user.apply({x, y}));
}
void draw_quad(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
  auto* s = static_cast<OutlineSink*>(data);
  s->path->quad_to(s->to_user.apply({cx, cy}), s->to_user.apply({x, y}));
}
void draw_cubic(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
                float y, void*) {
  auto* s = static_cast<OutlineSink*>(data);
  s->path->cubic_to(s->to_user.apply({c1x, c1y}), s->to_user.apply({c2x, c2y}), s->to_user.apply({x, y}));
}
void draw_close(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) { static_cast<OutlineSink*>(data)->path->close(); }

// Built once on first use and kept for the life of the process. It is immutable and holds no state
// of its own; each call supplies its own sink.
hb_draw_funcs_t* outline_funcs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, draw_move, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, draw_line, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, draw_quad, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, draw_cubic, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, draw_close, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// A run of characters of one owner and one face, shaped.
struct ShapedGlyph {
  PositionedGlyph glyph;
  float x = 0, y = 0;  // origin before anchoring
};

struct SpanBuild {
  // Indices rather than pointers tie a span to its owner and chunk.
  std::size_t owner = 0;
  float font_size = 16;
  float start_x = 0, end_x = 0, baseline = 0;
  std::vector<ShapedGlyph> glyphs;
  std::size_t chunk = 0;
  // Decoration metrics of the span's first face, in user units (positive down from the baseline).
  float underline_offset = 0, underline_size = 0, strike_offset = 0, strike_size = 0, ascent = 0;
};

}  // namespace

TextLayout::TextLayout(Converter& converter) : converter_(converter) {}
TextLayout::~TextLayout() = default;

// A face that fails to load is cached as null, so it is not tried again for every run. The pointer
// returned stays owned by the cache.
pelvar::Face* TextLayout::face(const FontDatabase& db, FaceId id) {
  auto it = faces_.find(id);
  if (it != faces_.end()) return it->second.get();
  std::unique_ptr<pelvar::Face> made;
  if (auto data = db.face_data(id)) made = pelvar::Face::create(pelvar::FontData{pelvar::Blob(data->bytes), data->index});
  return faces_.emplace(id, std::move(made)).first->second.get();
}

std::optional<Text> TextLayout::layout(const Element& element, const Scope& scope, const State& state) {
  const Options& options = converter_.options_;
  if (!options.fontdb) return std::nullopt;
  const FontDatabase& db = *options.fontdb;
  Collector c;
  // Starts from the parent scope because collect makes its own scope for the element.
  collect(element, scope.parent, c, 0, false, false, false);
  handle_white_space(c);
  // The node budget is charged by text length: 100 characters cost 13 nodes. If it is used up, the
  // text is dropped as a whole.
  if (c.chars.empty() || !converter_.take_nodes(c.chars.size() / 8 + 1)) return std::nullopt;
  assign_positions(c, converter_, state.viewport);

  // Shape chunk by chunk; a chunk starts at every absolutely positioned character.
  std::vector<SpanBuild> spans;
  // A chunk is a contiguous range of spans, since spans are made in character order.
  std::vector<std::pair<std::size_t, std::size_t>> chunk_spans;  // [first span, end span) per chunk
  float pen_x = 0, pen_y = 0;
  std::size_t chunk = 0;
  hb_buffer_t* buffer = hb_buffer_create();
  std::size_t i = 0;
  while (i < c.chars.size()) {
    // The characters of one owner until the next absolute position.
    std::size_t end = i + 1;
    while (end < c.chars.size() && c.chars[end].owner == c.chars[i].owner && !c.chars[end].x && !c.chars[end].y) ++end;
    // A new span does not always mean a new chunk: a tspan without x or y goes on at the pen in
    // the current chunk. If only x is set, pen_y stays as earlier text and dy left it.
    if (c.chars[i].x || c.chars[i].y || i == 0) {
      if (i != 0) ++chunk;
      if (c.chars[i].x) pen_x = *c.chars[i].x;
      if (c.chars[i].y) pen_y = *c.chars[i].y;
    }
    const Owner& owner = c.owners[c.chars[i].owner];
    const Scope& s = *owner.scope;
    const float size = converter_.font_size(s);
    const std::uint16_t weight = font_weight(converter_, s);
    const FontStyle style = font_style(converter_, s);
    const auto primary = db.query(font_families(converter_, s, options.font_family), weight, style);
    float letter_spacing = 0;
    if (const std::string* ls = converter_.property(s, "letter-spacing", true)) {
      if (auto l = parse_length(*ls)) letter_spacing = converter_.length(s, *l, Axis::X, state.viewport);
    }
    SpanBuild span;
    span.owner = c.chars[i].owner;
    span.font_size = size;
    span.chunk = chunk;
    span.start_x = pen_x;
    span.baseline = pen_y;
    // Runs of one face.
    std::size_t run = i;
    while (run < end) {
      auto face_for = [&](char32_t ch) -> std::optional<FaceId> {
        // A space stays with the primary face even if the face lacks it, so that it does not break
        // a run. If no fallback has the character, the primary face is used anyway.
        if (primary && (db.has_char(*primary, ch) || ch == ' ')) return primary;
        if (auto f = db.fallback_for(ch, weight, style)) return f;
        return primary;
      };
      const std::optional<FaceId> face_id = face_for(c.chars[run].c);
      std::size_t run_end = run + 1;
      while (run_end < end && face_for(c.chars[run_end].c) == face_id) ++run_end;
      pelvar::Face* f = face_id ? face(db, *face_id) : nullptr;
      // Without a usable face these characters give no glyphs and leave the pen where it is.
      if (!f) {
        run = run_end;
        continue;
      }
      // Turns font units into user units: at size 16 with 1000 units per em, an advance of 500
      // becomes 8.
      const float scale = size / f->units_per_em();
      // True until a run has produced glyphs, so a later run in a fallback face does not change
      // the decoration metrics of the span.
      if (span.glyphs.empty()) {
        hb_font_t* font = f->font();
        hb_position_t v = 0;
        // Fonts measure upwards and the page downwards, hence the sign: an offset of -100 at size
        // 20 and 1000 units per em gives 2 below the baseline.
        if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &v)) span.underline_offset = -v * scale;
        else span.underline_offset = size * 0.1f;
        if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &v)) span.underline_size = v * scale;
        if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, &v)) span.strike_offset = -v * scale;
        else span.strike_offset = -size * 0.3f;
        if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, &v)) span.strike_size = v * scale;
        if (hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &v)) span.ascent = v * scale;
        // Also catches a size of zero or less given by the font, which would make the line vanish.
        // The strikeout then falls back to the underline thickness, so this order matters.
        if (!(span.underline_size > 0)) span.underline_size = size / 16;
        if (!(span.strike_size > 0)) span.strike_size = span.underline_size;
      }
      // Clearing also resets the segment properties, so content type, language and direction are
      // set anew for each run.
      hb_buffer_clear_contents(buffer);
      // The cluster value is the position within the run, which leads from a shaped glyph back to
      // its character.
      for (std::size_t k = run; k < run_end; ++k) hb_buffer_add(buffer, c.chars[k].c, unsigned(k - run));
      hb_buffer_set_content_type(buffer, HB_BUFFER_CONTENT_TYPE_UNICODE);
      // Undetermined, not HarfBuzz's default: the language of the process's LC_CTYPE, which the
      // window layer sets to the user's for text input.
      hb_buffer_set_language(buffer, hb_language_from_string("und", -1));
      // Fills in only what is still unset, so the language has to be set before this call.
      hb_buffer_guess_segment_properties(buffer);
      // Set after the guess, which may choose right-to-left from the script, because the pen below
      // moves to the right.
      hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
      hb_shape(f->font(), buffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
      unsigned previous_cluster = UINT32_MAX;
      for (unsigned g = 0; g < count; ++g) {
        const std::size_t ch = run + infos[g].cluster;
        // Spacing, dx and dy count once per cluster, not per glyph, so a base and its mark stay
        // together. For a ligature of two characters only the shift of the first one is used.
        if (infos[g].cluster != previous_cluster) {
          if (previous_cluster != UINT32_MAX) pen_x += letter_spacing;
          pen_x += c.chars[ch].dx;
          pen_y += c.chars[ch].dy;
          previous_cluster = infos[g].cluster;
        }
        ShapedGlyph sg;
        sg.glyph.face = *face_id;
        sg.glyph.glyph_id = infos[g].codepoint;
        // Offsets move this glyph alone; advances move the pen. Both y values are subtracted
        // because fonts measure upwards.
        sg.x = pen_x + positions[g].x_offset * scale;
        sg.y = pen_y - positions[g].y_offset * scale;
        span.glyphs.push_back(sg);
        pen_x += positions[g].x_advance * scale;
        pen_y -= positions[g].y_advance * scale;
      }
      // The loop spaces only between clusters, so this adds the gap after the last one: three
      // clusters with a spacing of 2 gain 6 in all, and the next run starts properly spaced.
      pen_x += letter_spacing;
      run = run_end;
    }
    span.end_x = pen_x;
    span.baseline = pen_y;
    // The chunk number grows by at most one per span, so this adds at most one entry, starting at
    // the span about to be pushed.
    if (chunk_spans.size() <= chunk) chunk_spans.resize(chunk + 1, {spans.size(), spans.size()});
    spans.push_back(std::move(span));
    chunk_spans[chunk].second = spans.size();
    i = end;
  }
  hb_buffer_destroy(buffer);

  // text-anchor shifts each chunk by its advance.
  for (const auto& [first, last] : chunk_spans) {
    if (first >= last) continue;
    // The first span of a chunk decides for all of it, even if later spans belong to elements with
    // another value.
    const std::string* anchor = converter_.property(*c.owners[spans[first].owner].scope, "text-anchor", true);
    if (!anchor || trim(*anchor) == "start") continue;
    // Measured from pen to pen, not from the ink. For a width of 40 at x = 100, `middle` shifts by
    // -20 to 80..120 and `end` by -40 to 60..100.
    const float width = spans[last - 1].end_x - spans[first].start_x;
    const float shift = trim(*anchor) == "middle" ? -width / 2 : trim(*anchor) == "end" ? -width : 0;
    for (std::size_t k = first; k < last; ++k) {
      spans[k].start_x += shift;
      spans[k].end_x += shift;
      for (ShapedGlyph& g : spans[k].glyphs) g.x += shift;
    }
  }

  // Outlines and the text's box first, then the paints (gradients in bounding-box units need it).
  Text text;
  text.id = element.id;
  text.abs_transform = state.abs;
  std::vector<PathData> outlines(spans.size());
  std::vector<PathData> decorations(spans.size());
  std::optional<Rect> bbox;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    SpanBuild& span = spans[k];
    for (const ShapedGlyph& g : span.glyphs) {
      pelvar::Face* f = face(db, g.glyph.face);
      if (!f) continue;
      const float scale = span.font_size / f->units_per_em();
      // The negative scale flips the glyph upright: at scale 0.016 and origin (10, 20) the font
      // point (500, 700) lands on (18, 8.8).
      OutlineSink sink{&outlines[k], Transform{scale, 0, 0, -scale, g.x, g.y}};
      hb_font_get_glyph_shape(f->font(), g.glyph.glyph_id, outline_funcs(), &sink);
    }
    const Owner& owner = c.owners[span.owner];
    auto line = [&](float offset, float thickness) {
      if (span.end_x <= span.start_x) return;
      // The offset gives the middle of the line: baseline 100, offset 2 and thickness 1 fill 101.5
      // to 102.5.
      const float top = span.baseline + offset - thickness / 2;
      PathData& d = decorations[k];
      d.move_to({span.start_x, top});
      d.line_to({span.end_x, top});
      d.line_to({span.end_x, top + thickness});
      d.line_to({span.start_x, top + thickness});
      d.close();
    };
    if (owner.underline) line(span.underline_offset, span.underline_size);
    if (owner.overline) line(-span.ascent, span.underline_size);
    if (owner.line_through) line(span.strike_offset, span.strike_size);
    for (const PathData* d : {&outlines[k], &decorations[k]}) {
      if (auto b = d->bounds()) bbox = bbox ? bbox->union_with(*b) : *b;
    }
  }
  // Text made of spaces alone ends here, unless a decoration gave it a box.
  if (!bbox) return std::nullopt;
  text.bounding_box = *bbox;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const SpanBuild& build = spans[k];
    const Owner& owner = c.owners[build.owner];
    const Scope& s = *owner.scope;
    TextSpan span;
    span.visible = converter_.visible(s);
    // The box of the whole text is passed, not that of the span, so a gradient in bounding-box
    // units runs across all spans.
    span.fill = converter_.fill(s, bbox, state.viewport);
    span.stroke = converter_.stroke(s, bbox, state.viewport);
    span.paint_order = converter_.paint_order(s);
    span.font_size = build.font_size;
    span.underline = owner.underline;
    span.overline = owner.overline;
    span.line_through = owner.line_through;
    for (const ShapedGlyph& g : build.glyphs) {
      PositionedGlyph glyph = g.glyph;
      // Holds the origin only. The size travels in `font_size`, whereas the flattened paths
      // already have it worked in.
      glyph.transform = Transform::translate(g.x, g.y);
      span.glyphs.push_back(glyph);
    }
    for (PathData* d : {&outlines[k], &decorations[k]}) {
      // Checked before the budget, so outlines that would paint nothing cost no segments. The span
      // itself is still added below.
      if (!d->has_drawing_segment() || (!span.fill && !span.stroke)) continue;
      // A path that does not fit the segment budget is left out, while its glyphs stay listed in
      // the span.
      if (!converter_.take_segments(d->segments().size())) continue;
      Path path;
      path.visible = span.visible;
      path.fill = span.fill;
      path.stroke = span.stroke;
      path.paint_order = span.paint_order;
      path.bounding_box = d->bounds().value_or(Rect{});
      path.stroke_bounding_box = path.bounding_box;
      if (span.stroke) {
        // Grows the box by the full stroke width on each side, not half of it: a width of 2 turns
        // 10..20 into 8..22.
        const float o = span.stroke->width;
        const Rect& b = path.bounding_box;
        path.stroke_bounding_box = {b.left - o, b.top - o, b.right + o, b.bottom + o};
      }
      // Last use of the outline, after its bounds and segment count have been read, so it can be
      // moved from.
      path.data = std::move(*d);
      text.flattened.children.emplace_back(std::move(path));
    }
    text.spans.push_back(std::move(span));
  }
  return text;
}

}  // namespace svg_tree::parser
