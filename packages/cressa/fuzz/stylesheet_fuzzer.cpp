// Feeds arbitrary bytes to the stylesheet and style-attribute parsers, then styles a small tree
// with the result, so that computing every parsed value is exercised too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../tests/test_tree.h"
#include "cressa/media.h"
#include "cressa/selector.h"
#include "cressa/stylesheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cressa;
  std::string_view css(reinterpret_cast<const char*>(data), size);
  auto sheet = Stylesheet::parse(css, Origin::Author);
  auto block = DeclarationBlock::parse(css);
  (void)parse_selector_list_text(css);
  (void)parse_media_list_text(css);

  testing::TestTree tree;
  NodeId html = tree.element(0, "html", {{"class", "a"}});
  NodeId body = tree.element(html, "body", {{"id", "b"}, {"style", std::string(css.substr(0, 4096))}});
  NodeId div = tree.element(body, "div", {{"class", "a b"}});
  tree.text(div, "x");
  tree.element(body, "input", {{"type", "text"}});
  Device device;
  device.viewport_width = 800;
  device.viewport_height = 600;
  StyleSet styles(device);
  styles.append_sheet(sheet);
  DocumentAnimations animations;
  tree.restyle(styles, 0, &animations);
  tree.set_attr(div, "class", "c");
  tree.set_state(html, kStateHover);
  tree.restyle(styles, 0.5, &animations);
  for (auto& [key, set] : animations.sets) set.tick(1.0);
  tree.restyle(styles, 1.0, &animations);
  return 0;
}
