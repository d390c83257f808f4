#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "brastel_dom/cressa/style_engine.h"
#include "brastel_dom/node/element.h"
#include "brastel_traits/net.h"

namespace brastel_dom::net {

// Which image of an element a request fills: its own, or a CSS background layer.
struct ImageKind {
  enum class Kind : std::uint8_t { ElementImage, Background };
  Kind kind = Kind::ElementImage;
  std::size_t layer = 0;  // the background layer, for Background

  [[nodiscard]] static ImageKind element_image() noexcept { return {}; }
  [[nodiscard]] static ImageKind background(std::size_t index) noexcept { return {Kind::Background, index}; }
  friend bool operator==(const ImageKind&, const ImageKind&) = default;
};

// A decoded resource, ready for the document to apply.
namespace resource {
struct Image {
  ImageKind kind;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // RGBA8, rows top to bottom
};
struct Svg {
  ImageKind kind;
  std::shared_ptr<const SvgTree> tree;
};
struct Css {
  cressa::SharedStylesheet sheet;
};
struct Font {
  brastel_traits::net::SharedBytes bytes;
  // The family the @font-face rule names: the faces are found under this name, whatever the font
  // file calls itself.
  std::string family;
};
// A sheet named by @import arrived and was put into its rule: the sheets holding it cascade anew.
struct ImportedSheet {};
struct None {};
}  // namespace resource

using Resource =
    std::variant<resource::None, resource::Image, resource::Svg, resource::Css, resource::Font, resource::ImportedSheet>;

// What a request was made for; an answer that failed ends the request's waiting state by it.
enum class RequestKind : std::uint8_t { Other, Image, Stylesheet, ImportedStylesheet, Font };

}  // namespace brastel_dom::net
