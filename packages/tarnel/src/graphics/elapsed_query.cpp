/*
 * Brackets GPU work with one lazily created query; begin_query must run before end_query, which
 * names just the target.
 */
#include "tarnel/graphics/elapsed_query.h"

#include "tarnel/native/gl.h"

namespace tarnel::graphics {

void ElapsedQuery::begin_query() {
  if (gl_query_ == 0) native::gl::glGenQueries(1, &gl_query_);
  native::gl::glBeginQuery(GL_TIME_ELAPSED, gl_query_);
}

void ElapsedQuery::end_query() { native::gl::glEndQuery(GL_TIME_ELAPSED); }

}  // namespace tarnel::graphics
