#pragma once

#include <cstdint>

namespace pelvar {

// How an inline box takes part in its line: in flow it takes its width; an absolutely positioned or a
// floated box only records where the line would have put it.
enum class InlineBoxKind : std::uint8_t { InFlow = 0, OutOfFlow = 1, Floated = 2 };

// An atomic box inside the text (an image, an inline-block), sitting before the character at `index`.
// It is never broken and sits on the baseline.
struct InlineBox {
  std::uint64_t id = 0;
  std::size_t index = 0;  // UTF-8 byte offset in the layout's text
  float width = 0;
  float height = 0;
  InlineBoxKind kind = InlineBoxKind::InFlow;
};

}  // namespace pelvar
