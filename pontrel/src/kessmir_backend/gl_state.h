#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <utility>
#include <vector>

// The parts of the shared GL context's state that the host protects from its guest: the
// framebuffer and vertex-array bindings, viewport, scissor box, culling, scissor and stencil tests
// and write masks, and the pixel-store state with the pixel pack and unpack buffer bindings.
namespace pontrel::kessmir_backend {

struct GlResources;

struct HostBindings {
  std::uint32_t framebuffer = 0;
  std::uint32_t vertex_array = 0;
};

using GlViewport = std::array<std::int32_t, 4>;

[[nodiscard]] HostBindings read_host_bindings();
[[nodiscard]] GlViewport read_viewport();
void rebind_host(const HostBindings& host);
// Viewport and scissor box to the rectangle; culling, scissor and stencil tests off; every colour,
// stencil and depth write mask on.
void reset_state(const GlViewport& viewport);

// Unbinds the guest's objects in favour of the host's, then deletes every recorded object; returns
// how many there were (nothing is called when there are none).
std::size_t release_guest_objects(GlResources& gl, const HostBindings& host);

// The pixel-store parameters and pixel buffer bindings a guest set. They are the guest's own: they
// are put in place around each guest call and the host's values are restored after it, so host
// uploads never inherit them and the guest still finds them in its next call.
class GuestPixelStore {
 public:
  // The glPixelStorei import: records the value and sets it (invalid names only reach GL).
  void store(std::uint32_t pname, std::int32_t value);
  // The glBindBuffer import for the pixel pack and unpack targets; other targets pass through.
  void bind_buffer(std::uint32_t target, std::uint32_t buffer);
  // A buffer the guest deleted is no longer bound to the pixel targets.
  void forget_buffer(std::uint32_t buffer);

  // Around every guest call.
  void enter_guest_call();
  void leave_guest_call();

 private:
  void save_host_value(std::uint32_t key);

  std::vector<std::pair<std::uint32_t, std::int32_t>> guest_;
  std::vector<std::pair<std::uint32_t, std::int32_t>> saved_host_;
};

// The byte count GL reads (unpack) or writes (pack) for a 2-D pixel transfer under the current
// pixel-store state, or nothing for a format and type combination the host does not know.
[[nodiscard]] std::optional<std::uint64_t> pixel_transfer_bytes(std::int32_t width, std::int32_t height,
                                                                std::uint32_t format, std::uint32_t type,
                                                                bool pack);

}  // namespace pontrel::kessmir_backend
