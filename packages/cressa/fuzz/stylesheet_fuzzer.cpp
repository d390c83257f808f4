// Feeds arbitrary bytes to the stylesheet and style-attribute parsers, then styles a small tree
// with the result, so that computing every parsed value is exercised too, and reads each computed
// style through the typed accessors the document and the layout side use.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../tests/test_tree.h"
#include "cressa/media.h"
#include "cressa/selector.h"
#include "cressa/stylesheet.h"

namespace {

// The results are dropped: what counts is that no accessor crashes or trips a sanitizer on values
// that came from arbitrary input.
void read_typed(const cressa::ComputedStyle& style) {
  using namespace cressa;
  (void)style.display();
  (void)style.opacity();
  (void)style.order();
  (void)style.z_index();
  (void)style.font_query();
  (void)style.text_decoration_line();
  (void)style.outline_width_au();
  for (Side side : {Side::Top, Side::Right, Side::Bottom, Side::Left}) {
    (void)style.border_width_au(side);
    (void)style.border_style(side);
    (void)style.border_color(side);
  }
  for (int corner = 0; corner < 4; ++corner) (void)style.border_radius(corner);
  // The cast relies on the longhands being numbered from 0 without a gap.
  for (std::size_t p = 0; p < kLonghandCount; ++p) (void)style.css_text(static_cast<PropertyId>(p));
  (void)ComputedStyle::inherit_from(style, style.display(), PseudoElement::AnonymousBlock);
}

// Style data, the primary style and each pseudo-element slot can be absent, so each is tested
// before it is read.
void read_styles(cressa::testing::TestTree& tree, std::initializer_list<cressa::NodeId> elements) {
  for (cressa::NodeId n : elements) {
    const auto& data = tree.node(n).data;
    if (!data) continue;
    if (data->primary) read_typed(*data->primary);
    for (const auto& pseudo : data->pseudos) {
      if (pseudo) read_typed(*pseudo);
    }
  }
}

}  // namespace

// libFuzzer calls this over and over in one process. Tree, styles and animations are local, so no
// input sees what an earlier one left, and a failure can be repeated from its input alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cressa;
  // The input has no terminating NUL, so the length has to go along; the view is valid only during
  // this call.
  std::string_view css(reinterpret_cast<const char*>(data), size);
  auto sheet = Stylesheet::parse(css, Origin::Author);
  auto block = DeclarationBlock::parse(css);
  (void)parse_selector_list_text(css);
  (void)parse_media_list_text(css);

  testing::TestTree tree;
  NodeId html = tree.element(0, "html", {{"class", "a"}});
  // The same bytes also serve as the style attribute, cut to 4096. For shorter input, even empty,
  // substr gives what there is.
  NodeId body = tree.element(html, "body", {{"id", "b"}, {"style", std::string(css.substr(0, 4096))}});
  NodeId div = tree.element(body, "div", {{"class", "a b"}});
  tree.text(div, "x");
  NodeId input = tree.element(body, "input", {{"type", "text"}});
  Device device;
  // A fixed viewport keeps results that depend on its size the same for the same input.
  device.viewport_width = 800;
  device.viewport_height = 600;
  StyleSet styles(device);
  styles.append_sheet(sheet);
  DocumentAnimations animations;
  tree.restyle(styles, 0, &animations);
  read_styles(tree, {html, body, div, input});
  // The changed class and the hover state can change computed values between two restyles, which
  // is what starts transitions; the first restyle had no earlier style to compare with.
  tree.set_attr(div, "class", "c");
  tree.set_state(html, kStateHover);
  tree.restyle(styles, 0.5, &animations);
  // The states are moved to time 1.0 before the restyle at the same time samples them.
  for (auto& [key, set] : animations.sets) set.tick(1.0);
  tree.restyle(styles, 1.0, &animations);
  read_styles(tree, {html, body, div, input});
  return 0;
}
