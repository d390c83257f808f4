/*
 * Collects font faces and answers which one suits a piece of text, by family, weight, style and
 * width or by a character it must contain. Each face gets its position in one growing list as its
 * id, and a lower-cased family index holds those ids. A query resolves generic keywords, looks in
 * the index, falls back on fontconfig's substitutes and then ranks the candidates. One mutex
 * covers the cached files, substitutes and fallbacks; the face list, the index and the generic
 * names are read without it, so loading or renaming must not overlap with lookups.
 */
#include "svg_tree/font_database.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

#include "kestrin_common/ascii.h"
#include "pelvar/blob.h"
#include "pelvar/font_collection.h"

namespace svg_tree {

namespace {

FontStyle style_of(const pelvar::FontStyle& style) {
  switch (style.kind) {
    case pelvar::FontStyle::Kind::Normal: return FontStyle::Normal;
    case pelvar::FontStyle::Kind::Italic: return FontStyle::Italic;
    case pelvar::FontStyle::Kind::Oblique: return FontStyle::Oblique;
  }
  return FontStyle::Normal;
}

// Leaves the source to the caller and the id to add_face.
FaceInfo face_from(const pelvar::FontInfo& font, std::string family) {
  FaceInfo face;
  face.families.push_back(std::move(family));
  // Rounding and clamping come before the narrowing cast, so 1200 becomes 1000 and 0 becomes 1.
  face.weight = std::uint16_t(std::clamp(std::lround(font.attributes.weight), 1l, 1000l));
  face.style = style_of(font.attributes.style);
  face.stretch = font.attributes.width;
  face.index = font.index;
  face.coverage = font.coverage;
  return face;
}


// The result indexes generics_, so the keywords must keep the order of GenericFamily: "Sans-Serif"
// gives 1. Other names give -1.
int generic_index(std::string_view name) {
  static constexpr std::string_view keywords[5] = {"serif", "sans-serif", "cursive", "fantasy", "monospace"};
  for (int i = 0; i < 5; ++i) {
    if (kestrin_common::equals_ignore_ascii_case(name, keywords[i])) return i;
  }
  return -1;
}

struct FcConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

// The families fontconfig's configuration lists for a name, most preferred first. The
// configuration is our own (loaded once, released at exit), not fontconfig's global one.
std::vector<std::string> fontconfig_substitutes(const std::string& name) {
  // Lets one thread at a time work with the shared configuration.
  static std::mutex mutex;
  static const std::unique_ptr<FcConfig, FcConfigDeleter> config(FcInitLoadConfig());
  std::vector<std::string> out;
  if (!config) return out;
  std::scoped_lock lock(mutex);
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return out;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  // Substitution edits the pattern's own family list, which the loop below then reads back.
  FcConfigSubstitute(config.get(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcChar8* family = nullptr;
  for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
    // The string belongs to the pattern, so it is copied before the pattern is destroyed.
    out.emplace_back(reinterpret_cast<const char*>(family));
  }
  FcPatternDestroy(pattern);
  return out;
}

std::shared_ptr<const std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>());
  // An empty file counts as unreadable, which leaves callers a single null case.
  if (bytes->empty()) return nullptr;
  return bytes;
}

}  // namespace

FontDatabase::FontDatabase()
    : generics_{"Times New Roman", "Arial", "Comic Sans MS", "Papyrus", "Courier New"} {}

FontDatabase::~FontDatabase() = default;

// A mutex cannot be copied, so the members start out default and the assignment fills in the data
// under lock.
FontDatabase::FontDatabase(const FontDatabase& other) { *this = other; }

FontDatabase& FontDatabase::operator=(const FontDatabase& other) {
  if (this == &other) return *this;
  // Taking both mutexes in one step avoids a deadlock when two databases are assigned to each
  // other at once. The check above keeps one mutex from being locked twice.
  std::scoped_lock lock(mutex_, other.mutex_);
  faces_ = other.faces_;
  std::copy(std::begin(other.generics_), std::end(other.generics_), std::begin(generics_));
  by_family_ = other.by_family_;
  files_ = other.files_;
  substitutes_ = other.substitutes_;
  fallbacks_.clear();
  return *this;
}

void FontDatabase::add_face(FaceInfo face) {
  // The id is the index the face is about to take, so it must be set before the push; later
  // additions leave it unchanged.
  face.id = FaceId(faces_.size());
  for (const std::string& family : face.families) {
    by_family_[kestrin_common::ascii_lowercase(family)].push_back(face.id);
  }
  faces_.push_back(std::move(face));
  std::scoped_lock lock(mutex_);
  // A new face may have a character that had no fallback so far, so remembered answers are
  // dropped, misses included.
  fallbacks_.clear();
}

void FontDatabase::load_system_fonts() {
  pelvar::FontCollection system;
  // One entry per face of a file; a face listed under several family names gets them all.
  std::map<std::pair<std::string, std::uint32_t>, FaceInfo> found;
  // The map sorts by path, so this list keeps the order of discovery, which decides the ids.
  std::vector<std::pair<std::string, std::uint32_t>> order;
  for (const std::string& name : system.family_names()) {
    const auto id = system.family_id(name);
    const pelvar::FamilyInfo* family = id ? system.family(*id) : nullptr;
    if (!family) continue;
    for (const pelvar::FontInfo& font : family->fonts) {
      const auto* path = std::get_if<std::string>(&font.source.location);
      // Faces that do not come from a file path are left out.
      if (!path) continue;
      const auto key = std::make_pair(*path, font.index);
      auto it = found.find(key);
      if (it == found.end()) {
        FaceInfo face = face_from(font, family->name);
        face.source = *path;
        found.emplace(key, std::move(face));
        order.push_back(key);
      } else if (std::find(it->second.families.begin(), it->second.families.end(), family->name) ==
                 it->second.families.end()) {
        it->second.families.push_back(family->name);
      }
    }
  }
  for (const auto& key : order) add_face(std::move(found.at(key)));
}

std::size_t FontDatabase::load_font_data(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                         std::optional<std::string> family_name) {
  if (!bytes || bytes->empty()) return 0;
  // This collection only parses the bytes; without system fonts, the families it reports come from
  // this data alone.
  pelvar::FontCollection reader(pelvar::FontCollection::Options{.system_fonts = false});
  auto families = reader.register_fonts(pelvar::Blob(bytes), std::move(family_name));
  if (!families) return 0;
  std::size_t added = 0;
  for (const pelvar::RegisteredFamily& registered : *families) {
    const pelvar::FamilyInfo* family = reader.family(registered.family);
    if (!family) continue;
    for (const pelvar::FontInfo& font : registered.fonts) {
      FaceInfo face = face_from(font, family->name);
      // All faces of the data share one buffer.
      face.source = bytes;
      add_face(std::move(face));
      ++added;
    }
  }
  return added;
}

void FontDatabase::set_generic_family(GenericFamily generic, std::string family) {
  generics_[int(generic)] = std::move(family);
}

const std::string& FontDatabase::generic_family(GenericFamily generic) const { return generics_[int(generic)]; }

const FaceInfo* FontDatabase::face(FaceId id) const { return id < faces_.size() ? &faces_[id] : nullptr; }

std::vector<FaceId> FontDatabase::family_faces(std::string_view family) const {
  const std::string key = kestrin_common::ascii_lowercase(family);
  if (auto it = by_family_.find(key); it != by_family_.end()) return it->second;
  std::vector<std::string> substitutes;
  {
    std::scoped_lock lock(mutex_);
    auto it = substitutes_.find(key);
    if (it != substitutes_.end()) substitutes = it->second;
  }
  if (substitutes.empty()) {
    // Runs without the lock, so two threads may both ask for the same name; the later one just
    // overwrites the entry.
    substitutes = fontconfig_substitutes(std::string(family));
    std::scoped_lock lock(mutex_);
    substitutes_[key] = substitutes;
  }
  // The first substitute that has faces wins, even if a later one would match the style better.
  for (const std::string& name : substitutes) {
    if (auto it = by_family_.find(kestrin_common::ascii_lowercase(name)); it != by_family_.end()) return it->second;
  }
  return {};
}

// CSS Fonts 4, section 5.2: style first, then width, then weight.
std::optional<FaceId> FontDatabase::best_face(std::span<const FaceId> candidates, std::uint16_t weight,
                                              FontStyle style, float stretch) const {
  if (candidates.empty()) return std::nullopt;
  auto style_rank = [&](FontStyle s) {
    static constexpr int normal[3] = {0, 2, 1};  // normal, italic, oblique
    static constexpr int italic[3] = {2, 0, 1};
    static constexpr int oblique[3] = {2, 1, 0};
    const int* table = style == FontStyle::Normal ? normal : style == FontStyle::Italic ? italic : oblique;
    return table[int(s)];
  };
  // Lower is better, and the steps of 1000 keep the preferred direction ahead. For 450, a face of
  // 500 ranks 50, 400 ranks 1050 and 600 ranks 2150; for 300, 200 ranks 100 and 400 ranks 1100;
  // for 700, 900 ranks 200 and 600 ranks 1100.
  auto weight_rank = [&](int w) {
    const int want = weight;
    if (want >= 400 && want <= 500) {
      if (w >= want && w <= 500) return w - want;
      if (w < want) return 1000 + (want - w);
      return 2000 + (w - want);
    }
    if (want < 400) return w <= want ? want - w : 1000 + (w - want);
    return w >= want ? w - want : 1000 + (want - w);
  };
  FaceId best = candidates.front();
  auto key = [&](FaceId id) {
    // Indexed without a bounds check, so candidates must be ids of this database.
    const FaceInfo& f = faces_[id];
    const float sd = std::abs(f.stretch - stretch);
    // Tuples compare from the left, so weight matters only between faces equal in style and width
    // distance.
    return std::make_tuple(style_rank(f.style), sd, weight_rank(f.weight));
  };
  for (FaceId id : candidates) {
    // The strict comparison keeps the earlier candidate on a tie.
    if (key(id) < key(best)) best = id;
  }
  return best;
}

std::optional<FaceId> FontDatabase::query(std::span<const std::string> families, std::uint16_t weight,
                                          FontStyle style, float stretch) const {
  for (const std::string& name : families) {
    const int generic = generic_index(name);
    const std::vector<FaceId> candidates = family_faces(generic >= 0 ? std::string_view(generics_[generic]) : name);
    // A family without faces has no best face, so the next name is tried.
    if (auto id = best_face(candidates, weight, style, stretch)) return id;
  }
  return std::nullopt;
}

bool FontDatabase::has_char(FaceId id, char32_t c) const {
  const FaceInfo* f = face(id);
  return f && f->coverage && f->coverage->has(c);
}

std::optional<FaceId> FontDatabase::fallback_for(char32_t c, std::uint16_t weight, FontStyle style) const {
  // Style takes the low 2 bits and weight the 14 above them, so weights up to 1000 (4000 once
  // shifted) stay below the character's bits.
  const std::uint64_t key = (std::uint64_t(c) << 16) | (std::uint64_t(weight) << 2) | std::uint64_t(style);
  {
    std::scoped_lock lock(mutex_);
    if (auto it = fallbacks_.find(key); it != fallbacks_.end()) return it->second;
  }
  // The generic families first (sans-serif, serif), then any face with the character.
  std::optional<FaceId> found;
  for (int generic : {1, 0, 4}) {
    // Looks up families with the mutex released, because family_faces locks it itself and it is
    // not recursive.
    std::vector<FaceId> candidates = family_faces(generics_[generic]);
    std::erase_if(candidates, [&](FaceId id) { return !has_char(id, c); });
    if ((found = best_face(candidates, weight, style, 1.0f))) break;
  }
  if (!found) {
    std::map<std::string, std::vector<FaceId>> families;
    for (const FaceInfo& f : faces_) {
      // Grouping by first family name in an ordered map means the lowest name with the character
      // wins, and only its faces compete.
      if (has_char(f.id, c)) families[f.families.front()].push_back(f.id);
    }
    if (!families.empty()) found = best_face(families.begin()->second, weight, style, 1.0f);
  }
  std::scoped_lock lock(mutex_);
  // A miss is stored too, so a character no face has is not searched for again until a face is
  // added.
  fallbacks_[key] = found;
  return found;
}

std::optional<FaceData> FontDatabase::face_data(FaceId id) const {
  const FaceInfo* f = face(id);
  if (!f) return std::nullopt;
  if (const auto* bytes = std::get_if<std::shared_ptr<const std::vector<std::uint8_t>>>(&f->source)) {
    return FaceData{*bytes, f->index};
  }
  const std::string& path = std::get<std::string>(f->source);
  std::scoped_lock lock(mutex_);
  auto it = files_.find(path);
  // The lock is held during the read, so a file is read once even when several threads want it. A
  // failed read is kept as null and not retried.
  if (it == files_.end()) it = files_.emplace(path, read_file(path)).first;
  if (!it->second) return std::nullopt;
  return FaceData{it->second, f->index};
}

}  // namespace svg_tree
