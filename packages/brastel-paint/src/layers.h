#pragma once

// The layer budget of one paint: at most 1025 layers (opacity, clip, shadow and background layers
// together) are pushed; requests beyond it draw their body without a layer.

#include <cstdint>
#include <utility>

#include "brastel_paint/scene.h"

namespace brastel_paint::layers {

class LayerManager {
 public:
  // A push is made only while this many or fewer have been pushed before it in the paint.
  static constexpr std::uint32_t max_pushed_before = 1024;

  // Whether one more layer may be pushed now.
  [[nodiscard]] bool can_push() const { return pushed_ <= max_pushed_before; }
  // Counts a push the caller made itself.
  void count_push() {
    ++pushed_;
    ++open_;
  }
  void count_pop() { --open_; }

  // Runs `body` inside a layer when `wanted` and the budget allows: an opacity layer when alpha is
  // not 1, a clip layer otherwise.
  template <class Clip, class Body>
  void maybe_with_layer(Scene& scene, bool wanted, float alpha, const geom::Affine& transform, const Clip& clip,
                        Body&& body) {
    const bool push = wanted && can_push();
    if (push) {
      if (alpha != 1.0f) {
        scene.push_layer(types::BlendMode{}, alpha, transform, clip);
      } else {
        scene.push_clip_layer(transform, clip);
      }
      count_push();
    }
    std::forward<Body>(body)();
    if (push) {
      scene.pop_layer();
      count_pop();
    }
  }

  [[nodiscard]] std::uint32_t pushed() const { return pushed_; }
  [[nodiscard]] std::uint32_t open() const { return open_; }

 private:
  std::uint32_t pushed_ = 0;
  std::uint32_t open_ = 0;
};

}  // namespace brastel_paint::layers
