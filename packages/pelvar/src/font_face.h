#pragma once

#include <hb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "pelvar/blob.h"
#include "pelvar/font_attributes.h"
#include "pelvar/font_metrics.h"

// HarfBuzz objects for the fonts the engine has touched. Internal to the engine: callers use the
// FontContext operations built on it.
namespace pelvar {

struct HbFontDeleter {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
using HbFontPtr = std::unique_ptr<hb_font_t, HbFontDeleter>;

// One face of a font file, ready for shaping. The HarfBuzz font is scaled to font units, so positions
// are multiplied by size / units_per_em.
class Face {
 public:
  // None when the bytes hold no usable face at that index.
  [[nodiscard]] static std::unique_ptr<Face> create(const FontData& data);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  [[nodiscard]] const FontData& data() const { return data_; }
  [[nodiscard]] float units_per_em() const { return upem_; }
  [[nodiscard]] hb_face_t* hb_face() const { return face_; }
  // The HarfBuzz font at the default instance, or at the given normalised coordinates.
  [[nodiscard]] hb_font_t* font(std::span<const NormalizedCoord> coords = {});

  [[nodiscard]] std::optional<std::uint32_t> glyph_for(char32_t c) const;
  [[nodiscard]] float advance(std::uint32_t glyph, float size, std::span<const NormalizedCoord> coords = {});
  [[nodiscard]] FontMetrics metrics(float size, std::span<const NormalizedCoord> coords = {});
  // Normalises user-space axis values against the font's axes; empty for a font without axes.
  [[nodiscard]] std::vector<NormalizedCoord> normalize(std::span<const FontVariation> variations) const;
  [[nodiscard]] bool is_variable() const { return axis_count_ > 0; }
  [[nodiscard]] bool has_axis(Tag tag) const;

 private:
  Face() = default;

  FontData data_;
  hb_blob_t* blob_ = nullptr;
  hb_face_t* face_ = nullptr;
  HbFontPtr base_font_;
  std::map<std::vector<NormalizedCoord>, HbFontPtr> instances_;
  float upem_ = 1000;
  unsigned axis_count_ = 0;
  float average_char_units_ = 0;   // OS/2 xAvgCharWidth; 0 when the font records none
  float bounding_width_units_ = 0;  // head xMax - xMin
};

// Faces by (blob id, face index).
class FaceCache {
 public:
  // None when the data is not a font. Faces whose bytes nobody else holds any more (a font file the
  // source cache let go and no layout uses) are dropped first, so re-read files do not pile up.
  [[nodiscard]] Face* get(const FontData& data);
  void clear() { faces_.clear(); }
  [[nodiscard]] std::size_t size() const { return faces_.size(); }

 private:
  struct Key {
    std::uint64_t blob;
    std::uint32_t index;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return std::hash<std::uint64_t>()(k.blob * 31 + k.index); }
  };
  std::unordered_map<Key, std::unique_ptr<Face>, KeyHash> faces_;
};

}  // namespace pelvar
