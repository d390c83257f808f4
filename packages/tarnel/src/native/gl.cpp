/*
 * Fills the table of OpenGL addresses that the header's wrappers call through. Loading walks the
 * names in table order, so slot i belongs to the entry point whose enum value is i. A missing
 * function is reported only when its wrapper is called.
 */
#include "tarnel/native/gl.h"

#include <dlfcn.h>

#include <string>

#include "kestrin_common/fatal.h"

namespace tarnel::native::gl {

std::array<void*, entry_point_count> pfns{};

void load_gl_funcs(const Loader& loader) {
  for (std::size_t i = 0; i < entry_point_count; ++i) {
    // The names are string literals, so their data is NUL-terminated.
    pfns[i] = loader(entry_point_names[i].data());
  }
}

void* get_proc_address(const char* name) {
  // The handle is never closed, because the addresses stored in `pfns` point into this library.
  static void* const library = [] {
    void* handle = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      kestrin_common::fatal(std::string("cannot open libGL.so.1: ") + (reason ? reason : "unknown error"));
    }
    return handle;
  }();
  return dlsym(library, name);
}

void load_gl_funcs() { load_gl_funcs(&get_proc_address); }

void missing_entry_point(EntryPoint entry) {
  kestrin_common::fatal(std::string("OpenGL function ") +
                        std::string(entry_point_names[static_cast<std::size_t>(entry)]) +
                        " is not loaded");
}

}  // namespace tarnel::native::gl
