/*
 * Turns styled text into positioned glyphs grouped in clusters, the form that line breaking works
 * on. Shaper::shape scales the styles, has the analyzer find breaks, graphemes and bidi levels,
 * and adjusts the breaks for inline boxes and the styles' wrapping rules. It then walks the text
 * grapheme by grapheme, picks a font for each, and hands a stretch to RunShaper whenever font,
 * style, level or script changes or a box intervenes. RunShaper runs HarfBuzz on the stretch and
 * appends a run, its clusters and its glyphs to the shared ShapedData. The break and grapheme
 * tables must be final before the first run is shaped, because cluster borders and flags are read
 * from them.
 */
#include "pelvar/shaper.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>

#include "kestrin_common/utf8.h"
#include "pelvar/font_face.h"

namespace pelvar {

namespace {

// What the run splitter knows of one code point. Entries are in text order with rising byte
// offsets, which the binary search in may_wrap_at relies on.
struct CodePoint {
  std::uint32_t byte = 0;
  char32_t c = 0;
  std::uint8_t level = 0;
  std::uint8_t paragraph_level = 0;
  UScriptCode script = USCRIPT_COMMON;
  bool common = true;  // the character's own script was Common or Inherited
  std::uint32_t style = 0;
};

// A length of a style kept finite: NaN is 0 and infinities are a billion pixels, so that no line
// metric or advance becomes NaN.
float finite_length(float v) {
  // std::clamp would hand a NaN back unchanged, since its comparisons with NaN are false, so NaN
  // is caught first.
  if (std::isnan(v)) return 0;
  return std::clamp(v, -1e9f, 1e9f);
}

// Copies a style from the caller's pixels into device pixels. Values are made finite before the
// multiplication, and a negative font size becomes 0.
TextStyle scaled_style(const TextStyle& style, float scale) {
  TextStyle s = style;
  s.font_size = std::max(finite_length(s.font_size), 0.0f);
  s.letter_spacing = finite_length(s.letter_spacing);
  s.word_spacing = finite_length(s.word_spacing);
  s.baseline_shift = finite_length(s.baseline_shift) * scale;
  s.line_height.value = finite_length(s.line_height.value);
  s.font_size *= scale;
  s.letter_spacing *= scale;
  s.word_spacing *= scale;
  // The other two kinds are factors of a font size or metrics that are already scaled; scaling
  // them too would count the scale twice. At scale 2 an absolute 20 becomes 40, while a factor of
  // 1.5 stays 1.5.
  if (s.line_height.kind == LineHeight::Kind::Absolute) s.line_height.value *= scale;
  if (s.underline_offset) *s.underline_offset *= scale;
  if (s.underline_size) *s.underline_size *= scale;
  if (s.strikethrough_offset) *s.strikethrough_offset *= scale;
  if (s.strikethrough_size) *s.strikethrough_size *= scale;
  return s;
}

FontMetrics missing_font_metrics(float size) {
  FontMetrics m;
  m.units_per_em = 1000;
  m.ascent = size * 0.8f;
  m.descent = size * 0.2f;
  m.underline_offset = -size / 10;
  m.underline_size = size / 14;
  m.strikethrough_offset = size * 0.3f;
  m.strikethrough_size = size / 14;
  m.average_char_width = size / 2;
  m.max_char_width = size;
  return m;
}

// Expects a style that has been through scaled_style and metrics at that same size. With a font
// size of 32 and a font-size factor of 1.5 the result is 48.
float line_height_for(const TextStyle& style, const FontMetrics& m) {
  switch (style.line_height.kind) {
    case LineHeight::Kind::MetricsRelative:
      return style.line_height.value * LineFontMetrics::of(m).line_spacing();
    case LineHeight::Kind::FontSizeRelative: return style.line_height.value * style.font_size;
    case LineHeight::Kind::Absolute: return style.line_height.value;
  }
  return m.ascent + m.descent;
}

// Goes through the four-letter ISO 15924 code, such as Latn, which ICU and HarfBuzz both
// understand, as their own script numbers differ.
hb_script_t to_hb_script(UScriptCode code) {
  const char* name = uscript_getShortName(code);
  return name ? hb_script_from_string(name, -1) : HB_SCRIPT_INVALID;
}

// Two missing fonts count as equal, so neighbouring graphemes without a font stay in one run.
// Synthesis is compared as well, because the same file drawn with and without it needs separate
// runs.
bool same_font(const std::optional<QueryFont>& a, const std::optional<QueryFont>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->data == b->data && a->synthesis == b->synthesis);
}

// The axes that CSS font properties set on a variable font (CSS Fonts 4, section 7), then the explicit
// font-variation-settings, which win.
std::vector<FontVariation> variations_for(Face& face, const TextStyle& style, Synthesis& synthesis) {
  std::vector<FontVariation> v;
  // A static font leaves here with its synthesis untouched, so a synthetic slant remains in force.
  if (!face.is_variable()) return v;
  constexpr auto wght = Tag::from_chars('w', 'g', 'h', 't');
  constexpr auto wdth = Tag::from_chars('w', 'd', 't', 'h');
  constexpr auto slnt = Tag::from_chars('s', 'l', 'n', 't');
  constexpr auto ital = Tag::from_chars('i', 't', 'a', 'l');
  if (face.has_axis(wght)) v.push_back({wght, style.font_weight});
  // The style holds the width as a ratio while the wdth axis counts in percent: 0.75 becomes 75.
  if (face.has_axis(wdth)) v.push_back({wdth, style.font_width * 100});
  if (style.font_style.kind == FontStyle::Kind::Italic && face.has_axis(ital)) {
    v.push_back({ital, 1});
    // The axis now does the slanting; keeping the synthetic skew would slant the glyphs twice. The
    // same holds for slnt below.
    synthesis.skew_degrees = 0;
  } else if (style.font_style.kind != FontStyle::Kind::Normal && face.has_axis(slnt)) {
    // Italic text gets here when the font lacks an ital axis, and is then slanted by 14 degrees.
    // The slnt axis counts counter-clockwise, so a lean to the right is passed as a negative
    // angle, here -14.
    const float angle = style.font_style.kind == FontStyle::Kind::Italic ? 14.0f : style.font_style.oblique_angle();
    v.push_back({slnt, -angle});
    synthesis.skew_degrees = 0;
  }
  v.insert(v.end(), style.font_variations.begin(), style.font_variations.end());
  return v;
}

std::vector<hb_feature_t> features_for(const TextStyle& style) {
  std::vector<hb_feature_t> features;
  for (const auto& f : style.font_features) {
    // The global start and end make a feature apply to the whole buffer, which fits because a run
    // has a single style.
    features.push_back({f.tag.value, f.value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  }
  // CSS Text 3, letter-spacing: optional ligatures are turned off when letters are spaced.
  if (style.letter_spacing != 0) {
    for (const char* tag : {"liga", "clig", "dlig", "hlig", "calt"}) {
      features.push_back({hb_tag_from_string(tag, 4), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    }
  }
  return features;
}

// Shapes one run at a time and appends the result to the data it was given. It keeps references to
// the buffer's contents and to both tables, so these must outlive it. The tables are indexed by
// byte offset and are also read at the offset just past a cluster, up to the end of the text.
class RunShaper {
 public:
  RunShaper(FontContext& fonts, ShapedData& data, hb_buffer_t* buffer, const std::vector<std::uint8_t>& breaks,
            const std::vector<std::uint8_t>& graphemes)
      : fonts_(fonts), data_(data), buffer_(buffer), breaks_(breaks), graphemes_(graphemes) {}

  // The bytes from start up to end must be non-empty, begin on a grapheme boundary and share one
  // font, style, level and script. Runs are to be passed in text order, since clusters are
  // appended as they come.
  void shape(std::uint32_t start, std::uint32_t end, const std::optional<QueryFont>& font, std::uint32_t style_index,
             std::uint8_t level, UScriptCode script, bool rtl_paragraph);

 private:
  // Glyphs first up to last, last excluded, become one cluster for the given bytes. With first
  // equal to last the two arrays are not touched and may be null.
  void push_cluster(std::uint32_t start, std::uint32_t end, const hb_glyph_info_t* infos,
                    const hb_glyph_position_t* positions, unsigned first, unsigned last, float scale,
                    float space_advance, bool rtl_paragraph);

  FontContext& fonts_;
  ShapedData& data_;
  hb_buffer_t* buffer_;
  const std::vector<std::uint8_t>& breaks_;
  const std::vector<std::uint8_t>& graphemes_;
  // Set by shape for push_cluster, like run_. It points into data_.styles, so that vector must not
  // grow while runs are shaped.
  const TextStyle* style_ = nullptr;
  std::uint32_t run_ = 0;
};

void RunShaper::shape(std::uint32_t start, std::uint32_t end, const std::optional<QueryFont>& font,
                      std::uint32_t style_index, std::uint8_t level, UScriptCode script, bool rtl_paragraph) {
  style_ = &data_.styles[style_index];
  ShapedRun run;
  run.font_size = style_->font_size;
  run.style = style_index;
  run.bidi_level = level;
  // Having no font and getting no face for a font are handled alike from here on.
  Face* face = font ? fonts_.faces().get(font->data) : nullptr;
  if (face) {
    run.font = font->data;
    run.synthesis = font->synthesis;
    // The synthesis must be copied into the run before this call, which may clear its skew when a
    // real axis takes over.
    const auto variations = variations_for(*face, *style_, run.synthesis);
    run.coords = face->normalize(variations);
    run.metrics = face->metrics(run.font_size, run.coords);
  } else {
    run.metrics = missing_font_metrics(run.font_size);
  }
  run.line_height = line_height_for(*style_, run.metrics);
  // Taken before the push, so it is the index the new run will have; the clusters store it.
  run_ = std::uint32_t(data_.runs.size());
  data_.runs.push_back(run);
  const std::string& text = data_.text;

  if (!face) {
    // No font at all: the characters take no space but keep their clusters for carets.
    std::uint32_t cluster_start = start;
    for (std::uint32_t b = start + 1; b <= end; ++b) {
      if (b == end || graphemes_[b]) {
        push_cluster(cluster_start, b, nullptr, nullptr, 0, 0, 0, 0, rtl_paragraph);
        cluster_start = b;
      }
    }
    return;
  }

  hb_buffer_clear_contents(buffer_);
  // HarfBuzz gets the whole text with the run marked inside it. It can then see the neighbouring
  // characters, which Arabic joining needs across run borders, and the cluster values it reports
  // are byte offsets into the whole text.
  hb_buffer_add_utf8(buffer_, text.data(), int(text.size()), start, int(end - start));
  // Odd bidi levels run right to left.
  hb_buffer_set_direction(buffer_, (level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (script != USCRIPT_COMMON && script != USCRIPT_INHERITED) hb_buffer_set_script(buffer_, to_hb_script(script));
  // Text of no language is shaped as undetermined rather than in HarfBuzz's default, the language
  // of the process's LC_CTYPE, which the window layer sets to the user's for text input.
  hb_buffer_set_language(buffer_, hb_language_from_string(style_->locale ? style_->locale->c_str() : "und", -1));
  // Fills in just what is still unset, which here is the script of a run made of Common characters
  // alone. It looks at the buffer's contents, so it has to come after the text and the explicit
  // settings.
  hb_buffer_guess_segment_properties(buffer_);
  unsigned flags = HB_BUFFER_FLAG_DEFAULT;
  // Both flags depend on the whole text, so a run in the middle gets neither and is not treated as
  // if the text began or ended there.
  if (start == 0) flags |= HB_BUFFER_FLAG_BOT;
  if (end == text.size()) flags |= HB_BUFFER_FLAG_EOT;
  hb_buffer_set_flags(buffer_, hb_buffer_flags_t(flags));
  const auto features = features_for(*style_);
  hb_font_t* hb_font = face->font(run.coords);
  hb_shape(hb_font, buffer_, features.data(), unsigned(features.size()));

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, &count);
  // Turns font units into pixels: at 16 pixels and 1000 units per em, an advance of 500 becomes 8.
  const float scale = run.font_size / face->units_per_em();
  // A quarter of an em serves as the space width for tabs when the font has no space glyph.
  float space_advance = run.font_size / 4;
  if (const auto space = face->glyph_for(U' ')) space_advance = face->advance(*space, run.font_size, run.coords);

  // Glyph groups sharing a cluster value, in logical order.
  struct Group {
    // The first byte of the text the glyphs stand for; first and last bound the glyph indices,
    // last excluded.
    std::uint32_t start;
    unsigned first, last;
  };
  std::vector<Group> groups;
  for (unsigned i = 0; i < count;) {
    unsigned j = i + 1;
    while (j < count && infos[j].cluster == infos[i].cluster) ++j;
    groups.push_back({infos[i].cluster, i, j});
    i = j;
  }
  // HarfBuzz returns right-to-left glyphs in visual order, so the last group belongs to the first
  // characters. Just the groups are turned round; the glyphs inside a group stay in visual order,
  // as ShapedData expects.
  if (level & 1) std::reverse(groups.begin(), groups.end());
  // Merge groups so that every cluster starts on a grapheme boundary.
  std::vector<Group> merged;
  for (const auto& g : groups) {
    // A group joins the one before it when it starts inside a grapheme or does not move forward in
    // the text. If an e at byte 0 and its combining accent at byte 1 came as two groups, the
    // accent's would be absorbed, leaving one cluster with both glyphs. The glyph range is widened
    // on both sides because in right-to-left runs the later group has the lower indices.
    if (!merged.empty() && (!graphemes_[g.start] || g.start <= merged.back().start)) {
      merged.back().first = std::min(merged.back().first, g.first);
      merged.back().last = std::max(merged.back().last, g.last);
    } else {
      merged.push_back(g);
    }
  }
  // Makes the clusters cover the run from its very first byte, even if the first group reports a
  // later one.
  if (!merged.empty()) merged.front().start = start;
  for (std::size_t k = 0; k < merged.size(); ++k) {
    // A cluster reaches to the start of the next, so a ligature of two letters reported at byte 0
    // covers bytes 0 and 1 and leaves no gap.
    const std::uint32_t cluster_end = k + 1 < merged.size() ? merged[k + 1].start : end;
    push_cluster(merged[k].start, cluster_end, infos, positions, merged[k].first, merged[k].last, scale,
                 space_advance, rtl_paragraph);
  }
}

void RunShaper::push_cluster(std::uint32_t start, std::uint32_t end, const hb_glyph_info_t* infos,
                             const hb_glyph_position_t* positions, unsigned first, unsigned last, float scale,
                             float space_advance, bool rtl_paragraph) {
  const std::string& text = data_.text;
  // The first character decides how the whole cluster is treated: as a newline, tab, control
  // character or space.
  const char32_t c = kestrin_common::decode_utf8_scalar(std::string_view(text).substr(start)).scalar;
  ShapedCluster cluster;
  cluster.text_start = start;
  cluster.text_end = end;
  cluster.run = run_;
  cluster.glyph_start = std::uint32_t(data_.glyphs.size());
  int graphemes = 0;
  // Counts the grapheme starts inside the cluster. A ligature over three letters gives 3, and
  // letter spacing is then added three times so that it is as wide as the letters would be apart.
  for (std::uint32_t b = start; b < end; ++b) graphemes += graphemes_[b] ? 1 : 0;
  graphemes = std::max(graphemes, 1);
  std::uint16_t flags = 0;
  // A newline keeps an advance of 0 and no glyphs, and takes neither letter nor word spacing.
  if (is_newline_char(c)) {
    flags |= kNewline | kWhitespace;
  } else {
    float advance = 0;
    if (c == U'\t') {
      // Tab stops lie every eight spaces (CSS Text 3, tab-size initial value); the layout moves the
      // tab to the next one when it knows where the tab stands in its line. A tab is white space:
      // whatever glyph the font has for it (often its missing-glyph box) is not drawn.
      advance = 8 * space_advance;
      flags |= kTab;
    } else if (!is_control_char(c)) {  // the other control characters draw nothing and take no room
      for (unsigned i = first; i < last; ++i) {
        // HarfBuzz measures y upwards and ShapedGlyph downwards, hence the changed sign.
        data_.glyphs.push_back({infos[i].codepoint, float(positions[i].x_offset) * scale,
                                -float(positions[i].y_offset) * scale, float(positions[i].x_advance) * scale});
        advance += float(positions[i].x_advance) * scale;
      }
      advance += style_->letter_spacing * float(graphemes);
    }
    // Measured by how much the glyph list grew, so it is 0 for tabs and control characters.
    cluster.glyph_count = std::uint32_t(data_.glyphs.size()) - cluster.glyph_start;
    if (is_word_separator(c)) {
      advance += style_->word_spacing;
      flags |= kWordSeparator;
    }
    if (is_hanging_whitespace(c)) flags |= kWhitespace;
    cluster.advance = advance;
  }
  if (graphemes > 1) flags |= kMultiGrapheme;
  // The table says whether a line may break before a byte, so the entry at the cluster's end tells
  // about a break after it.
  if (breaks_[end] == kSoftBreak) flags |= kSoftBreakAfter;
  if (breaks_[end] == kHardBreak) flags |= kHardBreakAfter;
  // overflow-wrap only acts where lines may wrap at all (CSS Text 3, section 5.5).
  if (style_->text_wrap_mode == TextWrapMode::Wrap) {
    if (style_->overflow_wrap != OverflowWrap::Normal) flags |= kEmergencyBreak;
    if (style_->overflow_wrap == OverflowWrap::Anywhere) flags |= kBreakAnywhere;
  }
  if (rtl_paragraph) flags |= kRtlParagraph;
  cluster.flags = flags;
  data_.clusters.push_back(cluster);
}

// Picks the character pairs that word-break acts on. Pairs with a space or punctuation mark keep
// the opportunities the analyzer found.
bool letter_or_number(char32_t c) { return u_isalnum(UChar32(c)); }

}  // namespace

// One HarfBuzz buffer is owned here and cleared for each run, which spares an allocation per run.
Shaper::Shaper() : buffer_(hb_buffer_create()) {}

Shaper::~Shaper() { hb_buffer_destroy(buffer_); }

std::shared_ptr<ShapedData> Shaper::shape(FontContext& fonts, const ShapeInput& input) {
  auto data = std::make_shared<ShapedData>();
  // Offsets in the result count in this text, which differs from the input's when invalid UTF-8
  // had to be replaced.
  data->text = kestrin_common::is_valid_utf8(input.text) ? input.text : kestrin_common::utf8_lossy(input.text);
  const std::string& text = data->text;
  // About one cluster and one glyph per byte of text, so that shaping does not grow them step by step.
  data->clusters.reserve(text.size());
  data->glyphs.reserve(text.size());
  for (const auto& s : input.styles) data->styles.push_back(scaled_style(s, input.scale));
  // With at least one style, styles[0] and the clamp of style indices below are valid even if the
  // caller gave none.
  if (data->styles.empty()) data->styles.push_back(scaled_style(TextStyle{}, input.scale));

  // The analyzer works on UTF-16, but its tables differ: breaks_ and graphemes_ are indexed by
  // byte of the UTF-8 text, the two level tables by UTF-16 unit.
  utf16_.assign(text);
  // Lines are broken by the rules of the first style's language throughout, whereas shaping uses
  // the language of each run's style.
  const std::string locale = data->styles[0].locale.value_or("");
  analyzer_.line_breaks(utf16_, locale, breaks_);
  analyzer_.grapheme_starts(utf16_, graphemes_);
  data->rtl = analyzer_.bidi_levels(utf16_, levels_, paragraph_levels_);

  // Code points with their level, script and style.
  std::vector<CodePoint> cps;
  cps.reserve(utf16_.units.size());
  {
    // This only moves forward, so the input's style runs must be sorted by range. Text beyond the
    // last run takes that run's style.
    std::size_t run = 0;
    std::size_t unit = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
      const auto d = kestrin_common::decode_utf8_scalar(std::string_view(text).substr(offset));
      CodePoint cp;
      cp.byte = std::uint32_t(offset);
      cp.c = d.scalar;
      cp.level = levels_.empty() ? 0 : levels_[unit];
      cp.paragraph_level = paragraph_levels_.empty() ? 0 : paragraph_levels_[unit];
      UErrorCode status = U_ZERO_ERROR;
      cp.script = uscript_getScript(UChar32(cp.c), &status);
      if (U_FAILURE(status)) cp.script = USCRIPT_COMMON;
      // Unknown scripts count as common too, so an unassigned character does not cut a run in two.
      cp.common = cp.script == USCRIPT_COMMON || cp.script == USCRIPT_INHERITED || cp.script == USCRIPT_UNKNOWN;
      while (run + 1 < input.runs.size() && input.runs[run].range.end <= offset) ++run;
      cp.style = input.runs.empty() ? 0 : std::min<std::uint32_t>(input.runs[run].style,
                                                                   std::uint32_t(data->styles.size() - 1));
      cps.push_back(cp);
      // Keeps the UTF-16 position in step with the byte offset. U+1F600 takes two units and four
      // bytes, so unit grows by 2 and offset by 4.
      unit += cp.c >= 0x10000 ? 2 : 1;
      offset += d.length;
    }
  }
  // Inline boxes split clusters and allow breaks on both sides, unless the text beside them may not
  // wrap (the root's style decides where there is no text).
  auto may_wrap_at = [&](std::size_t byte) {
    // Finds the first code point at or after the box; its predecessor is the text on the other
    // side. Both sides that exist must allow wrapping.
    const auto after = std::lower_bound(cps.begin(), cps.end(), byte,
                                        [](const CodePoint& cp, std::size_t b) { return cp.byte < b; });
    bool wraps = true;
    if (after != cps.end()) wraps = data->styles[after->style].text_wrap_mode == TextWrapMode::Wrap;
    if (after != cps.begin()) {
      wraps = wraps && data->styles[std::prev(after)->style].text_wrap_mode == TextWrapMode::Wrap;
    }
    if (cps.empty()) wraps = data->styles[0].text_wrap_mode == TextWrapMode::Wrap;
    return wraps;
  };
  for (const auto index : input.box_indices) {
    if (index > text.size()) continue;
    // Marking a grapheme start keeps the merging of glyph groups from joining text across the box.
    graphemes_[index] = 1;
    // A hard break already at this place stays one.
    if (breaks_[index] == kNoBreak && may_wrap_at(index)) breaks_[index] = kSoftBreak;
  }
  // word-break and text-wrap-mode adjust the break opportunities (CSS Text 3/4).
  for (std::size_t k = 1; k < cps.size(); ++k) {
    const auto& before = data->styles[cps[k - 1].style];
    const auto& after = data->styles[cps[k].style];
    auto& brk = breaks_[cps[k].byte];
    if (brk == kSoftBreak) {
      // One side that may not wrap is enough to remove the opportunity. Hard breaks match neither
      // branch and stay.
      if (before.text_wrap_mode == TextWrapMode::NoWrap || after.text_wrap_mode == TextWrapMode::NoWrap) {
        brk = kNoBreak;
      } else if (before.word_break == WordBreak::KeepAll && letter_or_number(cps[k - 1].c) &&
                 letter_or_number(cps[k].c)) {
        brk = kNoBreak;
      }
    } else if (brk == kNoBreak && graphemes_[cps[k].byte] && before.word_break == WordBreak::BreakAll &&
               before.text_wrap_mode == TextWrapMode::Wrap && letter_or_number(cps[k - 1].c) &&
               letter_or_number(cps[k].c)) {
      // Grapheme starts are required above, so a letter is not torn from its accent. The text abc
      // gains soft breaks at bytes 1 and 2.
      brk = kSoftBreak;
    }
  }

  for (const auto index : input.box_indices) {
    // Copied after the style rules have changed the table, so it agrees with the flags the
    // clusters get. A box beyond the text still gets an entry, which keeps the list parallel to
    // the boxes given.
    data->box_breaks.push_back(index <= text.size() ? breaks_[index] : std::uint8_t(kNoBreak));
  }

  // Fonts of each style's stack. A font's file is read only when text is set in it (or its metrics
  // make a line): a generic family stands for every family the system names for it, and most text
  // needs only the first.
  struct StackFont {
    QueryCandidate candidate;
    std::optional<std::optional<QueryFont>> loaded;  // outer: tried; inner: readable
  };
  // Filled on first use of a style. The outer vector has its final size from the start, so
  // references returned by stack_for stay valid.
  std::vector<std::optional<std::vector<StackFont>>> stacks(data->styles.size());
  auto stack_for = [&](std::uint32_t style) -> std::vector<StackFont>& {
    auto& stack = stacks[style];
    if (!stack) {
      stack.emplace();
      auto query = fonts.query();
      query.set_families(data->styles[style].font_stack);
      query.set_attributes(data->styles[style].font_attributes());
      for (const auto& candidate : query.candidates()) stack->push_back(StackFont{candidate, std::nullopt});
    }
    return *stack;
  };
  auto loaded = [&](StackFont& font) -> const std::optional<QueryFont>& {
    // A failed load is remembered as well, as a set outer value with an empty inner one, so the
    // file is not tried again.
    if (!font.loaded) font.loaded = fonts.query().load(font.candidate);
    return *font.loaded;
  };
  // The first font of the stack whose file can be read.
  auto first_readable = [&](std::vector<StackFont>& stack) -> std::optional<QueryFont> {
    for (auto& font : stack) {
      if (const auto& f = loaded(font)) return f;
    }
    return std::nullopt;
  };
  std::map<std::pair<FamilyId, std::size_t>, std::optional<QueryFont>> fallback_fonts;
  auto fallback_font = [&](char32_t c, const TextStyle& style) -> std::optional<QueryFont> {
    const auto wanted = style.font_attributes();
    const auto found = fonts.collection.fallback_for(c, wanted);
    if (!found) return std::nullopt;
    auto it = fallback_fonts.find(*found);
    if (it != fallback_fonts.end()) return it->second;
    std::optional<QueryFont> font;
    const auto& info = fonts.collection.family(found->first)->fonts[found->second];
    if (auto blob = fonts.source_cache.get(info.source)) {
      font = QueryFont{found->first, found->second, FontData{*blob, info.index}, info.attributes,
                       synthesis_for(info.attributes, wanted), &info};
    }
    fallback_fonts.emplace(*found, font);
    return font;
  };

  // Each style's first font; the root style's makes the strut.
  data->style_metrics.reserve(data->styles.size());
  for (std::uint32_t s = 0; s < data->styles.size(); ++s) {
    const auto& style = data->styles[s];
    std::optional<QueryFont> font = first_readable(stack_for(s));
    // Where no font of the stack can be read, a space stands in for the text to find a system font
    // whose metrics can be used.
    if (!font) font = fallback_font(U' ', style);
    Face* face = font ? fonts.faces().get(font->data) : nullptr;
    data->style_metrics.push_back(face ? face->metrics(style.font_size) : missing_font_metrics(style.font_size));
  }
  data->strut_metrics = data->style_metrics.front();
  data->strut_line_height = line_height_for(data->styles[0], data->strut_metrics);

  RunShaper shaper(fonts, *data, buffer_, breaks_, graphemes_);
  std::size_t run_begin = 0;
  std::optional<QueryFont> run_font;
  std::uint32_t run_style = 0;
  std::uint8_t run_level = 0;
  UScriptCode run_script = USCRIPT_COMMON;
  bool run_script_known = false;
  // Shapes the code points from run_begin up to run_end with the run state gathered so far. An
  // empty range does nothing, which covers both the first grapheme, where no run is open yet, and
  // empty text.
  auto flush = [&](std::size_t run_end) {
    if (run_end <= run_begin) return;
    const std::uint32_t start = cps[run_begin].byte;
    const std::uint32_t end = run_end < cps.size() ? cps[run_end].byte : std::uint32_t(text.size());
    shaper.shape(start, end, run_font, run_style, run_level, run_script, cps[run_begin].paragraph_level & 1);
  };

  // Has room for a box at the very end of the text. A box starts a new run, so no ligature or
  // kerning reaches across it.
  std::vector<bool> box_at(text.size() + 1, false);
  for (const auto index : input.box_indices) {
    if (index <= text.size()) box_at[index] = true;
  }

  for (std::size_t g = 0; g < cps.size();) {
    std::size_t g_end = g + 1;
    while (g_end < cps.size() && !graphemes_[cps[g_end].byte]) ++g_end;
    // The first code point settles style, level and script for the whole grapheme; the font must
    // suit all of its characters.
    const auto& cp = cps[g];
    const auto& style = data->styles[cp.style];
    auto covers = [&](const FontInfo& f) {
      for (std::size_t k = g; k < g_end; ++k) {
        // Characters that are ignorable for coverage do not count against a font, so a grapheme
        // made of nothing else is covered by any font.
        if (!is_ignorable_for_coverage(cps[k].c) && !f.has_char(cps[k].c)) return false;
      }
      return true;
    };
    std::optional<QueryFont> font;
    // The style must match because another style may have another stack. A comma after a word set
    // in the stack's second font thus stays in that font even if the first has a comma.
    if (cp.common && run_font && run_style == cp.style && g > run_begin && covers(*run_font->info)) {
      font = run_font;  // punctuation and spaces stay in the font of the text around them
    } else {
      auto& stack = stack_for(cp.style);
      for (auto& f : stack) {
        // Coverage comes from the font's listed information, so the file is read just for a font
        // that fits. If reading fails, the search goes on down the stack.
        if (covers(*f.candidate.info) && loaded(f)) {
          font = loaded(f);
          break;
        }
      }
      if (!font) {
        // Fallback is looked up for a single character: the grapheme's first that matters for
        // coverage, or its first of all when none does.
        char32_t key = cp.c;
        for (std::size_t k = g; k < g_end; ++k) {
          if (!is_ignorable_for_coverage(cps[k].c)) {
            key = cps[k].c;
            break;
          }
        }
        font = fallback_font(key, style);
        // With no fallback either, any readable font of the stack is taken, though it lacks the
        // character. If that fails too, the run is shaped without a font.
        if (!font) font = first_readable(stack);
      }
    }
    // Common characters (spaces, punctuation) join the script of the run they are in (UAX #24).
    const bool script_change = !cp.common && run_script_known && cp.script != run_script;
    const bool starts_new = g == 0 || cp.style != run_style || cp.level != run_level || script_change ||
                            !same_font(font, run_font) || box_at[cp.byte];
    if (starts_new) {
      // The finished run must be shaped before the lines below overwrite the state that flush
      // reads.
      flush(g);
      run_begin = g;
      run_font = font;
      run_style = cp.style;
      run_level = cp.level;
      run_script = cp.script;
      run_script_known = !cp.common;
    } else if (!cp.common && !run_script_known) {
      // A run that began with common characters takes the first real script it meets. In "(abc"
      // the bracket opens the run as Common and the a makes it Latin; as shaping waits for the
      // flush, the bracket is shaped as Latin too.
      run_script = cp.script;
      run_script_known = true;
    }
    g = g_end;
  }
  // The last run has no successor to trigger its shaping. Empty text yields no runs or clusters,
  // but the strut and style metrics above are already in place for an empty line.
  flush(cps.size());
  return data;
}

}  // namespace pelvar
