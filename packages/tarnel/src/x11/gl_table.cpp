#include "tarnel/x11/gl_table.h"

namespace tarnel::native::x11 {

// The GL entry-point table arrives with the rendering half of the layer.
void load_gl_table() {}

}  // namespace tarnel::native::x11
