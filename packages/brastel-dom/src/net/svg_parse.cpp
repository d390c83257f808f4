#include "brastel_dom/net/svg_parse.h"

#include <mutex>
#include <variant>

#include "svg_tree/font_database.h"

namespace brastel_dom::net {
namespace {

// The system's fonts for SVG text, loaded on first use and shared by every parse of the process.
const std::shared_ptr<const svg_tree::FontDatabase>& shared_svg_fonts() {
  static const std::shared_ptr<const svg_tree::FontDatabase> fonts = [] {
    auto database = std::make_shared<svg_tree::FontDatabase>();
    database->load_system_fonts();
    return std::shared_ptr<const svg_tree::FontDatabase>(std::move(database));
  }();
  return fonts;
}

// The shared fonts plus the fonts a document's collection holds in memory (web fonts, the list
// marker font), each under the family it was registered with: a web font goes by its @font-face
// name, which its own name table need not give. Made again once fonts were registered since, and
// kept with the document's font context, so that one document's web fonts never reach another's.
std::shared_ptr<const svg_tree::FontDatabase> database_for(text::LockedFontContext& fonts) {
  const std::scoped_lock lock(fonts.mutex);
  const pelvar::FontCollection& collection = fonts.context.collection;
  if (fonts.svg_fonts && fonts.svg_fonts_generation == collection.generation()) return fonts.svg_fonts;
  std::shared_ptr<svg_tree::FontDatabase> database;
  for (const std::string& name : collection.family_names()) {
    const std::optional<pelvar::FamilyId> id = collection.family_id(name);
    const pelvar::FamilyInfo* family = id ? collection.family(*id) : nullptr;
    if (family == nullptr) continue;
    for (const pelvar::FontInfo& font : family->fonts) {
      const auto* blob = std::get_if<pelvar::Blob>(&font.source.location);
      if (blob == nullptr || blob->empty()) continue;  // a system font file: the shared fonts have it
      if (!database) database = std::make_shared<svg_tree::FontDatabase>(*shared_svg_fonts());
      (void)database->load_font_data(
          std::make_shared<const std::vector<std::uint8_t>>(blob->bytes().begin(), blob->bytes().end()),
          family->name);
    }
  }
  fonts.svg_fonts = database ? std::shared_ptr<const svg_tree::FontDatabase>(std::move(database)) : shared_svg_fonts();
  fonts.svg_fonts_generation = collection.generation();
  return fonts.svg_fonts;
}

}  // namespace

std::expected<std::shared_ptr<const SvgTree>, svg_tree::Error> parse_svg(std::span<const std::uint8_t> bytes) {
  svg_tree::Options options;
  options.fontdb = shared_svg_fonts();
  auto tree = svg_tree::Tree::from_data(bytes, options);
  if (!tree) return std::unexpected(tree.error());
  return std::make_shared<const SvgTree>(SvgTree{std::move(*tree)});
}

std::expected<node::ImageData, svg_tree::Error> parse_svg_with_fonts(std::string_view svg,
                                                                    const text::SharedFontContext& font_ctx) {
  svg_tree::Options options;
  options.fontdb = database_for(*font_ctx);
  auto tree = svg_tree::Tree::from_str(svg, options);
  if (!tree) return std::unexpected(tree.error());
  return node::ImageData{std::make_shared<const SvgTree>(SvgTree{std::move(*tree)})};
}

}  // namespace brastel_dom::net
