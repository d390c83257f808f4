#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pelvar/blob.h"
#include "pelvar/font_attributes.h"
#include "pelvar/font_collection.h"
#include "pelvar/font_face.h"
#include "pelvar/font_metrics.h"
#include "pelvar/source_cache.h"

namespace pelvar {

// One font that a query found: its family, its face and what has to be synthesised for the request.
struct QueryFont {
  FamilyId family = 0;
  std::size_t face_index = 0;
  FontData data;
  FontAttributes attributes;
  Synthesis synthesis;
  const FontInfo* info = nullptr;
};

enum class QueryStatus : std::uint8_t { Continue, Stop };

// A font of a query's stack before its file is read: what it covers and what it lacks of the request.
struct QueryCandidate {
  FamilyId family = 0;
  std::size_t face_index = 0;
  const FontInfo* info = nullptr;
  Synthesis synthesis;
};

// Walks the fonts of a font stack in CSS order: for each family of the stack (a generic family expands
// to its families) the face that font matching picks, then, when fallbacks are on, the fallback
// families. Each family is visited once; fonts whose bytes cannot be read are skipped.
class FontQuery {
 public:
  FontQuery(FontCollection& collection, SourceCache& sources);

  void set_families(std::span<const QueryFamily> families);
  void set_attributes(const FontAttributes& attributes);
  void set_fallbacks(bool enabled) { fallbacks_ = enabled; }
  // Reads each font's file as the walk comes to it.
  void matches_with(const std::function<QueryStatus(const QueryFont&)>& visit);

  // The stack's fonts in the walk's order without reading a file, so that a caller choosing by
  // coverage reads only the font it takes.
  [[nodiscard]] std::vector<QueryCandidate> candidates() const;
  // The candidate with its bytes; none when its file cannot be read.
  [[nodiscard]] std::optional<QueryFont> load(const QueryCandidate& candidate) const;

 private:
  FontCollection* collection_;
  SourceCache* sources_;
  std::vector<QueryFamily> families_;
  FontAttributes attributes_;
  bool fallbacks_ = false;
};

// The fonts of one owner (a document): the collection, the cache of loaded font files and the parsed
// faces. Not thread-safe; the owner locks it around every use.
class FontContext {
 public:
  FontContext();
  explicit FontContext(FontCollection collection);

  FontCollection collection;
  SourceCache source_cache;

  [[nodiscard]] FontQuery query() { return FontQuery(collection, source_cache); }
  // Unique in the process, so that caches can tell contexts apart.
  [[nodiscard]] std::uint64_t id() const { return id_; }

  // Metrics of a font at a size; none when the bytes are not a font.
  [[nodiscard]] std::optional<FontMetrics> metrics(const FontData& font, float size,
                                                   std::span<const NormalizedCoord> coords = {});
  [[nodiscard]] std::optional<std::uint32_t> glyph_for(const FontData& font, char32_t c);
  // The horizontal advance of a glyph at a size.
  [[nodiscard]] std::optional<float> advance(const FontData& font, std::uint32_t glyph, float size,
                                             std::span<const NormalizedCoord> coords = {});
  // font-variation-settings normalised against the font's axes (empty for the default instance).
  [[nodiscard]] std::vector<NormalizedCoord> normalize(const FontData& font,
                                                       std::span<const FontVariation> variations);

  // The parsed faces (used by layout building).
  [[nodiscard]] FaceCache& faces() { return faces_; }

 private:
  std::uint64_t id_;
  FaceCache faces_;
};

}  // namespace pelvar
