#include "pelvar/font_collection.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace pelvar {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

class FcCoverage final : public Coverage {
 public:
  explicit FcCoverage(FcCharSet* set) : set_(FcCharSetCopy(set)) {}
  ~FcCoverage() override { FcCharSetDestroy(set_); }
  bool has(char32_t c) const override { return FcCharSetHasChar(set_, c); }

 private:
  FcCharSet* set_;
};

class HbCoverage final : public Coverage {
 public:
  HbCoverage() : set_(hb_set_create()) {}
  ~HbCoverage() override { hb_set_destroy(set_); }
  bool has(char32_t c) const override { return hb_set_has(set_, c); }
  hb_set_t* set() { return set_; }

 private:
  hb_set_t* set_;
};

// OS/2 usWidthClass 1..9 as a ratio of the normal width (OpenType OS/2 specification).
float width_from_class(unsigned width_class) {
  static constexpr float ratios[] = {0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 1.125f, 1.25f, 1.5f, 2.0f};
  if (width_class < 1 || width_class > 9) return 1.0f;
  return ratios[width_class - 1];
}

FontAttributes attributes_from_face(FT_Face face) {
  FontAttributes attributes;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF) {
    float weight = os2->usWeightClass;
    if (weight >= 1 && weight <= 9) weight *= 100;  // some old fonts store 1..9
    if (weight >= 1 && weight <= 1000) attributes.weight = weight;
    attributes.width = width_from_class(os2->usWidthClass);
    if (os2->fsSelection & (1u << 9)) {
      attributes.style = FontStyle::oblique();
    } else if (os2->fsSelection & 1u) {
      attributes.style = FontStyle::italic();
    }
  } else {
    if (face->style_flags & FT_STYLE_FLAG_BOLD) attributes.weight = 700;
  }
  if (attributes.style.kind == FontStyle::Kind::Normal && (face->style_flags & FT_STYLE_FLAG_ITALIC)) {
    attributes.style = FontStyle::italic();
  }
  return attributes;
}

// The characters the face's character map gives glyphs, read the way shaping reads them: FreeType
// would make up a map from glyph names for a font without one, which shaping then cannot use.
std::shared_ptr<const Coverage> coverage_from_face(hb_blob_t* bytes, unsigned index) {
  auto coverage = std::make_shared<HbCoverage>();
  hb_face_t* face = hb_face_create(bytes, index);
  hb_face_collect_unicodes(face, coverage->set());
  hb_face_destroy(face);
  return coverage;
}

// Distance rank of a face's style from the wanted one: lower is better (CSS Fonts 4, font-style).
int style_rank(FontStyle::Kind face, FontStyle::Kind wanted) {
  using K = FontStyle::Kind;
  static constexpr K italic_order[] = {K::Italic, K::Oblique, K::Normal};
  static constexpr K oblique_order[] = {K::Oblique, K::Italic, K::Normal};
  static constexpr K normal_order[] = {K::Normal, K::Oblique, K::Italic};
  const K* order = wanted == K::Italic ? italic_order : wanted == K::Oblique ? oblique_order : normal_order;
  for (int i = 0; i < 3; ++i) {
    if (order[i] == face) return i;
  }
  return 3;
}

// Sort key of a face's weight for a wanted weight (CSS Fonts 4, font-weight): smaller is preferred.
double weight_key(float face, float wanted) {
  if (face == wanted) return 0;
  if (wanted >= 400 && wanted <= 500) {
    if (face > wanted && face <= 500) return face - wanted;
    if (face < wanted) return 1000 + (wanted - face);
    return 2000 + (face - wanted);
  }
  if (wanted < 400) {
    if (face < wanted) return wanted - face;
    return 1000 + (face - wanted);
  }
  if (face > wanted) return face - wanted;
  return 1000 + (wanted - face);
}

// Sort key of a face's width (CSS Fonts 4, font-stretch).
double width_key(float face, float wanted) {
  if (face == wanted) return 0;
  if (wanted <= 1.0f) {
    if (face < wanted) return wanted - face;
    return 10 + (face - wanted);
  }
  if (face > wanted) return face - wanted;
  return 10 + (wanted - face);
}

}  // namespace

std::string_view font_error_text(FontError error) {
  switch (error) {
    case FontError::NotAFont: return "The data is not a font that can be read";
  }
  return "The data is not a font that can be read";
}

struct FontCollection::State {
  FT_Library freetype = nullptr;
  std::vector<FamilyInfo> families;
  std::unordered_map<std::string, FamilyId> by_name;
  // Families pages name that are not installed, each answered by an installed family with the same
  // metrics; consulted only when no family has that name.
  std::unordered_map<std::string, FamilyId> metric_aliases;
  std::map<GenericFamily, std::vector<FamilyId>> generics;
  std::vector<FamilyId> fallbacks;
  std::unordered_map<std::string, std::optional<std::pair<FamilyId, std::size_t>>> fallback_memo;

  ~State() {
    if (freetype) FT_Done_FreeType(freetype);
  }

  FamilyId family_for(const std::string& name) {
    const auto key = ascii_lower(name);
    auto it = by_name.find(key);
    if (it != by_name.end()) return it->second;
    const auto id = FamilyId(families.size());
    families.push_back(FamilyInfo{id, name, {}});
    by_name.emplace(key, id);
    return id;
  }

  void load_system_fonts();
  void resolve_generics(FcConfig* config);
  void resolve_metric_aliases();
};

// The common proprietary families and the free families drawn to their metrics, in preference
// order: a page that names "Arial" lays out as it would with Arial when Liberation Sans stands in,
// which is what browsers on Linux do (fontconfig's metric aliases say the same).
struct MetricAlias {
  std::string_view family;
  std::array<std::string_view, 2> replacements;
};
constexpr std::array<MetricAlias, 3> metric_alias_table{{
    {"arial", {"liberation sans", "arimo"}},
    {"times new roman", {"liberation serif", "tinos"}},
    {"courier new", {"liberation mono", "cousine"}},
}};

void FontCollection::State::resolve_metric_aliases() {
  for (const auto& alias : metric_alias_table) {
    for (const auto replacement : alias.replacements) {
      if (auto it = by_name.find(std::string(replacement)); it != by_name.end()) {
        metric_aliases.emplace(std::string(alias.family), it->second);
        break;
      }
    }
  }
}

void FontCollection::State::load_system_fonts() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_WIDTH, FC_SLANT,
                                          FC_CHARSET, FC_FONTVERSION, static_cast<char*>(nullptr));
  FcFontSet* set = FcFontList(config, pattern, objects);
  struct Found {
    std::string file;
    int index;
    int version;  // the font's revision (head table), 16.16 fixed point
    std::vector<std::string> families;
    FontAttributes attributes;
    std::shared_ptr<const Coverage> coverage;
  };
  std::vector<Found> found;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcChar8* file = nullptr;
    int index = 0;
    FcCharSet* charset = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    if (index >> 16) continue;  // a named instance of a variable font: the base face covers it
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) continue;
    int version = 0;
    FcPatternGetInteger(font, FC_FONTVERSION, 0, &version);
    Found f{reinterpret_cast<const char*>(file), index, version, {}, {}, std::make_shared<FcCoverage>(charset)};
    FcChar8* family = nullptr;
    for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
      f.families.emplace_back(reinterpret_cast<const char*>(family));
    }
    double weight = 0;
    if (FcPatternGetDouble(font, FC_WEIGHT, 0, &weight) == FcResultMatch) {
      f.attributes.weight = float(std::clamp(FcWeightToOpenTypeDouble(weight), 1.0, 1000.0));
    }
    int width = 100;
    if (FcPatternGetInteger(font, FC_WIDTH, 0, &width) == FcResultMatch && width > 0) {
      f.attributes.width = float(width) / 100.0f;
    }
    int slant = 0;
    if (FcPatternGetInteger(font, FC_SLANT, 0, &slant) == FcResultMatch) {
      if (slant == FC_SLANT_ITALIC) f.attributes.style = FontStyle::italic();
      if (slant == FC_SLANT_OBLIQUE) f.attributes.style = FontStyle::oblique();
    }
    if (!f.families.empty()) found.push_back(std::move(f));
  }
  // fontconfig lists fonts in no fixed order; sort them so that choices are the same on every machine.
  // Of the faces of a family that match alike, the first wins (match_face): the newest revision
  // comes first, as fontconfig itself prefers it, so that where two packages install one family
  // (Liberation 1 and 2) the text is set in the font every other program on the machine uses.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.families[0], b.version, a.file, a.index) < std::tie(b.families[0], a.version, b.file, b.index);
  });
  for (auto& f : found) {
    for (const auto& name : f.families) {
      auto& family = families[family_for(name)];
      family.fonts.push_back(
          FontInfo{FontSource{f.file}, std::uint32_t(f.index), f.attributes, f.coverage});
    }
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  resolve_generics(config);
  resolve_metric_aliases();
  FcConfigDestroy(config);
}

void FontCollection::State::resolve_generics(FcConfig* config) {
  auto add_to = [&](std::vector<FamilyId>& ids, const FcChar8* family) {
    auto it = by_name.find(ascii_lower(reinterpret_cast<const char*>(family)));
    if (it != by_name.end() && std::find(ids.begin(), ids.end(), it->second) == ids.end()) {
      ids.push_back(it->second);
    }
  };
  for (const auto generic : all_generic_families) {
    const std::string name(generic_family_name(generic));
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    auto& ids = generics[generic];
    // The installed families that the configuration names for the generic, in its order. Sorting
    // every font against the generic would list every family of the system, and a font stack naming
    // the generic would then read every font file. Characters they lack go to the fallback families.
    FcChar8* family = nullptr;
    for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &family) == FcResultMatch; ++n) add_to(ids, family);
    if (ids.empty()) {
      // None of them is installed: the face fontconfig matches for the generic stands for it.
      FcResult result = FcResultNoMatch;
      if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) add_to(ids, family);
        FcPatternDestroy(match);
      }
    }
    if (generic == GenericFamily::SansSerif) {
      // Fallback goes by coverage without reading files, so it may try every family: sans-serif's
      // own first, then in the order fontconfig sorts the fonts against sans-serif, then the rest.
      fallbacks = ids;
      FcResult result = FcResultNoMatch;
      FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
      for (int i = 0; sorted && i < sorted->nfont; ++i) {
        if (FcPatternGetString(sorted->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch) add_to(fallbacks, family);
      }
      if (sorted) FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(pattern);
  }
  for (const auto& family : families) {
    if (std::find(fallbacks.begin(), fallbacks.end(), family.id) == fallbacks.end()) {
      fallbacks.push_back(family.id);
    }
  }
}

FontCollection::FontCollection() : FontCollection(Options{}) {}

FontCollection::FontCollection(Options options) : state_(std::make_unique<State>()) {
  FT_Init_FreeType(&state_->freetype);
  if (options.system_fonts) state_->load_system_fonts();
}

FontCollection::~FontCollection() = default;
FontCollection::FontCollection(FontCollection&&) noexcept = default;
FontCollection& FontCollection::operator=(FontCollection&&) noexcept = default;

std::expected<std::vector<RegisteredFamily>, FontError> FontCollection::register_fonts(
    const Blob& bytes, std::optional<std::string> family_name, std::optional<FontAttributes> attributes) {
  const auto data = bytes.bytes();
  if (!state_->freetype || data.empty()) return std::unexpected(FontError::NotAFont);
  FT_Face probe = nullptr;
  if (FT_New_Memory_Face(state_->freetype, data.data(), FT_Long(data.size()), -1, &probe) != 0) {
    return std::unexpected(FontError::NotAFont);
  }
  const FT_Long face_count = probe->num_faces;
  FT_Done_Face(probe);
  // FreeType also opens WOFF and WOFF2 containers, but shaping reads only plain sfnt data (TrueType,
  // OpenType and collections of them): such faces would register and then draw nothing.
  if (data.size() > std::size_t(UINT32_MAX)) return std::unexpected(FontError::NotAFont);
  const std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> hb_bytes(
      hb_blob_create(reinterpret_cast<const char*>(data.data()), unsigned(data.size()), HB_MEMORY_MODE_READONLY,
                     nullptr, nullptr),
      &hb_blob_destroy);
  const FT_Long shapeable = FT_Long(hb_face_count(hb_bytes.get()));

  std::vector<RegisteredFamily> registered;
  for (FT_Long index = 0; index < std::min(face_count, shapeable) && index < 256; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(state_->freetype, data.data(), FT_Long(data.size()), index, &face) != 0) continue;
    std::string name = family_name ? *family_name : (face->family_name ? face->family_name : "");
    if (!name.empty() && face->num_glyphs > 0) {
      FontInfo info{FontSource{bytes}, std::uint32_t(index), attributes ? *attributes : attributes_from_face(face),
                    coverage_from_face(hb_bytes.get(), unsigned(index))};
      const FamilyId id = state_->family_for(name);
      auto& fonts = state_->families[id].fonts;
      fonts.insert(fonts.begin(), info);
      auto it = std::find_if(registered.begin(), registered.end(),
                             [&](const RegisteredFamily& r) { return r.family == id; });
      if (it == registered.end()) it = registered.insert(registered.end(), RegisteredFamily{id, {}});
      it->fonts.push_back(std::move(info));
    }
    FT_Done_Face(face);
  }
  if (registered.empty()) return std::unexpected(FontError::NotAFont);
  state_->fallback_memo.clear();
  ++generation_;
  return registered;
}

std::vector<std::string> FontCollection::family_names() const {
  std::vector<std::string> names;
  for (const auto& family : state_->families) names.push_back(family.name);
  return names;
}

std::optional<FamilyId> FontCollection::family_id(std::string_view name) const {
  const std::string key = ascii_lower(name);
  if (auto it = state_->by_name.find(key); it != state_->by_name.end()) return it->second;
  if (auto it = state_->metric_aliases.find(key); it != state_->metric_aliases.end()) return it->second;
  return std::nullopt;
}

const FamilyInfo* FontCollection::family(FamilyId id) const {
  if (id >= state_->families.size()) return nullptr;
  return &state_->families[id];
}

std::span<const FamilyId> FontCollection::generic_families(GenericFamily generic) const {
  auto it = state_->generics.find(generic);
  if (it == state_->generics.end()) return {};
  return it->second;
}

std::span<const FamilyId> FontCollection::fallback_families() const { return state_->fallbacks; }

std::optional<std::size_t> FontCollection::match_face(FamilyId id, const FontAttributes& requested) const {
  const auto* info = family(id);
  if (!info || info->fonts.empty()) return std::nullopt;
  const auto& fonts = info->fonts;
  // Requests are held to the CSS ranges (weight 1..1000, width 50%..200%), where the distances are
  // exact; a value that is not a number matches as the normal one.
  FontAttributes wanted = requested;
  wanted.weight = std::isnan(wanted.weight) ? 400 : std::clamp(wanted.weight, 1.0f, 1000.0f);
  wanted.width = std::isnan(wanted.width) ? 1 : std::clamp(wanted.width, 0.5f, 2.0f);
  // Narrow by width, then style, then weight; the first face wins ties, so later registrations win.
  std::vector<std::size_t> candidates(fonts.size());
  for (std::size_t i = 0; i < fonts.size(); ++i) candidates[i] = i;
  auto keep_best = [&](auto key) {
    double best = std::numeric_limits<double>::infinity();
    for (auto i : candidates) best = std::min(best, double(key(fonts[i].attributes)));
    std::erase_if(candidates, [&](std::size_t i) { return double(key(fonts[i].attributes)) != best; });
  };
  keep_best([&](const FontAttributes& a) { return width_key(a.width, wanted.width); });
  keep_best([&](const FontAttributes& a) { return double(style_rank(a.style.kind, wanted.style.kind)); });
  keep_best([&](const FontAttributes& a) { return weight_key(a.weight, wanted.weight); });
  return candidates.front();
}

std::optional<std::pair<FamilyId, std::size_t>> FontCollection::fallback_for(char32_t c,
                                                                            const FontAttributes& wanted) {
  std::string key(reinterpret_cast<const char*>(&c), sizeof c);
  key.append(reinterpret_cast<const char*>(&wanted.weight), sizeof wanted.weight);
  key.append(reinterpret_cast<const char*>(&wanted.width), sizeof wanted.width);
  key.push_back(char(wanted.style.kind));
  auto it = state_->fallback_memo.find(key);
  if (it != state_->fallback_memo.end()) return it->second;
  std::optional<std::pair<FamilyId, std::size_t>> result;
  for (const auto id : state_->fallbacks) {
    const auto face = match_face(id, wanted);
    if (face && state_->families[id].fonts[*face].has_char(c)) {
      result = std::pair{id, *face};
      break;
    }
    // A family's best face may lack the character while a sibling face has it.
    if (!result) {
      const auto& fonts = state_->families[id].fonts;
      for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i].has_char(c)) {
          result = std::pair{id, i};
          break;
        }
      }
      if (result) break;
    }
  }
  state_->fallback_memo.emplace(std::move(key), result);
  return result;
}

Synthesis synthesis_for(const FontAttributes& face, const FontAttributes& wanted) {
  Synthesis synthesis;
  if (face.style.kind == FontStyle::Kind::Normal && wanted.style.kind != FontStyle::Kind::Normal) {
    synthesis.skew_degrees =
        wanted.style.kind == FontStyle::Kind::Italic ? 14.0f : wanted.style.oblique_angle();
  }
  synthesis.embolden = wanted.weight >= 600 && face.weight <= 500;
  return synthesis;
}

}  // namespace pelvar
