#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The guest's GL context on the host's shared one. A guest's GL calls run against state of its
// own: around every guest call the host's state is read and the guest's put in place, and after
// the call the guest's is read back and the host's put back, so that nothing a guest binds, enables
// or sets reaches the host's drawing and the guest finds its own state again in its next call.
// The guest's framebuffer 0 and vertex array 0 are stand-ins the host makes for it before its first
// call, so that it never draws into or through the host's.
namespace pontrel::kessmir_backend {

struct GlResources;
struct Inner;

using GlViewport = std::array<std::int32_t, 4>;

// One reading of every piece of state the host protects, in the order of the state table, and of
// the texture bindings of the units the guest has used.
struct GlState {
  using Values = std::array<std::uint32_t, 4>;
  std::vector<Values> values;
  // Per used unit, the name bound to each texture target.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> units;
};

class GuestGl {
 public:
  // Reads what the context offers (its version, its texture units), makes the stand-ins and sets
  // the guest's state to GL's initial state, with the canvas as viewport and scissor box. Needs
  // the current GL context.
  void create(std::uint32_t canvas_width, std::uint32_t canvas_height);
  // Around every guest call.
  void enter();
  void leave();
  // Deletes the stand-ins; the guest starts from GL's initial state again in a later call.
  void release();

  // The glActiveTexture import: a unit the guest had not used before starts with nothing bound.
  void active_texture(std::uint32_t texture);
  // The glBeginQuery and glEndQuery imports (for a query the guest owns): the guest ends only
  // queries it began, and those still running end with its call.
  void begin_query(std::uint32_t target, std::uint32_t id);
  void end_query(std::uint32_t target);

  // Whether the capability is one this context saves and restores around guest calls.
  [[nodiscard]] bool protects_capability(std::uint32_t cap) const;

  [[nodiscard]] std::uint32_t standin_framebuffer() const { return standin_framebuffer_; }
  [[nodiscard]] std::uint32_t standin_vertex_array() const { return standin_vertex_array_; }

 private:
  void make_standins();
  [[nodiscard]] GlState initial_state() const;

  GlState::Values canvas_{};
  int version_ = 0;  // major * 10 + minor
  std::uint32_t texture_units_ = 0;
  std::uint32_t standin_framebuffer_ = 0;
  std::uint32_t standin_vertex_array_ = 0;
  std::vector<std::uint32_t> units_;  // units the guest has used, unit 0 from the start
  std::vector<std::uint32_t> open_queries_;  // targets of the guest's queries still running
  GlState guest_;
  GlState host_;  // read when the current guest call began
  bool in_call_ = false;
};

// What the guest's framebuffer 0 binds: the framebuffer it last attached a colour texture to, or
// its stand-in.
[[nodiscard]] std::uint32_t framebuffer_zero(const Inner& inner);

[[nodiscard]] GlViewport read_viewport();
// Viewport and scissor box to the rectangle; culling, scissor and stencil tests off; every colour,
// stencil and depth write mask on.
void reset_state(const GlViewport& viewport);

// Deletes every object the guest created and its stand-ins; returns how many guest objects there
// were. The host's bindings stay (GL unbinds a deleted object the host itself had bound).
std::size_t release_guest_objects(Inner& inner);

// The byte count GL reads (unpack) or writes (pack) for a 2-D pixel transfer under the current
// pixel-store state, or nothing for a format and type combination the host does not know.
[[nodiscard]] std::optional<std::uint64_t> pixel_transfer_bytes(std::int32_t width, std::int32_t height,
                                                                std::uint32_t format, std::uint32_t type,
                                                                bool pack);

}  // namespace pontrel::kessmir_backend
