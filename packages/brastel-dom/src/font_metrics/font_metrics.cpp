/*
 * Answers a style's font query by searching the shared font context and measuring glyphs at the
 * requested pixel size. Families, attributes and variations are set up once, then the same query
 * is searched separately for "0", U+6C34 and the space, so the results can come from different
 * fonts. A search that finds nothing does not stop the others.
 */
#include "brastel_dom/font_metrics/font_metrics.h"

#include <mutex>

#include "brastel_dom/cressa_to_pelvar/query_font_family.h"

namespace brastel_dom::font_metrics {

namespace {

// The coordinates are normalised against the axes of this very font, so the two must stay paired.
struct FoundFont {
  pelvar::FontData data;
  std::vector<pelvar::NormalizedCoord> coords;
};

// The first match of the query whose character map has the character, with the variations normalised
// against its axes. Only that font's file is read.
std::optional<FoundFont> first_font_with(pelvar::FontContext& fonts, const pelvar::FontQuery& query, char32_t c,
                                         const std::vector<pelvar::FontVariation>& variations) {
  // Candidates are tried in query order. Checking the character before loading avoids reading
  // fonts that lack it, and a failed load moves on to the next candidate.
  for (const auto& candidate : query.candidates()) {
    if (!candidate.info->has_char(c)) continue;
    const auto font = query.load(candidate);
    if (!font) continue;
    return FoundFont{font->data, fonts.normalize(font->data, variations)};
  }
  return std::nullopt;
}

std::optional<float> advance_of(pelvar::FontContext& fonts, const pelvar::FontQuery& query, char32_t c, float size,
                                const std::vector<pelvar::FontVariation>& variations) {
  const auto font = first_font_with(fonts, query, c, variations);
  if (!font) return std::nullopt;
  // A missing glyph ends the lookup here; later candidates are not tried.
  const auto glyph = fonts.glyph_for(font->data, c);
  if (!glyph) return std::nullopt;
  return fonts.advance(font->data, *glyph, size, font->coords);
}

}  // namespace

pelvar::FontAttributes font_attributes(const cressa::FontQuery& font) {
  pelvar::FontAttributes attributes;
  // Weight counts in 1/64, so 25600 gives 400. Stretch is a percentage in 1/64, so 6400 gives 100%
  // and then 1.0.
  attributes.weight = float(font.weight_x64) / 64.0f;
  attributes.width = float(font.stretch_x64) / 64.0f / 100.0f;
  if (font.style_x256 == 0) {
    attributes.style = pelvar::FontStyle::normal();
  } else if (font.style_x256 == cressa::kItalicStyle) {
    // Italic is a reserved value and must be tested before the oblique branch, which would read it
    // as an angle. There, 3584 gives 14.
    attributes.style = pelvar::FontStyle::italic();
  } else {
    attributes.style = pelvar::FontStyle::oblique(float(font.style_x256) / 256.0f);
  }
  return attributes;
}

std::vector<pelvar::FontVariation> font_variations(const cressa::FontQuery& font) {
  std::vector<pelvar::FontVariation> variations;
  // Order and duplicates are kept.
  for (const auto& v : font.variations) variations.push_back({pelvar::Tag{v.tag}, v.value});
  return variations;
}

BrastelFontMetricsProvider::BrastelFontMetricsProvider(text::SharedFontContext font_ctx)
    : font_ctx_(std::move(font_ctx)) {}

cressa::FontMetrics BrastelFontMetricsProvider::query_font_metrics(const cressa::FontQuery& font,
                                                                    float size_px) const {
  // The helpers use the context by reference without locking, so the lock must cover them all.
  const std::scoped_lock lock(font_ctx_->mutex);
  pelvar::FontContext& fonts = font_ctx_->context;
  auto query = fonts.query();
  std::vector<pelvar::QueryFamily> families;
  for (const auto& family : font.families) families.push_back(cressa_to_pelvar::query_font_family(family));
  query.set_families(families);
  query.set_attributes(font_attributes(font));
  const auto variations = font_variations(font);

  cressa::FontMetrics metrics;
  metrics.zero_advance_measure = advance_of(fonts, query, U'0', size_px, variations);
  metrics.ic_width = advance_of(fonts, query, U'\u6C34', size_px, variations);
  // The space selects what CSS calls the first available font, whose metrics serve the whole
  // style.
  if (const auto found = first_font_with(fonts, query, U' ', variations)) {
    if (const auto m = fonts.metrics(found->data, size_px, found->coords)) {
      // A zero x-height counts as unknown and leaves the field at its default.
      if (m->x_height && *m->x_height != 0) metrics.x_height = m->x_height;
      metrics.cap_height = m->cap_height;
      metrics.ascent = m->ascent;
    }
  }
  return metrics;
}

float BrastelFontMetricsProvider::base_size_for_generic(cressa::GenericFontFamily generic) const {
  // The engine counts font sizes in 1/60 px.
  return generic == cressa::GenericFontFamily::Monospace ? 780.0f / 60.0f : 960.0f / 60.0f;
}

}  // namespace brastel_dom::font_metrics
