/*
 * Turns a font stack into an ordered list of faces and answers measurements for single fonts. A
 * query holds pointers to the collection and the source cache, so both must outlive it;
 * candidates() settles families and faces, and load() then adds the bytes. The measuring calls
 * share one cache of parsed faces and give an empty answer when the bytes do not parse.
 */
#include "pelvar/font_context.h"

#include <algorithm>
#include <atomic>

namespace pelvar {

FontQuery::FontQuery(FontCollection& collection, SourceCache& sources)
    : collection_(&collection), sources_(&sources) {}

void FontQuery::set_families(std::span<const QueryFamily> families) {
  families_.assign(families.begin(), families.end());
}

void FontQuery::set_attributes(const FontAttributes& attributes) { attributes_ = attributes; }

std::vector<QueryCandidate> FontQuery::candidates() const {
  std::vector<FamilyId> order;
  // Keeps the first place of a repeated family: a stack resolving to 3, 5, 3 with fallbacks 5, 7
  // gives the order 3, 5, 7.
  auto add = [&](FamilyId id) {
    if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
  };
  for (const auto& family : families_) {
    if (const auto* name = std::get_if<std::string>(&family.value)) {
      if (const auto id = collection_->family_id(*name)) add(*id);
    } else {
      for (const auto id : collection_->generic_families(std::get<GenericFamily>(family.value))) add(id);
    }
  }
  if (fallbacks_) {
    for (const auto id : collection_->fallback_families()) add(id);
  }
  std::vector<QueryCandidate> found;
  for (const auto id : order) {
    const auto face = collection_->match_face(id, attributes_);
    if (!face) continue;
    const auto& info = collection_->family(id)->fonts[*face];
    // The pointer refers to the collection's own entry, so a candidate is good only while that
    // entry stays in place.
    found.push_back(QueryCandidate{id, *face, &info, synthesis_for(info.attributes, attributes_)});
  }
  return found;
}

std::optional<QueryFont> FontQuery::load(const QueryCandidate& candidate) const {
  auto blob = sources_->get(candidate.info->source);
  if (!blob) return std::nullopt;
  // candidate.face_index counts within the family, while info->index counts within the font file.
  return QueryFont{candidate.family,          candidate.face_index,  FontData{*blob, candidate.info->index},
                   candidate.info->attributes, candidate.synthesis, candidate.info};
}

void FontQuery::matches_with(const std::function<QueryStatus(const QueryFont&)>& visit) {
  for (const auto& candidate : candidates()) {
    const auto font = load(candidate);
    // Stop leaves the files of the later candidates unread.
    if (font && visit(*font) == QueryStatus::Stop) return;
  }
}

namespace {

std::uint64_t next_context_id() {
  static std::atomic<std::uint64_t> counter{1};
  // Relaxed order is enough, since the ids need only differ and guard no other data.
  return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

FontContext::FontContext() : id_(next_context_id()) {}

FontContext::FontContext(FontCollection c) : collection(std::move(c)), id_(next_context_id()) {}

std::optional<FontMetrics> FontContext::metrics(const FontData& font, float size,
                                                std::span<const NormalizedCoord> coords) {
  auto* face = faces_.get(font);
  if (!face) return std::nullopt;
  return face->metrics(size, coords);
}

std::optional<std::uint32_t> FontContext::glyph_for(const FontData& font, char32_t c) {
  auto* face = faces_.get(font);
  if (!face) return std::nullopt;
  return face->glyph_for(c);
}

std::optional<float> FontContext::advance(const FontData& font, std::uint32_t glyph, float size,
                                          std::span<const NormalizedCoord> coords) {
  auto* face = faces_.get(font);
  if (!face) return std::nullopt;
  return face->advance(glyph, size, coords);
}

std::vector<NormalizedCoord> FontContext::normalize(const FontData& font,
                                                    std::span<const FontVariation> variations) {
  auto* face = faces_.get(font);
  // Empty also stands for the default instance, so this result alone does not reveal an unreadable
  // font.
  if (!face) return {};
  return face->normalize(variations);
}

}  // namespace pelvar
