/*
 * Wraps HarfBuzz to answer glyph, advance and metric questions about one face, and caches such
 * faces by blob and index. Creation checks the bytes and builds a font at the default instance;
 * other instances are sub-fonts made on demand and owned by the face. HarfBuzz works in font units
 * here, and size / upem_ brings its results to the caller's scale. A cache miss may destroy faces
 * whose bytes are no longer shared elsewhere, which ends the pointers to them.
 */
#include "pelvar/font_face.h"

#include <hb-ot.h>

#include <algorithm>

namespace pelvar {

namespace {

// Keeps the blob's bytes alive for as long as HarfBuzz holds them.
void release_blob_copy(void* user_data) { delete static_cast<Blob*>(user_data); }

// The fallback is in font units like the recorded value, so the caller scales either the same way.
float metric_or(hb_font_t* font, hb_ot_metrics_tag_t tag, float fallback) {
  hb_position_t value = 0;
  if (hb_ot_metrics_get_position(font, tag, &value)) return float(value);
  return fallback;
}

std::optional<float> glyph_top(hb_font_t* font, char32_t c) {
  hb_codepoint_t glyph = 0;
  hb_glyph_extents_t extents;
  if (!hb_font_get_nominal_glyph(font, c, &glyph) || !hb_font_get_glyph_extents(font, glyph, &extents)) {
    return std::nullopt;
  }
  return float(extents.y_bearing);
}

// A big-endian signed 16-bit field of one of the face's tables; none when the table is shorter.
std::optional<std::int16_t> table_int16(hb_face_t* face, hb_tag_t tag, unsigned offset) {
  hb_blob_t* blob = hb_face_reference_table(face, tag);
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  std::optional<std::int16_t> value;
  if (data != nullptr && length >= offset + 2) {
    // Both bytes pass through unsigned types first, so no sign bit spreads; the bytes FF 38 give
    // 0xFF38, which is -200 as a signed value.
    value = std::int16_t((std::uint16_t(std::uint8_t(data[offset])) << 8) | std::uint8_t(data[offset + 1]));
  }
  hb_blob_destroy(blob);
  return value;
}

}  // namespace

std::unique_ptr<Face> Face::create(const FontData& data) {
  const auto bytes = data.blob.bytes();
  if (bytes.empty() || bytes.size() > std::size_t(UINT32_MAX)) return nullptr;
  // HarfBuzz reads the bytes in place, and this heap handle holds them; release_blob_copy deletes
  // it with the blob's last reference, so the early returns below release only HarfBuzz objects.
  auto* copy = new Blob(data.blob);
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, copy, release_blob_copy);
  if (data.index >= hb_face_count(blob)) {
    hb_blob_destroy(blob);
    return nullptr;
  }
  hb_face_t* face = hb_face_create(blob, data.index);
  // HarfBuzz hands back an empty face rather than null when it cannot use the data, so the glyph
  // count is what tells.
  if (hb_face_get_glyph_count(face) == 0) {
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return nullptr;
  }
  std::unique_ptr<Face> result(new Face());
  result->data_ = data;
  result->blob_ = blob;
  result->face_ = face;
  result->upem_ = float(std::max(16u, hb_face_get_upem(face)));
  // A new HarfBuzz font is scaled to the face's units per em, which the division by upem_
  // elsewhere relies on.
  result->base_font_.reset(hb_font_create(face));
  result->axis_count_ = hb_ot_var_get_axis_count(face);
  if (const auto average = table_int16(face, HB_TAG('O', 'S', '/', '2'), 2)) {
    // A negative width becomes 0, which sends metrics() to the advance of the digit zero.
    result->average_char_units_ = std::max(0.0f, float(*average));
  }
  const std::optional<std::int16_t> x_min = table_int16(face, HB_TAG('h', 'e', 'a', 'd'), 36);
  const std::optional<std::int16_t> x_max = table_int16(face, HB_TAG('h', 'e', 'a', 'd'), 40);
  if (x_min && x_max && *x_max > *x_min) result->bounding_width_units_ = float(*x_max - *x_min);
  return result;
}

Face::~Face() {
  // Fonts go first, then the face, then the blob: the reverse of how they were built.
  instances_.clear();
  base_font_.reset();
  if (face_) hb_face_destroy(face_);
  if (blob_) hb_blob_destroy(blob_);
}

hb_font_t* Face::font(std::span<const NormalizedCoord> coords) {
  if (coords.empty() || axis_count_ == 0) return base_font_.get();
  std::vector<NormalizedCoord> key(coords.begin(), coords.end());
  auto it = instances_.find(key);
  if (it != instances_.end()) return it->second.get();
  HbFontPtr instance(hb_font_create_sub_font(base_font_.get()));
  std::vector<int> ints(coords.begin(), coords.end());
  hb_font_set_var_coords_normalized(instance.get(), ints.data(), unsigned(ints.size()));
  // Taken before the move empties instance; the map keeps ownership, so callers must not destroy
  // the result.
  hb_font_t* raw = instance.get();
  instances_.emplace(std::move(key), std::move(instance));
  return raw;
}

std::optional<std::uint32_t> Face::glyph_for(char32_t c) const {
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(base_font_.get(), c, &glyph)) return std::nullopt;
  return glyph;
}

float Face::advance(std::uint32_t glyph, float size, std::span<const NormalizedCoord> coords) {
  // An advance of 500 units in a 1000-unit em at size 16 comes to 8.
  return float(hb_font_get_glyph_h_advance(font(coords), glyph)) * size / upem_;
}

FontMetrics Face::metrics(float size, std::span<const NormalizedCoord> coords) {
  hb_font_t* f = font(coords);
  const float s = size / upem_;
  FontMetrics m;
  m.units_per_em = upem_;
  m.ascent = metric_or(f, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, upem_ * 0.8f) * s;
  // HarfBuzz gives a descender below the baseline as negative, and the sign is turned here: with
  // none recorded, a 1000-unit em at size 16 gives 200 * 0.016 = 3.2.
  m.descent = -metric_or(f, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, -upem_ * 0.2f) * s;
  m.leading = std::max(0.0f, metric_or(f, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, 0) * s);
  // Fonts before OS/2 version 2 do not record x-height and cap height; the tops of "x" and "H" do.
  hb_position_t value = 0;
  if (hb_ot_metrics_get_position(f, HB_OT_METRICS_TAG_X_HEIGHT, &value)) {
    m.x_height = float(value) * s;
  } else if (const auto top = glyph_top(f, U'x')) {
    m.x_height = *top * s;
  }
  if (hb_ot_metrics_get_position(f, HB_OT_METRICS_TAG_CAP_HEIGHT, &value)) {
    m.cap_height = float(value) * s;
  } else if (const auto top = glyph_top(f, U'H')) {
    m.cap_height = *top * s;
  }
  // Fonts without a post or OS/2 table get the usual proportions of an em.
  m.underline_offset = metric_or(f, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, -upem_ / 10) * s;
  m.underline_size = metric_or(f, HB_OT_METRICS_TAG_UNDERLINE_SIZE, upem_ / 14) * s;
  m.strikethrough_offset = metric_or(f, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, upem_ * 0.3f) * s;
  m.strikethrough_size = metric_or(f, HB_OT_METRICS_TAG_STRIKEOUT_SIZE, upem_ / 14) * s;
  // A recorded thickness of zero or less would leave no visible line; at size 14 it becomes 1.
  if (m.underline_size <= 0) m.underline_size = size / 14;
  if (m.strikethrough_size <= 0) m.strikethrough_size = size / 14;
  if (average_char_units_ > 0) {
    m.average_char_width = average_char_units_ * s;
  } else if (hb_codepoint_t zero = 0; hb_font_get_nominal_glyph(f, U'0', &zero)) {
    m.average_char_width = float(hb_font_get_glyph_h_advance(f, zero)) * s;
  }
  m.max_char_width = bounding_width_units_ * s;
  return m;
}

std::vector<NormalizedCoord> Face::normalize(std::span<const FontVariation> variations) const {
  if (axis_count_ == 0) return {};
  std::vector<hb_variation_t> hb_variations;
  hb_variations.reserve(variations.size());
  for (const auto& v : variations) hb_variations.push_back({v.tag.value, v.value});
  // One slot per axis in 2.14 fixed point, so 16384 means 1.0; an axis left out of variations
  // takes its default, 0.
  std::vector<int> coords(axis_count_, 0);
  hb_ot_var_normalize_variations(face_, hb_variations.data(), unsigned(hb_variations.size()), coords.data(),
                                 unsigned(coords.size()));
  std::vector<NormalizedCoord> result(coords.size());
  std::transform(coords.begin(), coords.end(), result.begin(),
                 [](int c) { return NormalizedCoord(std::clamp(c, -16384, 16384)); });
  // The default instance needs no coordinates at all.
  if (std::all_of(result.begin(), result.end(), [](NormalizedCoord c) { return c == 0; })) return {};
  return result;
}

bool Face::has_axis(Tag tag) const {
  hb_ot_var_axis_info_t info;
  return hb_ot_var_find_axis_info(face_, tag.value, &info);
}

Face* FaceCache::get(const FontData& data) {
  const Key key{data.blob.id(), data.index};
  auto it = faces_.find(key);
  // A remembered failure is also a hit and returns null without parsing again.
  if (it != faces_.end()) return it->second.get();
  // A face holds its bytes twice: its own handle and the one lent to HarfBuzz.
  std::erase_if(faces_, [](const auto& entry) { return entry.second && entry.second->data().blob.share_count() <= 2; });
  // The sweep runs only on a miss and before the new face is added, so that face cannot be dropped
  // in the same call.
  auto face = Face::create(data);
  Face* raw = face.get();
  faces_.emplace(key, std::move(face));  // a failed face is remembered as none
  return raw;
}

}  // namespace pelvar
