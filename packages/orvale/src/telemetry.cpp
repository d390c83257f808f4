/*
 * Records timing zones as a tree: begin_zone hangs a node under the innermost open zone, end_zone
 * steps back to its parent, and active_zone carries the position between calls. GPU queries are
 * kept by name, with at most one open at a time. All of it lives in one Profiler, and reset,
 * called between frames with no zone open, hands the finished tree to prev_frame.
 */
#include "orvale/telemetry.h"

#include "kestrin_common/fatal.h"
#include "orvale/context.h"
#include "orvale/thread_assert.h"
#include "orvale/time.h"
#include "tarnel/date.h"

namespace orvale::telemetry {

using kestrin_common::fatal;
using namespace tarnel::graphics;

Profiler& get_profiler() {
  // The object is never deleted, so a call during static destruction still finds it.
  static auto* profiler = new Profiler();
  return *profiler;
}

void begin_zone(std::string_view name) {
  Profiler& profiler = get_profiler();
  if (!profiler.enabled) return;
  const Context& context = get_context();
  auto zone = std::make_unique<Zone>();
  zone->name = std::string(name);
  zone->start_time = tarnel::date::now() - context.last_frame_time;
  zone->parent = profiler.frame.active_zone;
  // The raw pointer is taken before ownership moves into the list. It stays valid as the list
  // grows, because the zone itself is on the heap.
  Zone* opened = zone.get();
  auto& siblings = opened->parent != nullptr ? opened->parent->children : profiler.frame.zones;
  siblings.push_back(std::move(zone));
  profiler.frame.active_zone = opened;
}

void end_zone() {
  Profiler& profiler = get_profiler();
  if (!profiler.enabled) return;
  Zone* zone = profiler.frame.active_zone;
  if (zone == nullptr) fatal("end_zone called without begin_zone");
  zone->duration = (tarnel::date::now() - get_context().last_frame_time) - zone->start_time;
  profiler.frame.active_zone = zone->parent;
}

void begin_gpu_query(std::string_view name) {
  Profiler& profiler = get_profiler();
  if (profiler.active_query) fatal("Only one active query is allowed by OpenGL");
  profiler.active_query = std::string(name);
  auto found = profiler.queries.find(name);
  // The entry is made even for an inactive query, because end_gpu_query looks the name up without
  // checking for a miss.
  if (found == profiler.queries.end()) found = profiler.queries.emplace(std::string(name), GpuQuery{}).first;
  GpuQuery& query = found->second;
  if (query.active) {
    query.in_progress = true;
    query.query.begin_query();
  }
}

void end_gpu_query() {
  Profiler& profiler = get_profiler();
  if (!profiler.active_query) fatal("End query without begin query");
  const std::string name = std::move(*profiler.active_query);
  profiler.active_query.reset();
  GpuQuery& query = profiler.queries.find(name)->second;
  // Tests in_progress, not active, so that only a query that was really begun is ended, even if
  // active changed in between.
  if (query.in_progress) {
    query.in_progress = false;
    query.query.end_query();
  }
}

void track_drawcall(PipelineId pipeline, const Bindings& bindings, std::size_t indices_count) {
  RenderingBackend& backend = *get_context().backend;
  TextureParams params;
  params.width = 128;
  params.height = 128;
  params.format = TextureFormat::Rgba8;
  const TextureId thumbnail = backend.new_render_texture(params);
  const RenderPassId pass = backend.new_render_pass(thumbnail, std::nullopt);
  backend.begin_pass(pass, std::nullopt, std::nullopt, PassAction::clear(Color{0.3f, 0.8f, 0.3f, 1.0f}, 1.0f));
  backend.apply_pipeline(pipeline);
  backend.apply_bindings(bindings);
  backend.draw(0, static_cast<std::int32_t>(indices_count), 1);
  backend.end_render_pass();
  get_profiler().drawcalls.push_back({thumbnail, indices_count});
}

void reset() {
  Profiler& profiler = get_profiler();
  if (profiler.frame.active_zone != nullptr) fatal("New frame started with unpaired begin/end zones.");
  Context& context = get_context();
  // Written before the swap so that the time travels with the finished frame.
  profiler.frame.full_frame_time = time::get_frame_time();
  std::swap(profiler.frame, profiler.prev_frame);
  profiler.frame = Frame{};
  if (profiler.enable_request) {
    // Applied only here, where no zone is open: switching on inside a zone would let its end_zone
    // find no active zone and stop the program.
    profiler.enabled = *profiler.enable_request;
    profiler.enable_request.reset();
  }
  // A running capture ends before a new request is looked at, so each request covers one frame.
  // The captured draw calls stay in the list until the next request clears them.
  if (profiler.capture) {
    profiler.capture = false;
    context.gl.capture(false);
  }
  if (profiler.capture_request) {
    profiler.drawcalls.clear();
    profiler.capture = true;
    context.gl.capture(true);
    profiler.capture_request = false;
  }
}

}  // namespace orvale::telemetry
