// Arbitrary bytes as an SVG document: XML, styles, references, paths, paints, images and text
// through the whole parser, then a walk over every node of the tree it makes. Text is laid out
// with the system's fonts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "kestrin_common/fatal.h"
#include "svg_tree/tree.h"

namespace {

std::shared_ptr<const svg_tree::FontDatabase> fonts;

void walk(const svg_tree::Group& group, std::size_t depth) {
  if (depth > 10'000) kestrin_common::fatal("the SVG tree is deeper than its limit");
  for (const svg_tree::Node& node : group.children) {
    (void)node.abs_bounding_box();
    if (const svg_tree::Group* g = node.group()) walk(*g, depth + 1);
    if (const svg_tree::Text* t = node.text()) walk(t->flattened, depth + 1);
    if (const svg_tree::Image* i = node.image()) {
      if (const auto* nested = std::get_if<std::shared_ptr<const svg_tree::Tree>>(&i->kind)) walk((*nested)->root(), depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto db = std::make_shared<svg_tree::FontDatabase>();
  db->load_system_fonts();
  fonts = std::move(db);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  svg_tree::Options options;
  options.fontdb = fonts;
  auto tree = svg_tree::Tree::from_data(std::span<const std::uint8_t>(data, size), options);
  if (!tree) {
    (void)svg_tree::error_text(tree.error());
    return 0;
  }
  const svg_tree::Size s = tree->size();
  if (!(s.width > 0) || !(s.height > 0) || !std::isfinite(s.width) || !std::isfinite(s.height)) {
    kestrin_common::fatal("a parsed SVG tree has no positive size");
  }
  walk(tree->root(), 0);
  return 0;
}
