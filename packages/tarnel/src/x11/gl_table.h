#pragma once

namespace tarnel::native::x11 {

// Loads the process-wide GL entry-point table; called once, with the window's context current.
void load_gl_table();

}  // namespace tarnel::native::x11
