#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "svg_tree/tree.h"

namespace svg_tree::parser {

// Parses a document; `image_nesting` counts the SVG images around it.
[[nodiscard]] std::expected<Tree, Error> parse_tree(std::string_view text, const Options& options,
                                                    std::uint32_t image_nesting);

}  // namespace svg_tree::parser
