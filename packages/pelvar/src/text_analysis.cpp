/*
 * Converts UTF-8 text to UTF-16, runs ICU's segmentation and bidi algorithms on it, and maps the
 * segmentation results back to byte offsets. Utf16Text::assign has to run first, as the analysis
 * methods read its units and its byte map. Break iterators are opened on demand and shared by
 * later calls, which set their text anew each time. The free functions near the end wrap this for
 * a single string, with one analyzer per thread, or classify single code points.
 */
#include "pelvar/text_analysis.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "kestrin_common/utf8.h"

namespace pelvar {

void Utf16Text::assign(std::string_view text) {
  units.clear();
  unit_to_byte.clear();
  units.reserve(text.size());
  unit_to_byte.reserve(text.size() + 1);
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto d = kestrin_common::decode_utf8_scalar(text.substr(offset));
    const char32_t c = d.scalar;
    if (c >= 0x10000) {
      // Both halves of a surrogate pair map to the first byte of the character: U+1F600 becomes
      // 0xD83D 0xDE00, each with the same offset.
      units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
      unit_to_byte.push_back(std::uint32_t(offset));
      unit_to_byte.push_back(std::uint32_t(offset));
    } else {
      units.push_back(char16_t(c));
      unit_to_byte.push_back(std::uint32_t(offset));
    }
    offset += d.length;
  }
  // The extra entry maps the end position to the text's byte length, which the analysis methods
  // read through back(), even for empty text.
  unit_to_byte.push_back(std::uint32_t(text.size()));
}

TextAnalyzer::TextAnalyzer() : bidi_(ubidi_open()) {}

TextAnalyzer::~TextAnalyzer() {
  for (auto& [key, it] : iterators_) ubrk_close(it);
  if (bidi_) ubidi_close(bidi_);
}

// Looks up by type and locale, and on a miss opens and keeps a new iterator, which the destructor
// closes. The caller must not close it and has to check for null.
UBreakIterator* TextAnalyzer::iterator(UBreakIteratorType type, const std::string& locale) {
  const auto key = std::pair{int(type), locale};
  auto it = iterators_.find(key);
  if (it != iterators_.end()) return it->second;
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* created = ubrk_open(type, locale.empty() ? "" : locale.c_str(), nullptr, 0, &status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    created = ubrk_open(type, "", nullptr, 0, &status);
    if (U_FAILURE(status)) created = nullptr;
  }
  // A null left by two failed attempts is kept as well, so later calls do not try to open it
  // again.
  iterators_.emplace(key, created);
  return created;
}

void TextAnalyzer::line_breaks(const Utf16Text& text, const std::string& locale, std::vector<std::uint8_t>& out) {
  const std::size_t bytes = text.unit_to_byte.back();
  out.assign(bytes + 1, kNoBreak);
  UBreakIterator* it = iterator(UBRK_LINE, locale);
  if (!it || text.units.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  ubrk_setText(it, reinterpret_cast<const UChar*>(text.units.data()), std::int32_t(text.units.size()), &status);
  if (U_FAILURE(status)) return;
  // Starting after 0 keeps the start of the text from being marked as a break. In "a\nb" the
  // boundary at unit 2 is hard, so out[2] becomes kHardBreak.
  for (std::int32_t b = ubrk_following(it, 0); b != UBRK_DONE; b = ubrk_next(it)) {
    if (std::size_t(b) >= text.units.size()) break;
    const bool hard = ubrk_getRuleStatus(it) >= UBRK_LINE_HARD;
    out[text.unit_to_byte[std::size_t(b)]] = hard ? kHardBreak : kSoftBreak;
  }
  // ICU reports no boundary at the end of the text; a final line break still ends a line there.
  const char16_t last = text.units.back();
  if (last == 0x0A || last == 0x0B || last == 0x0C || last == 0x0D || last == 0x85 || last == 0x2028 ||
      last == 0x2029) {
    out[bytes] = kHardBreak;
  }
}

void TextAnalyzer::grapheme_starts(const Utf16Text& text, std::vector<std::uint8_t>& out) {
  const std::size_t bytes = text.unit_to_byte.back();
  out.assign(bytes + 1, 0);
  // Set before ICU runs, so if the iterator fails, the whole text counts as one cluster. For empty
  // text both writes hit the same slot.
  out[0] = 1;
  out[bytes] = 1;
  UBreakIterator* it = iterator(UBRK_CHARACTER, "");
  if (!it || text.units.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  ubrk_setText(it, reinterpret_cast<const UChar*>(text.units.data()), std::int32_t(text.units.size()), &status);
  if (U_FAILURE(status)) return;
  for (std::int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) {
    out[text.unit_to_byte[std::min(std::size_t(b), text.units.size())]] = 1;
  }
}

void TextAnalyzer::word_boundaries(const Utf16Text& text, const std::string& locale,
                                   std::vector<std::uint32_t>& out) {
  out.clear();
  out.push_back(0);
  UBreakIterator* it = iterator(UBRK_WORD, locale);
  if (it && !text.units.empty()) {
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(it, reinterpret_cast<const UChar*>(text.units.data()), std::int32_t(text.units.size()),
                 &status);
    if (U_SUCCESS(status)) {
      for (std::int32_t b = ubrk_following(it, 0); b != UBRK_DONE; b = ubrk_next(it)) {
        out.push_back(text.unit_to_byte[std::min(std::size_t(b), text.units.size())]);
      }
    }
  }
  // If ICU failed, this leaves the whole text as one segment; empty text keeps the single entry 0.
  if (out.back() != text.unit_to_byte.back()) out.push_back(text.unit_to_byte.back());
}

bool TextAnalyzer::bidi_levels(const Utf16Text& text, std::vector<std::uint8_t>& levels,
                               std::vector<std::uint8_t>& paragraph_levels) {
  const std::size_t n = text.units.size();
  levels.assign(n, 0);
  paragraph_levels.assign(n, 0);
  if (n == 0 || !bidi_) return false;
  // Text with no right-to-left characters needs no resolution at all.
  bool any_rtl = false;
  for (const char16_t u : text.units) {
    // No right-to-left character lies below U+0590. The test errs on the wide side: Chinese text
    // or a surrogate passes it too and merely costs a full resolution.
    if (u >= 0x0590) {
      any_rtl = true;
      break;
    }
  }
  if (!any_rtl) return false;
  UErrorCode status = U_ZERO_ERROR;
  // Each paragraph takes its level from its first strong character, or left-to-right if it has
  // none.
  ubidi_setPara(bidi_, reinterpret_cast<const UChar*>(text.units.data()), std::int32_t(n), UBIDI_DEFAULT_LTR,
                nullptr, &status);
  if (U_FAILURE(status)) return false;
  const UBiDiLevel* resolved = ubidi_getLevels(bidi_, &status);
  if (U_FAILURE(status) || !resolved) return false;
  // The array belongs to bidi_ and is only good until the next text is set, so the levels are
  // copied out.
  for (std::size_t i = 0; i < n; ++i) levels[i] = resolved[i];
  const std::int32_t paragraphs = ubidi_countParagraphs(bidi_);
  bool first_rtl = false;
  for (std::int32_t p = 0; p < paragraphs; ++p) {
    std::int32_t start = 0, limit = 0;
    UBiDiLevel level = 0;
    ubidi_getParagraphByIndex(bidi_, p, &start, &limit, &level, &status);
    if (U_FAILURE(status)) break;
    for (std::int32_t i = start; i < limit && std::size_t(i) < n; ++i) paragraph_levels[std::size_t(i)] = level;
    if (p == 0) first_rtl = level & 1;
  }
  return first_rtl;
}

namespace {

// An ICU iterator holds a text and a position, so threads cannot use one at the same time.
TextAnalyzer& thread_analyzer() {
  thread_local TextAnalyzer analyzer;
  return analyzer;
}

}  // namespace

std::vector<std::uint32_t> grapheme_boundaries(std::string_view text) {
  Utf16Text u;
  u.assign(text);
  std::vector<std::uint8_t> starts;
  thread_analyzer().grapheme_starts(u, starts);
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (starts[i]) out.push_back(std::uint32_t(i));
  }
  return out;
}

std::vector<WordSegment> word_segments(std::string_view text) {
  Utf16Text u;
  u.assign(text);
  std::vector<std::uint32_t> bounds;
  thread_analyzer().word_boundaries(u, "", bounds);
  std::vector<WordSegment> out;
  // Neighbouring bounds form the segments: "hi there" has bounds 0, 2, 3, 8 and gives a word, a
  // space and a word. Empty text has one bound and so no segments.
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    WordSegment segment{bounds[i], bounds[i + 1], false};
    for (std::size_t b = segment.start; b < segment.end;) {
      const auto d = kestrin_common::decode_utf8_scalar(text.substr(b));
      if (u_isalnum(UChar32(d.scalar))) {
        segment.is_word = true;
        break;
      }
      b += d.length;
    }
    out.push_back(segment);
  }
  return out;
}

// line_breaks tests the last unit against the same seven values, so the two lists must change
// together.
bool is_newline_char(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The no-break spaces U+00A0, U+2007 and U+202F are not in the set; U+2007 is the gap between the
// two ranges.
bool is_hanging_whitespace(char32_t c) {
  return c == 0x20 || c == 0x09 || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) ||
         c == 0x205F || c == 0x3000 || is_newline_char(c);
}

bool is_word_separator(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1361 || c == 0x10100 || c == 0x10101 || c == 0x1039F || c == 0x1091F;
}

bool is_control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_ignorable_for_coverage(char32_t c) {
  return is_control_char(c) || c == 0xAD || c == 0x34F || c == 0x61C ||
         (c >= 0x180B && c <= 0x180E) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

}  // namespace pelvar
