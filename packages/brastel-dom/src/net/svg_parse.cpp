#include "brastel_dom/net/svg_parse.h"

#include <map>
#include <mutex>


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

// Family name to the shared fonts plus that family of a document, made once per family.
struct FamilyDatabases {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const svg_tree::FontDatabase>, std::less<>> by_family;
};

FamilyDatabases& family_databases() {
  static FamilyDatabases databases;
  return databases;
}

std::shared_ptr<const svg_tree::FontDatabase> cached_family(const std::string& family) {
  FamilyDatabases& cache = family_databases();
  const std::scoped_lock lock(cache.mutex);
  const auto found = cache.by_family.find(family);
  return found == cache.by_family.end() ? nullptr : found->second;
}

// The font files of a family of the document's collection, read through its source cache.
std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> family_fonts(const text::SharedFontContext& font_ctx,
                                                                           const std::string& family) {
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> kept;
  const std::scoped_lock lock(font_ctx->mutex);
  text::FontContext& fonts = font_ctx->context;
  const std::optional<pelvar::FamilyId> id = fonts.collection.family_id(family);
  const pelvar::FamilyInfo* info = id ? fonts.collection.family(*id) : nullptr;
  if (info == nullptr) return kept;
  for (const pelvar::FontInfo& font : info->fonts) {
    const std::optional<pelvar::Blob> blob = fonts.source_cache.get(font.source);
    if (!blob || blob->empty()) continue;
    kept.push_back(std::make_shared<const std::vector<std::uint8_t>>(blob->bytes().begin(), blob->bytes().end()));
  }
  return kept;
}

std::shared_ptr<const svg_tree::FontDatabase> database_for(const text::SharedFontContext& font_ctx,
                                                           const std::vector<std::string>& families) {
  for (const std::string& family : families) {
    if (auto cached = cached_family(family)) return cached;
    const auto fonts = family_fonts(font_ctx, family);
    if (fonts.empty()) continue;
    auto database = std::make_shared<svg_tree::FontDatabase>(*shared_svg_fonts());
    for (const auto& bytes : fonts) (void)database->load_font_data(bytes);
    std::shared_ptr<const svg_tree::FontDatabase> made = std::move(database);
    FamilyDatabases& cache = family_databases();
    const std::scoped_lock lock(cache.mutex);
    cache.by_family.insert_or_assign(family, made);
    return made;
  }
  return shared_svg_fonts();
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
                                                                    const text::SharedFontContext& font_ctx,
                                                                    const std::vector<std::string>& families) {
  svg_tree::Options options;
  options.fontdb = database_for(font_ctx, families);
  auto tree = svg_tree::Tree::from_str(svg, options);
  if (!tree) return std::unexpected(tree.error());
  return node::ImageData{std::make_shared<const SvgTree>(SvgTree{std::move(*tree)})};
}

}  // namespace brastel_dom::net
