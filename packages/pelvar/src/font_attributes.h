#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelvar {

// A four-byte OpenType tag ("wght", "liga"), first character in the highest byte.
struct Tag {
  std::uint32_t value = 0;

  [[nodiscard]] static constexpr Tag from_chars(char a, char b, char c, char d) {
    return Tag{(std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
               (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d))};
  }
  // The first four bytes of the text, padded with spaces; none for an empty or longer text.
  [[nodiscard]] static std::optional<Tag> parse(std::string_view text);
  friend constexpr auto operator<=>(Tag, Tag) = default;
};

// A font-variation-settings entry: axis tag and user-space value.
struct FontVariation {
  Tag tag;
  float value = 0;
  friend constexpr bool operator==(const FontVariation&, const FontVariation&) = default;
};

// A font-feature-settings entry: feature tag and value (0 turns it off, 1 on, larger selects alternates).
struct FontFeature {
  Tag tag;
  std::uint16_t value = 1;
  friend constexpr bool operator==(const FontFeature&, const FontFeature&) = default;
};

// font-style: normal, italic, or oblique with an optional angle in degrees (CSS's default is 14).
struct FontStyle {
  enum class Kind : std::uint8_t { Normal, Italic, Oblique };
  Kind kind = Kind::Normal;
  std::optional<float> oblique_degrees;

  [[nodiscard]] static constexpr FontStyle normal() { return {}; }
  [[nodiscard]] static constexpr FontStyle italic() { return {Kind::Italic, std::nullopt}; }
  [[nodiscard]] static constexpr FontStyle oblique(std::optional<float> degrees = std::nullopt) {
    return {Kind::Oblique, degrees};
  }
  // The slant of an oblique style (14 degrees when unspecified); 0 for the others.
  [[nodiscard]] constexpr float oblique_angle() const {
    return kind == Kind::Oblique ? oblique_degrees.value_or(14.0f) : 0.0f;
  }
  friend constexpr bool operator==(const FontStyle&, const FontStyle&) = default;
};

// The three CSS matching attributes of a face. Weight on the 1..1000 scale (400 normal, 700 bold);
// width as a ratio of the normal width (1.0 normal, 0.75 condensed, 1.25 expanded).
struct FontAttributes {
  float weight = 400;
  float width = 1.0f;
  FontStyle style;
  friend constexpr bool operator==(const FontAttributes&, const FontAttributes&) = default;
};

// CSS generic font families.
enum class GenericFamily : std::uint8_t { Serif, SansSerif, Monospace, Cursive, Fantasy, SystemUi };

inline constexpr GenericFamily all_generic_families[] = {GenericFamily::Serif,   GenericFamily::SansSerif,
                                                         GenericFamily::Monospace, GenericFamily::Cursive,
                                                         GenericFamily::Fantasy, GenericFamily::SystemUi};

// The CSS keyword of a generic family ("sans-serif").
[[nodiscard]] std::string_view generic_family_name(GenericFamily family);
[[nodiscard]] std::optional<GenericFamily> parse_generic_family(std::string_view keyword);

// One entry of a font stack: a family named by the page or a generic family.
struct QueryFamily {
  std::variant<std::string, GenericFamily> value;

  [[nodiscard]] static QueryFamily named(std::string name) { return {std::move(name)}; }
  [[nodiscard]] static QueryFamily generic(GenericFamily family) { return {family}; }
  friend bool operator==(const QueryFamily&, const QueryFamily&) = default;
};

// What the renderer has to do because the matched face lacks the requested style or weight.
struct Synthesis {
  // A shear of this many degrees stands in for a missing italic or oblique face (0: none).
  float skew_degrees = 0;
  // The requested weight is bold but the face is not.
  bool embolden = false;
  friend constexpr bool operator==(const Synthesis&, const Synthesis&) = default;
};

}  // namespace pelvar
