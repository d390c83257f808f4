# Finds V8 as shipped in Debian's libnode-dev: either installed with apt (/usr) or unpacked by
# scripts/setup into .deps/libnode of the source tree, when a separately installed Node.js blocks
# the package. Defines the imported target V8::V8 (headers, libnode, threads).
#
# The header copy under include/node lacks some of V8's headers; the complete set lives under
# include/nodejs/deps/v8/include.

set(_v8_prefixes ${CMAKE_SOURCE_DIR}/.deps/libnode/usr /usr)

find_path(V8_INCLUDE_DIR
  NAMES v8.h v8-wasm.h
  PATHS ${_v8_prefixes}
  PATH_SUFFIXES include/nodejs/deps/v8/include
  NO_DEFAULT_PATH)

find_library(V8_LIBRARY
  NAMES node libnode.so.108
  PATHS ${_v8_prefixes}
  PATH_SUFFIXES lib/x86_64-linux-gnu lib
  NO_DEFAULT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(V8 REQUIRED_VARS V8_LIBRARY V8_INCLUDE_DIR)

if(V8_FOUND AND NOT TARGET V8::V8)
  find_package(Threads REQUIRED)
  add_library(V8::V8 SHARED IMPORTED)
  # V8's headers are third-party code: included as system headers so our warnings stay ours.
  set_target_properties(V8::V8 PROPERTIES
    IMPORTED_LOCATION ${V8_LIBRARY}
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${V8_INCLUDE_DIR}
    INTERFACE_INCLUDE_DIRECTORIES ${V8_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES Threads::Threads)
  # Programs find the privately unpacked library through their run path.
  get_filename_component(V8_LIBRARY_DIR ${V8_LIBRARY} DIRECTORY)
  set_property(TARGET V8::V8 APPEND PROPERTY INTERFACE_LINK_OPTIONS "LINKER:-rpath,${V8_LIBRARY_DIR}")
endif()
mark_as_advanced(V8_INCLUDE_DIR V8_LIBRARY)
