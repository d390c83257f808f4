#pragma once

#include <cstdint>

namespace tarnel::graphics {

// A GPU timer for the game framework's profiler: one OpenGL time-elapsed query. It calls the GL
// entry points directly, so it works only under the OpenGL back end. Reading the result, asking
// for availability and deleting the query belong to the caller.
class ElapsedQuery {
 public:
  // Creates the query name on first use, then starts a time-elapsed query on it.
  void begin_query();
  void end_query();

  [[nodiscard]] std::uint32_t gl_query() const { return gl_query_; }

 private:
  std::uint32_t gl_query_ = 0;  // 0: not yet created
};

}  // namespace tarnel::graphics
