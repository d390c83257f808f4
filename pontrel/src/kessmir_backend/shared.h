#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "pontrel/kessmir_backend/gl_state.h"
#include "pontrel/kessmir_backend/guest_memory.h"
#include "pontrel/kessmir_backend/object_table.h"
#include "pontrel/viewport.h"

namespace pontrel::kessmir_backend {

struct HttpState;

// The GL objects the guest created and has not deleted; shutdown deletes what is left.
struct GlResources {
  std::unordered_set<std::uint32_t> buffers;
  std::unordered_set<std::uint32_t> textures;
  std::unordered_set<std::uint32_t> framebuffers;
  std::unordered_set<std::uint32_t> renderbuffers;
  std::unordered_set<std::uint32_t> vertex_arrays;
  std::unordered_set<std::uint32_t> queries;
  std::unordered_set<std::uint32_t> programs;
  std::unordered_set<std::uint32_t> shaders;

  [[nodiscard]] std::size_t count() const {
    return buffers.size() + textures.size() + framebuffers.size() + renderbuffers.size() + vertex_arrays.size() +
           queries.size() + programs.size() + shaders.size();
  }
};

// Host state touched only on the main thread, inside guest calls; no lock.
struct Inner {
  // The framebuffer bound when the guest binds framebuffer 0.
  std::optional<std::uint32_t> default_framebuffer;
  std::unordered_map<std::int32_t, JsValue> objects;
  GlResources gl;
  std::optional<GuestMemory> memory;
  std::uint32_t scratch = 0;
  std::uint32_t next_object_id = 0;
  std::uint32_t bound_framebuffer = 0;
  Viewport viewport;
  // The guest's own GL state and its stand-ins for framebuffer and vertex array 0.
  GuestGl gl_context;
};

// The host state of one guest instance, shared by the instance's host functions and its Game.
struct Shared {
  std::shared_ptr<HttpState> http;
  Inner inner;
};

}  // namespace pontrel::kessmir_backend
