#pragma once

// The frame profiler: nested timing zones per frame, named GPU elapsed-time queries, and an
// optional capture of every draw call of one frame as a 128 x 128 thumbnail. It starts disabled;
// the frame loop still brackets every frame and resets the record once per frame.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel/graphics/elapsed_query.h"
#include "tarnel/graphics/rendering_backend.h"

namespace orvale::telemetry {

struct Zone {
  std::string name;
  std::vector<std::unique_ptr<Zone>> children;
  double start_time = 0;  // seconds since the frame's time stamp
  double duration = 0;
  Zone* parent = nullptr;
};

struct Frame {
  std::vector<std::unique_ptr<Zone>> zones;
  Zone* active_zone = nullptr;
  float full_frame_time = 0;
};

struct GpuQuery {
  std::uint64_t value = 0;
  tarnel::graphics::ElapsedQuery query;
  bool in_progress = false;
  bool active = false;  // the query may be started
};

struct CapturedDrawCall {
  tarnel::graphics::TextureId thumbnail;
  std::size_t indices_count = 0;
};

struct Profiler {
  Frame frame;
  Frame prev_frame;
  std::vector<CapturedDrawCall> drawcalls;
  std::optional<std::string> active_query;
  std::map<std::string, GpuQuery, std::less<>> queries;
  bool enabled = false;
  bool capture_request = false;
  bool capture = false;
  // Applied to `enabled` by the next `reset`.
  std::optional<bool> enable_request;
};

// The global record, created on first use (main thread only).
[[nodiscard]] Profiler& get_profiler();

void begin_zone(std::string_view name);
// Closes the innermost open zone.
void end_zone();

// Opens a zone for its lifetime.
class ZoneGuard {
 public:
  explicit ZoneGuard(std::string_view name) { begin_zone(name); }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;
  ~ZoneGuard() { end_zone(); }
};

void begin_gpu_query(std::string_view name);
void end_gpu_query();

// Draws the draw call again into a new thumbnail and keeps it.
void track_drawcall(tarnel::graphics::PipelineId pipeline, const tarnel::graphics::Bindings& bindings,
                    std::size_t indices_count);

// The end of a frame: the frame becomes the previous one, and enable and capture requests apply.
void reset();

}  // namespace orvale::telemetry
