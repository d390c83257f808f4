#pragma once

#include <cstdint>
#include <optional>

namespace pelvar {

// How an inline box takes part in its line: in flow it takes its width; an absolutely positioned or a
// floated box only records where the line would have put it.
enum class InlineBoxKind : std::uint8_t { InFlow = 0, OutOfFlow = 1, Floated = 2 };

// vertical-align of an atomic inline box (CSS 2, 10.8.1), against the root inline box of the line:
// its baseline, the middle of its x-height, the top and bottom of its font's content area, or the
// top and bottom of the line box; `Shift` raises the box's baseline by `shift` above the baseline.
enum class InlineBoxAlign : std::uint8_t { Baseline, Middle, TextTop, TextBottom, Top, Bottom, Shift };

// An atomic box inside the text (an image, an inline-block), sitting before the character at `index`.
// It is never broken. Its baseline is `baseline` below its top edge, or its bottom edge when it has
// none.
struct InlineBox {
  std::uint64_t id = 0;
  std::size_t index = 0;  // UTF-8 byte offset in the layout's text
  float width = 0;
  float height = 0;
  InlineBoxKind kind = InlineBoxKind::InFlow;
  std::optional<float> baseline;
  InlineBoxAlign align = InlineBoxAlign::Baseline;
  float shift = 0;
  friend bool operator==(const InlineBox&, const InlineBox&) = default;
};

}  // namespace pelvar
