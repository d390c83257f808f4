#pragma once

// What fills, strokes and glyph runs are painted with.

#include <any>
#include <cstdint>
#include <memory>
#include <variant>

#include "ambrel/color.h"
#include "ambrel/gradient.h"
#include "ambrel/image.h"
#include "ambrel/stroke.h"
#include "ambrel/style.h"

namespace ambrel::types {

// The paint record of a custom paint source (a canvas): the source and the size it is drawn at.
struct CustomPaint {
  std::uint64_t source_id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  friend constexpr bool operator==(const CustomPaint&, const CustomPaint&) = default;
};

// A shared, type-erased payload (immutable, so safe to share between threads). The back end
// understands a `CustomPaint` payload and paints nothing for any other.
struct CustomPayload {
  std::shared_ptr<const std::any> value;

  [[nodiscard]] static CustomPayload of(CustomPaint paint) {
    return {std::make_shared<const std::any>(paint)};
  }
  [[nodiscard]] const CustomPaint* custom_paint() const {
    return value ? std::any_cast<CustomPaint>(value.get()) : nullptr;
  }
};

// An owned paint, in this order: solid colour, gradient, image brush, custom payload.
using Paint = std::variant<Color, Gradient, ImageBrush, CustomPayload>;

// A borrowed paint of the same four kinds; a colour is carried by value, so one can be passed
// wherever a paint is expected.
class PaintRef {
 public:
  PaintRef(const Color& color) : value_(color) {}
  PaintRef(const Gradient& gradient) : value_(&gradient) {}
  PaintRef(const ImageBrush& image) : value_(&image) {}
  PaintRef(const CustomPayload& custom) : value_(&custom) {}
  PaintRef(const Paint& paint);

  [[nodiscard]] const Color* solid() const { return std::get_if<Color>(&value_); }
  [[nodiscard]] const Gradient* gradient() const { return pointee<Gradient>(); }
  [[nodiscard]] const ImageBrush* image() const { return pointee<ImageBrush>(); }
  [[nodiscard]] const CustomPayload* custom() const { return pointee<CustomPayload>(); }

 private:
  template <class T>
  [[nodiscard]] const T* pointee() const {
    const auto* p = std::get_if<const T*>(&value_);
    return p ? *p : nullptr;
  }
  std::variant<Color, const Gradient*, const ImageBrush*, const CustomPayload*> value_;
};

inline PaintRef::PaintRef(const Paint& paint)
    : value_(std::visit(
          [](const auto& p) -> std::variant<Color, const Gradient*, const ImageBrush*, const CustomPayload*> {
            if constexpr (std::is_same_v<std::decay_t<decltype(p)>, Color>) {
              return p;
            } else {
              return &p;
            }
          },
          paint)) {}

// The style of a glyph run: filled, or stroked with a stroke style (borrowed).
class StyleRef {
 public:
  StyleRef(Fill fill) : fill_(fill) {}
  StyleRef(const Stroke& stroke) : stroke_(&stroke) {}
  [[nodiscard]] const Stroke* stroke() const { return stroke_; }
  [[nodiscard]] Fill fill() const { return fill_; }

 private:
  Fill fill_ = Fill::NonZero;
  const Stroke* stroke_ = nullptr;
};

}  // namespace ambrel::types
