/*
 * Builds the product's document view and fits it to the shell's frame loop. Each update advances
 * the view and polls its framework document, leaving a flag for the next draw. The draw repaints
 * the kept layer only when damage, polled work, animation or a new layer calls for it, and records
 * what changed; compositing then lays the layer over the window.
 */
#include "quarvell/product_view_functions.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <limits>

#include "brastel_dom/text/text_engine.h"
#include "orvale/window.h"
#include "tarnel/window.h"

namespace quarvell {
namespace {

// Halves away from zero, clamped to what an unsigned 32-bit side can hold.
std::uint32_t nearest_pixel(float side) {
  // Written as a negated test so that NaN gives 0 as well.
  if (!(side > 0.0f)) return 0;
  const double rounded = std::round(static_cast<double>(side));
  // Converting a double beyond the target's range is undefined, so the limit is tested before the
  // cast.
  if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(rounded);
}

// Lets a plain function serve as a waker's target. Since wake is noexcept, a function that throws
// ends the program.
class CallOnWake final : public sarvo::Wakeable {
 public:
  explicit CallOnWake(std::function<void()> wake) : wake_(std::move(wake)) {}
  void wake(unsigned) noexcept override { wake_(); }

 private:
  std::function<void()> wake_;
};

}  // namespace

brastel_dom::document::DocumentConfig document_config() {
  brastel_dom::document::DocumentConfig config;
  config.font_ctx = brastel_dom::text::make_default_font_context();
  return config;
}

std::pair<std::uint32_t, std::uint32_t> view_size(std::pair<float, float> physical) {
  return {nearest_pixel(physical.first), nearest_pixel(physical.second)};
}

brastel_shell_tarnel::view::BrastelView brastel_view(
    std::unique_ptr<zembra_native_dom::zembra_document::ZembraDocument> document) {
  auto [sender, receiver] = brastel_shell_tarnel::event::BrastelShellProxy::make();
  const auto [width, height] = view_size(tarnel::window::screen_size());
  orvale::window::InternalGlContext gl = orvale::window::get_internal_gl();
  return brastel_shell_tarnel::view::BrastelView::new_shared(std::move(document), std::move(sender), std::move(receiver),
                                                             gl.backend, width, height);
}

// The cast reads view_, which is declared earlier and so is already built. For another kind of
// document it gives null, and update then skips the extra poll.
BrastelProductView::BrastelProductView(brastel_shell_tarnel::view::BrastelView view, std::function<void()> wake)
    : view_(std::move(view)),
      framework_document_(dynamic_cast<zembra_native_dom::zembra_document::ZembraDocument*>(&view_.document())) {
  if (!wake) wake = [] { tarnel::window::schedule_update(); };
  waker_ = sarvo::Waker(std::make_shared<CallOnWake>(std::move(wake)), 0);
}

void BrastelProductView::update() {
  view_.update();
  if (framework_document_ != nullptr && framework_document_->poll_with_waker(waker_)) polled_work_ = true;
}

void BrastelProductView::draw_with_ctx_at(tarnel::graphics::RenderingBackend& gl, std::uint32_t x, std::uint32_t y) {
  // The layer covers the window's drawable, as the window's own pass does.
  const auto [width, height] = tarnel::window::screen_size();
  const bool new_layer =
      layer_.fit(gl, static_cast<std::uint32_t>(std::max(0.0f, width)), static_cast<std::uint32_t>(std::max(0.0f, height)));
  // A new layer holds nothing: its first frame is drawn whole.
  if (new_layer) view_.set_render_target(layer_.pass(), true);
  // Both flags are taken every frame, so that neither is left over for a later one.
  const bool damaged = view_.take_damage();
  const bool polled_work = std::exchange(polled_work_, false);
  picture_.whole = false;
  // The covered rectangles are not cleared: when the frame reuses the layer, its picture still
  // lies where it did.
  picture_.changed.clear();
  if (new_layer || damaged || polled_work || view_.is_animating()) {
    // The kept frame is read after this draw, since it describes what the draw painted.
    view_.draw_with_ctx_at(gl, x, y);
    const quennor::nvgimpl::KeptFrame& frame = view_.kept_frame();
    picture_.whole = frame.whole;
    picture_.changed = frame.drawn;
    picture_.covered = frame.covered;
    ++repaints_;
  }
}

void BrastelProductView::composite(tarnel::graphics::RenderingBackend& gl, std::span<const PixelRect> rects) {
  layer_.composite(gl, rects);
}

}  // namespace quarvell
