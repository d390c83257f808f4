#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
};
struct None {};
}  // namespace resource

using Resource = std::variant<resource::None, resource::Image, resource::Svg, resource::Css, resource::Font>;

}  // namespace brastel_dom::net
