#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pelvar/blob.h"
#include "pelvar/font_attributes.h"
#include "pelvar/source_cache.h"

namespace pelvar {

using FamilyId = std::uint32_t;

// The characters a face maps to glyphs.
class Coverage {
 public:
  virtual ~Coverage() = default;
  [[nodiscard]] virtual bool has(char32_t c) const = 0;
};

// One face of a family.
struct FontInfo {
  FontSource source;
  std::uint32_t index = 0;
  FontAttributes attributes;
  std::shared_ptr<const Coverage> coverage;

  [[nodiscard]] bool has_char(char32_t c) const { return coverage && coverage->has(c); }
};

struct FamilyInfo {
  FamilyId id = 0;
  std::string name;
  std::vector<FontInfo> fonts;
};

// The result of registering a font file: each family that received faces, with those faces.
struct RegisteredFamily {
  FamilyId family = 0;
  std::vector<FontInfo> fonts;
};

enum class FontError : std::uint8_t {
  NotAFont,  // the bytes hold no face that the font parser can read
};
[[nodiscard]] std::string_view font_error_text(FontError error);

// The fonts a layout can use: the system's fonts (through fontconfig) and fonts registered from memory
// at run time, grouped into families, with the CSS generic families and a fallback order for characters
// that the requested fonts lack. Not thread-safe: its owner guards it (the document's font context lock).
class FontCollection {
 public:
  struct Options {
    bool system_fonts = true;
  };

  FontCollection();
  explicit FontCollection(Options options);
  ~FontCollection();
  FontCollection(FontCollection&&) noexcept;
  FontCollection& operator=(FontCollection&&) noexcept;

  // Registers every face of a font file (TrueType, OpenType or a collection). The faces join the family
  // named in the font unless `family_name` overrides it, with the attributes read from the font unless
  // `attributes` overrides them. Faces registered later win over earlier ones with the same attributes.
  std::expected<std::vector<RegisteredFamily>, FontError> register_fonts(
      const Blob& bytes, std::optional<std::string> family_name = std::nullopt,
      std::optional<FontAttributes> attributes = std::nullopt);

  [[nodiscard]] std::vector<std::string> family_names() const;
  // Family names are compared ASCII case-insensitively, as CSS does. "Arial", "Times New Roman" and
  // "Courier New", when not installed, answer the installed family with their metrics (Liberation).
  [[nodiscard]] std::optional<FamilyId> family_id(std::string_view name) const;
  [[nodiscard]] const FamilyInfo* family(FamilyId id) const;
  // The families standing for a generic family, most preferred first.
  [[nodiscard]] std::span<const FamilyId> generic_families(GenericFamily generic) const;
  // The families tried, in order, for a character that no font of a stack has.
  [[nodiscard]] std::span<const FamilyId> fallback_families() const;
  // Increases whenever fonts are registered, so caches of font choices can tell they are stale.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }

  // The face of the family that CSS font matching picks for the attributes (CSS Fonts 4, section 5.2),
  // as an index into the family's fonts; none for an empty family.
  [[nodiscard]] std::optional<std::size_t> match_face(FamilyId family, const FontAttributes& wanted) const;

  // The first fallback family whose matching face has the character, remembered per character and
  // attributes; none when no font has it.
  [[nodiscard]] std::optional<std::pair<FamilyId, std::size_t>> fallback_for(char32_t c,
                                                                            const FontAttributes& wanted);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t generation_ = 1;
};

// What a matching face lacks of the request.
[[nodiscard]] Synthesis synthesis_for(const FontAttributes& face, const FontAttributes& wanted);

}  // namespace pelvar
