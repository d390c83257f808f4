/*
 * Derives elapsed time by subtracting the context's start_time from the current clock, and reads
 * the frame duration stored there.
 */
#include "orvale/time.h"

#include "orvale/context.h"
#include "orvale/experimental/scene.h"
#include "tarnel/date.h"

namespace orvale::time {

double get_time() { return tarnel::date::now() - get_context().start_time; }

float get_frame_time() {
  Context& context = get_context();
  (void)experimental::scene::get_scene();
  return static_cast<float>(context.frame_time);
}

}  // namespace orvale::time
