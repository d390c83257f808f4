#pragma once

// Text rules of the view's text-input handling that do not depend on the platform.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace tarnel::native {

// The absent location of a text range (every bit set).
inline constexpr std::uint64_t no_location = ~std::uint64_t{0};

// Byte offset in UTF-8 text of the first character whose UTF-16 index is at least `index`; the
// text's byte length when the index lies past its end. Characters above U+FFFF count as two units.
[[nodiscard]] std::size_t byte_offset_of_utf16_index(std::string_view text, std::uint64_t index);

// The composition cursor of marked text with a selected range given in UTF-16 units: nothing
// when the location is absent, else the byte offsets of the range's start and end (the end
// saturating at the absent location).
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> marked_text_cursor(std::string_view text,
                                                                                 std::uint64_t location,
                                                                                 std::uint64_t length);

// Whether inserted text reaches the handler: not empty and free of characters below 32 and from
// 127 to 159.
[[nodiscard]] bool is_insertable_text(std::string_view text);

}  // namespace tarnel::native
