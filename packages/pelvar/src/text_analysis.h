#pragma once

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Unicode analysis of a text through ICU: bidi levels (UAX #9), grapheme clusters (UAX #29), line break
// opportunities (UAX #14) and word boundaries. Internal to the engine.
namespace pelvar {

// Code points of a UTF-8 text with their UTF-16 positions, as ICU works in UTF-16.
struct Utf16Text {
  std::vector<char16_t> units;
  std::vector<std::uint32_t> unit_to_byte;  // size units + 1

  void assign(std::string_view text);
};

enum BreakKind : std::uint8_t { kNoBreak = 0, kSoftBreak = 1, kHardBreak = 2 };

// Reusable ICU objects; opening break iterators is expensive, so they are kept per locale.
class TextAnalyzer {
 public:
  TextAnalyzer();
  ~TextAnalyzer();
  TextAnalyzer(const TextAnalyzer&) = delete;
  TextAnalyzer& operator=(const TextAnalyzer&) = delete;

  // Per byte of `text` (+1): whether a line may or must break before that byte.
  void line_breaks(const Utf16Text& text, const std::string& locale, std::vector<std::uint8_t>& out);
  // Per byte (+1): whether a grapheme cluster starts there (true at 0 and at the end).
  void grapheme_starts(const Utf16Text& text, std::vector<std::uint8_t>& out);
  // Byte offsets of the word boundaries, in order, including 0 and the end.
  void word_boundaries(const Utf16Text& text, const std::string& locale, std::vector<std::uint32_t>& out);
  // Bidi levels per UTF-16 unit and the level of each unit's paragraph; first paragraph's direction.
  bool bidi_levels(const Utf16Text& text, std::vector<std::uint8_t>& levels,
                   std::vector<std::uint8_t>& paragraph_levels);

 private:
  UBreakIterator* iterator(UBreakIteratorType type, const std::string& locale);

  UBiDi* bidi_ = nullptr;
  std::map<std::pair<int, std::string>, UBreakIterator*> iterators_;
};

// A word-boundary segment of a text; `is_word` when it holds a letter or digit.
struct WordSegment {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool is_word = false;
};

// Grapheme cluster boundaries (including 0 and the end) and word segments of a short text, with ICU
// iterators kept per thread.
[[nodiscard]] std::vector<std::uint32_t> grapheme_boundaries(std::string_view text);
[[nodiscard]] std::vector<WordSegment> word_segments(std::string_view text);

[[nodiscard]] bool is_newline_char(char32_t c);
[[nodiscard]] bool is_hanging_whitespace(char32_t c);
[[nodiscard]] bool is_word_separator(char32_t c);
// The control characters (general category Cc: U+0000 to U+001F and U+007F to U+009F).
[[nodiscard]] bool is_control_char(char32_t c);
// Characters that draw nothing and need no font of their own (controls, joiners, variation selectors).
[[nodiscard]] bool is_ignorable_for_coverage(char32_t c);

}  // namespace pelvar
