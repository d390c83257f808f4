#pragma once

// Image brushes: pixels in a shared blob and how they are sampled.

#include <cstdint>

#include "ambrel/blob.h"
#include "ambrel/gradient.h"

namespace ambrel::types {

enum class ImageFormat : std::uint8_t { Rgba8, Bgra8 };
enum class ImageAlphaType : std::uint8_t { Alpha, AlphaPremultiplied };
enum class ImageQuality : std::uint8_t { Low, Medium, High };

struct ImageData {
  Blob data;  // rows from the top, width × 4 bytes each
  ImageFormat format = ImageFormat::Rgba8;
  ImageAlphaType alpha_type = ImageAlphaType::Alpha;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ImageSampler {
  Extend x_extend = Extend::Pad;
  Extend y_extend = Extend::Pad;
  ImageQuality quality = ImageQuality::Medium;
  float alpha = 1.0f;
};

struct ImageBrush {
  ImageData image;
  ImageSampler sampler;
};

}  // namespace ambrel::types
