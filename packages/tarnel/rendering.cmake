# The rendering half of tarnel: the GL entry-point table, the rendering interface and its OpenGL
# back end. Included by this folder's CMakeLists.txt, which adds these sources to the tarnel target.

set(TARNEL_RENDERING_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/native/gl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/graphics/types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/graphics/rendering_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/graphics/elapsed_query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/graphics/gl/gl_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/graphics/gl/gl_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/graphics/gl/gl_textures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/graphics/gl/gl_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/graphics/gl/gl_shaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/graphics/gl/gl_pipelines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/graphics/gl/gl_passes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/graphics/gl/gl_drawing.cpp
)

# The libraries the rendering sources need (linked PUBLIC to tarnel: the GL header types appear in
# the wrappers' signatures, and dlopen finds libGL at run time).
set(TARNEL_RENDERING_LIBS kestrin_common ${CMAKE_DL_LIBS})

# The rendering half's tests without GL, part of the program tarnel_tests (against tarnel_gl_fake).
set(TARNEL_RENDERING_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/gl_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/rendering_interface_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/gl_backend_calls_test.cpp
)

# Defines the render tests and the test support targets; call after the tarnel target exists.
function(tarnel_rendering_tests)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_subdirectory(${dir}/tests/support ${CMAKE_CURRENT_BINARY_DIR}/tests/support)
  # Real pixels on a headless Mesa context (EGL surfaceless, no X server).
  kestrin_test(tarnel_render_tests
    SOURCES ${dir}/tests/gl_render_test.cpp
    LIBS tarnel tarnel_egl_test_support
    LABELS render
  )
endfunction()
