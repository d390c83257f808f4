#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "kestrin_browser/catalog/catalog_manifest.h"

namespace kestrin_browser::library {

// Where an entry's artifact comes from.
struct ExperienceSource {
  // An entry that ships with the program, with its local artifact file.
  struct Bundled {
    std::filesystem::path path;
    bool operator==(const Bundled&) const = default;
  };
  // A catalog entry; `bundled_path` is the artifact of the shipped entry it replaced, if any.
  struct Catalog {
    catalog::ExperienceManifest manifest;
    std::optional<std::filesystem::path> bundled_path;
    bool operator==(const Catalog&) const = default;
  };

  std::variant<Bundled, Catalog> value;

  bool operator==(const ExperienceSource&) const = default;
  // The local artifact: a Bundled entry's path, or a Catalog entry's bundled_path.
  [[nodiscard]] std::optional<std::filesystem::path> local_artifact_path() const;
};

// One entry of the experience library.
struct PublishedExperience {
  std::string id;
  std::string title;
  std::string summary;
  std::string tag_line;      // the tags joined with " / ", in ASCII upper case
  std::string initials;      // tile initials
  std::string visual_class;  // style classes of the entry's tile
  catalog::ExperienceCategory category = catalog::ExperienceCategory::Object;
  std::optional<std::string> icon_url;
  std::optional<std::string> cover_url;
  bool curated = false;
  ExperienceSource source;

  bool operator==(const PublishedExperience&) const = default;
};

}  // namespace kestrin_browser::library
