#pragma once

// Layout of a leaf: a box whose content size comes from outside the box tree (text, a replaced
// element, a form control) through a measure callback.

#include <type_traits>
#include <utility>

#include "tavrin/layout.h"
#include "tavrin/style.h"
#include "tavrin/tree.h"

namespace tavrin {

// A non-owning reference to the measure callback: (known content-box dimensions, available space
// for the content box) -> content-box size.
class MeasureFunction {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, MeasureFunction>)
      MeasureFunction(F&& f)  // NOLINT: a callable converts implicitly, like a function reference
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, const OptSize& known, const Size<AvailableSpace>& available) -> Size<float> {
          return (*static_cast<std::remove_reference_t<F>*>(o))(known, available);
        }) {}

  Size<float> operator()(const OptSize& known, const Size<AvailableSpace>& available) const {
    return call_(object_, known, available);
  }

 private:
  void* object_;
  Size<float> (*call_)(void*, const OptSize&, const Size<AvailableSpace>&);
};

// Adds padding and border to the measured content, applies the known, preferred, minimum, maximum
// and aspect-ratio sizes, and calls the measure function only when the size is not already fixed.
[[nodiscard]] LayoutOutput compute_leaf_layout(const LayoutInput& input, const Style& style, const CalcResolver& calc,
                                               MeasureFunction measure);

}  // namespace tavrin
