#pragma once

// The shell's main future: sets up the shell once (asynchronous runtime, input subscription,
// command channel, developer hub, the product's surface, the application runtime), then runs the
// per-frame order around the product's view forever. The game framework polls it once per drawn
// frame on the main thread.

#include <functional>

#include "orvale/exec.h"
#include "quarvell/commands.h"
#include "quarvell/product_surface.h"

namespace quarvell {

// Called once, on the main thread, with the asynchronous runtime entered.
using SurfaceBuilder = std::move_only_function<ProductSurface(ProductHostContext)>;

class AppRuntime;

// Observers of the loop, for tests and tools that watch the shell from inside its frame.
struct ProductLoopHooks {
  // At the top of every frame, right after its start instant is taken.
  std::function<void()> before_frame;
  // After every frame's drawing, before the wait for the next frame.
  std::function<void(const AppRuntime&)> after_frame;
};

// Never completes.
[[nodiscard]] orvale::exec::Task<> run_product(SurfaceBuilder build_surface, ProductLoopHooks hooks = {});

}  // namespace quarvell
