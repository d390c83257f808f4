// Kept apart from the GLX code: the core-profile GL header of the table and GLX's legacy header do
// not mix in one file.

#include "tarnel/x11/gl_table.h"

#include "tarnel/native/gl.h"

namespace tarnel::native::x11 {

void load_gl_table() { gl::load_gl_funcs(); }

}  // namespace tarnel::native::x11
