// The product view's kept picture on headless GL: a document view painted into the layer and laid
// over a frame gives the pixels of painting it there directly, and the kept picture can be laid
// over a later frame without painting again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "brastel_dom/document/document.h"
#include "brastel_dom/mutator/mutator.h"
#include "brastel_shell_tarnel/view.h"
#include "quarvell/app_runtime.h"
#include "quarvell/view_layer.h"
#include "quennor/renderer.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel/native/gl.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

namespace g = tarnel::graphics;
using brastel_dom::node::QualName;
using brastel_traits::NodeId;
using tarnel_egl_test_support::Image;

constexpr std::uint32_t width = 96;
constexpr std::uint32_t height = 64;

// A translucent box, and a ring (a rounded border around a hole) that the vector renderer fills
// through the stencil; the rest of the document is transparent.
constexpr const char* box_styles[] = {
    "position: absolute; left: 4px; top: 4px; width: 30px; height: 20px; background: rgba(255, 0, 0, 0.5)",
    "position: absolute; left: 40px; top: 8px; width: 28px; height: 28px; border: 6px solid rgb(0, 160, 0); "
    "border-radius: 20px",
};

class ViewLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    auto headless = tarnel_egl_test_support::HeadlessGl::create(width, height);
    ASSERT_TRUE(headless.has_value()) << headless.error();
    gl_ = std::move(*headless);
    backend_ = std::make_unique<g::gl::GlContext>([this] { return gl_->drawable_size(); });
    auto document = std::make_unique<brastel_dom::document::PlainDocument>(
        std::make_unique<brastel_dom::document::BaseDocument>(brastel_dom::document::DocumentConfig{}));
    {
      auto guard = document->inner_mut();
      auto mutator = guard->mutate();
      const NodeId html = mutator.create_element(QualName::html("html"), {});
      mutator.append_children(NodeId{0}, std::span(&html, 1));
      for (const char* style : box_styles) {
        const NodeId box = mutator.create_element(QualName::html("div"), {});
        mutator.set_attribute(box, QualName::html("style"), style);
        mutator.append_children(html, std::span(&box, 1));
      }
    }
    auto [sender, receiver] = brastel_shell_tarnel::event::BrastelShellProxy::make();
    brastel_shell_tarnel::view::ViewEnvironment environment;
    environment.metrics = {[this] { return gl_->drawable_size(); }, [] { return 1.0f; }};
    view_.emplace(brastel_shell_tarnel::view::BrastelView::new_shared(
        std::move(document), std::move(sender), std::move(receiver), *backend_, width, height, std::move(environment)));
  }

  // A new frame in one colour, as the shell clears it before the guest draws.
  void clear(float r, float g, float b) {
    backend_->begin_default_pass(g::PassAction::clear(g::Color{r, g, b, 1.0f}, 1.0f, 0));
    backend_->end_render_pass();
  }
  Image painted_directly(float r, float g, float b) {
    clear(r, g, b);
    view_->draw_with_ctx_at(*backend_, 0, 0);
    return gl_->read_pixels();
  }

  // Pixels whose channels differ by more than one level (the layer rounds translucent colour once
  // more than painting in place does).
  static int differences(const Image& a, const Image& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) count += std::abs(int(a.rgba[i]) - int(b.rgba[i])) > 1;
    return count;
  }

  // A text input with the focus, so that its caret is drawn (shown at first).
  void add_focused_input() {
    auto guard = view_->document().inner_mut();
    NodeId input{};
    {
      auto mutator = guard->mutate();
      input = mutator.create_element(QualName::html("input"), {});
      mutator.set_attribute(input, QualName::html("style"),
                            "position: absolute; left: 4px; top: 34px; width: 40px; font: 12px 'DejaVu Sans'");
      mutator.append_children(NodeId{1}, std::span(&input, 1));
    }
    // Focused as a press would focus it (without the window's input method, which a test has not).
    guard->focus_node_id = input;
    guard->node(input).element_state |= brastel_dom::node::element_state::focus;
    guard->caret_visible = true;
    guard->resolve(0.0);
  }

  // The view painted into the kept layer; what the frame drew.
  const quennor::nvgimpl::KeptFrame& draw_kept() {
    view_->mark_damaged();
    view_->draw_with_ctx_at(*backend_, 0, 0);
    return view_->kept_frame();
  }
  Image layer_pixels(const quarvell::ViewLayer& layer) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(std::size_t{width} * height * 4);
    backend_->texture_read_pixels(backend_->render_pass_texture(layer.pass()), image.rgba);
    return image;
  }
  // The document as it is now, painted whole into a layer of its own; the view paints into the
  // kept layer again afterwards, whole at first.
  Image painted_whole() {
    (void)reference_.fit(*backend_, width, height);
    view_->set_render_target(reference_.pass(), true);  // a new kept target: drawn whole
    view_->draw_with_ctx_at(*backend_, 0, 0);
    view_->set_render_target(layer_.pass(), true);
    return layer_pixels(reference_);
  }
  void keep_in_layer() {
    ASSERT_TRUE(layer_.fit(*backend_, width, height));
    view_->set_render_target(layer_.pass(), true);
  }

  std::unique_ptr<tarnel_egl_test_support::HeadlessGl> gl_;
  std::unique_ptr<g::gl::GlContext> backend_;
  std::optional<brastel_shell_tarnel::view::BrastelView> view_;
  quarvell::ViewLayer layer_;
  quarvell::ViewLayer reference_;
};

TEST_F(ViewLayerTest, TheKeptPictureLaidOverAFrameMatchesPaintingInPlace) {
  const Image over_blue = painted_directly(0, 0, 1);
  ASSERT_EQ(over_blue.pixel(90, 60), (tarnel_egl_test_support::Rgba{0, 0, 255, 255})) << "the document is transparent";
  ASSERT_EQ(over_blue.pixel(60, 28), (tarnel_egl_test_support::Rgba{0, 0, 255, 255})) << "the ring has a hole";

  const quarvell::PixelRect window{0, 0, width, height};
  clear(0, 0, 1);
  ASSERT_TRUE(layer_.fit(*backend_, width, height));
  view_->set_render_target(layer_.pass(), true);
  view_->draw_with_ctx_at(*backend_, 0, 0);
  view_->set_render_target(std::nullopt);
  layer_.composite(*backend_, std::span(&window, 1));
  EXPECT_EQ(differences(gl_->read_pixels(), over_blue), 0);

  // A later frame in another colour: the same layer, not painted again, over it.
  const Image over_yellow = painted_directly(1, 1, 0);
  clear(1, 1, 0);
  EXPECT_FALSE(layer_.fit(*backend_, width, height)) << "the same size keeps the picture";
  layer_.composite(*backend_, std::span(&window, 1));
  EXPECT_EQ(differences(gl_->read_pixels(), over_yellow), 0);

  EXPECT_TRUE(layer_.fit(*backend_, width / 2, height)) << "a new size needs a new picture";
}

TEST_F(ViewLayerTest, AKeptLayerIsDrawnOnlyWhereThePictureChanged) {
  keep_in_layer();
  EXPECT_TRUE(draw_kept().whole);
  EXPECT_EQ(layer_pixels(layer_).rgba, painted_whole().rgba);
  (void)draw_kept();

  // Damage that changes nothing: the frame draws nothing at all.
  EXPECT_TRUE(draw_kept().drawn.empty());

  // The translucent box turns blue: drawn again around it only (its 30 x 20 pixels and a pixel
  // more on each side), and the layer holds what painting it whole gives.
  {
    auto guard = view_->document().inner_mut();
    auto mutator = guard->mutate();
    mutator.set_attribute(NodeId{2}, QualName::html("style"),
                          "position: absolute; left: 4px; top: 4px; width: 30px; height: 20px; "
                          "background: rgba(0, 0, 255, 0.5)");
  }
  const quennor::nvgimpl::KeptFrame changed = draw_kept();
  ASSERT_EQ(changed.drawn.size(), 1u);
  EXPECT_EQ(changed.drawn[0], (quennor::nvgimpl::PixelRect{3, 3, 35, 25}));
  const Image kept = layer_pixels(layer_);
  EXPECT_EQ(kept.rgba, painted_whole().rgba);
}

TEST_F(ViewLayerTest, ACaretBlinkDrawsOnlyTheCaretsRegion) {
  add_focused_input();
  keep_in_layer();
  ASSERT_TRUE(draw_kept().whole);
  for (const bool visible : {false, true, false}) {
    SCOPED_TRACE(visible ? "shown" : "hidden");
    view_->document().inner_mut()->caret_visible = visible;
    const quennor::nvgimpl::KeptFrame blink = draw_kept();
    ASSERT_EQ(blink.drawn.size(), 1u);
    const quennor::nvgimpl::PixelRect& box = blink.drawn[0];
    // The caret is a line one pixel wide inside the field, about as high as its text.
    EXPECT_LE(box.x1 - box.x0, 4) << box.x0 << " " << box.y0 << " " << box.x1 << " " << box.y1;
    EXPECT_LE(box.y1 - box.y0, 20);
    EXPECT_GE(box.x0, 4);
    EXPECT_GE(box.y0, 34);
    EXPECT_EQ(layer_pixels(layer_).rgba, painted_whole().rgba);
    ASSERT_TRUE(draw_kept().whole) << "painted_whole left the layer to be drawn whole";
  }
}

// Whether the guest's texture covers what lies below it: only a texture whose alpha cannot be
// below one is drawn without blending.
TEST_F(ViewLayerTest, AGuestTextureIsOpaqueOnlyWhenItsAlphaReadsAsOne) {
  namespace gl = tarnel::native::gl;
  const auto texture = [](GLenum internal_format, GLenum format, std::optional<GLint> swizzle_alpha = std::nullopt) {
    GLuint name = 0;
    gl::glGenTextures(1, &name);
    gl::glBindTexture(GL_TEXTURE_2D, name);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), 4, 4, 0, format, GL_UNSIGNED_BYTE, nullptr);
    if (swizzle_alpha) gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, *swizzle_alpha);
    gl::glBindTexture(GL_TEXTURE_2D, 0);
    return name;
  };
  struct Case {
    const char* what;
    GLuint name;
    bool opaque;
  };
  GLuint empty = 0;
  gl::glGenTextures(1, &empty);
  GLuint cube = 0;
  gl::glGenTextures(1, &cube);
  gl::glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
  gl::glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  const Case cases[] = {
      {"RGB", texture(GL_RGB8, GL_RGB), true},
      {"RGBA", texture(GL_RGBA8, GL_RGBA), false},
      {"RGBA with its alpha read as one", texture(GL_RGBA8, GL_RGBA, GL_ONE), true},
      {"red as luminance, alpha one", texture(GL_R8, GL_RED, GL_ONE), true},
      {"red as alpha", texture(GL_R8, GL_RED, GL_RED), false},
      {"no image yet", empty, false},
      {"a cube map", cube, false},
      {"no texture", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(quarvell::texture_reads_opaque(c.name), c.opaque) << c.what;
  GLint bound = -1;
  gl::glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  while (gl::glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace
