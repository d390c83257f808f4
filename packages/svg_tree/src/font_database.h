#pragma once

// The fonts SVG text is laid out with: a list of faces (the system's fonts and fonts added from
// memory), the families standing for the CSS generic families, and CSS font matching over them.
// Family names that no face has are mapped through fontconfig's substitutions ("Times New Roman"
// finds the metric-compatible face the system has), so the generic families keep their usual names.
//
// A database is copied to extend it (faces keep their ids in the copy) and then shared read-only,
// also between threads: every const member is thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace pelvar {
class Coverage;
}

namespace svg_tree {

using FaceId = std::uint32_t;

enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };

struct FaceInfo {
  FaceId id = 0;
  std::vector<std::string> families;
  std::uint16_t weight = 400;  // 1..1000
  FontStyle style = FontStyle::Normal;
  float stretch = 1.0f;  // width as a ratio of normal
  // A font file of the system, or bytes added from memory.
  std::variant<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> source;
  std::uint32_t index = 0;  // face index in a font collection
  std::shared_ptr<const pelvar::Coverage> coverage;
};

// A face's font file bytes (shared, read once and kept) and its index in the file.
struct FaceData {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t index = 0;
};

enum class GenericFamily : std::uint8_t { Serif, SansSerif, Cursive, Fantasy, Monospace };

class FontDatabase {
 public:
  FontDatabase();
  ~FontDatabase();
  FontDatabase(const FontDatabase& other);
  FontDatabase& operator=(const FontDatabase& other);

  // Adds every face of the system's installed fonts (fontconfig).
  void load_system_fonts();
  // Adds every face of a font file held in memory, under the family the font names unless
  // `family_name` gives another (a web font goes by its @font-face name); returns how many faces
  // were added.
  std::size_t load_font_data(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                             std::optional<std::string> family_name = std::nullopt);

  // The family a generic family stands for (defaults: serif "Times New Roman", sans-serif "Arial",
  // cursive "Comic Sans MS", fantasy "Papyrus", monospace "Courier New").
  void set_generic_family(GenericFamily generic, std::string family);
  [[nodiscard]] const std::string& generic_family(GenericFamily generic) const;

  [[nodiscard]] std::span<const FaceInfo> faces() const { return faces_; }
  [[nodiscard]] const FaceInfo* face(FaceId id) const;

  // CSS font matching: the first family of the list (names or generic keywords) that has a face,
  // and its best face for the weight, style and stretch.
  [[nodiscard]] std::optional<FaceId> query(std::span<const std::string> families, std::uint16_t weight,
                                            FontStyle style, float stretch = 1.0f) const;
  // A face that has the character, preferring the given weight and style; none when no face has it.
  [[nodiscard]] std::optional<FaceId> fallback_for(char32_t c, std::uint16_t weight, FontStyle style) const;
  [[nodiscard]] bool has_char(FaceId id, char32_t c) const;

  // The face's font file, read on first use and kept; none when it cannot be read.
  [[nodiscard]] std::optional<FaceData> face_data(FaceId id) const;

 private:
  [[nodiscard]] std::vector<FaceId> family_faces(std::string_view family) const;
  [[nodiscard]] std::optional<FaceId> best_face(std::span<const FaceId> candidates, std::uint16_t weight,
                                                FontStyle style, float stretch) const;
  void add_face(FaceInfo face);

  std::vector<FaceInfo> faces_;
  std::string generics_[5];
  // Lower-cased family name -> faces.
  std::unordered_map<std::string, std::vector<FaceId>> by_family_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> files_;
  mutable std::unordered_map<std::string, std::vector<std::string>> substitutes_;
  mutable std::unordered_map<std::uint64_t, std::optional<FaceId>> fallbacks_;
};

}  // namespace svg_tree
