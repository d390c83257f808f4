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
#include "quarvell/view_layer.h"
#include "tarnel/graphics/gl/gl_context.h"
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

  std::unique_ptr<tarnel_egl_test_support::HeadlessGl> gl_;
  std::unique_ptr<g::gl::GlContext> backend_;
  std::optional<brastel_shell_tarnel::view::BrastelView> view_;
  quarvell::ViewLayer layer_;
};

TEST_F(ViewLayerTest, TheKeptPictureLaidOverAFrameMatchesPaintingInPlace) {
  const Image over_blue = painted_directly(0, 0, 1);
  ASSERT_EQ(over_blue.pixel(90, 60), (tarnel_egl_test_support::Rgba{0, 0, 255, 255})) << "the document is transparent";
  ASSERT_EQ(over_blue.pixel(60, 28), (tarnel_egl_test_support::Rgba{0, 0, 255, 255})) << "the ring has a hole";

  clear(0, 0, 1);
  ASSERT_TRUE(layer_.fit(*backend_, width, height));
  layer_.begin_repaint(*backend_);
  view_->set_render_target(layer_.pass());
  view_->draw_with_ctx_at(*backend_, 0, 0);
  view_->set_render_target(std::nullopt);
  layer_.composite(*backend_);
  EXPECT_EQ(differences(gl_->read_pixels(), over_blue), 0);

  // A later frame in another colour: the same layer, not painted again, over it.
  const Image over_yellow = painted_directly(1, 1, 0);
  clear(1, 1, 0);
  EXPECT_FALSE(layer_.fit(*backend_, width, height)) << "the same size keeps the picture";
  layer_.composite(*backend_);
  EXPECT_EQ(differences(gl_->read_pixels(), over_yellow), 0);

  EXPECT_TRUE(layer_.fit(*backend_, width / 2, height)) << "a new size needs a new picture";
}

}  // namespace
