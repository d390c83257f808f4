# Shared build settings for every target of the project.

# Warnings for our own code. Third-party headers are included as system headers.
add_library(kestrin_warnings INTERFACE)
target_compile_options(kestrin_warnings INTERFACE -Wall -Wextra)

# Every library's headers are included with the library's name as prefix ("tarnel/window.h"), whatever
# its folder is called: build/include/<name> is a link to the library's source folder.
set(KESTRIN_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${KESTRIN_INCLUDE_ROOT})

# kestrin_library(<name> SOURCES <files...> [SRC_DIR <dir>] [PUBLIC_LIBS <libs...>] [PRIVATE_LIBS <libs...>])
# A static library built from <dir> (default: src beside the calling CMakeLists.txt).
function(kestrin_library name)
  cmake_parse_arguments(ARG "" "SRC_DIR" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SRC_DIR)
    set(ARG_SRC_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
  file(CREATE_LINK ${ARG_SRC_DIR} ${KESTRIN_INCLUDE_ROOT}/${name} SYMBOLIC)
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${KESTRIN_INCLUDE_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE kestrin_warnings ${ARG_PRIVATE_LIBS})
  else()
    # A header-only library.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${KESTRIN_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
  endif()
endfunction()

# kestrin_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>] [ENV <VAR=value...>])
# A GoogleTest program whose cases CTest lists when the suite runs.
function(kestrin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kestrin_warnings ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(props ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true;LIBGL_ALWAYS_SOFTWARE=1;${ARG_ENV}")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES ${props})
endfunction()

# kestrin_bench(<name> SOURCES <files...> LIBS <libs...>)
# A Google Benchmark program, placed in build/bench/ where scripts/bench runs it. Names start with "bench_".
function(kestrin_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kestrin_warnings ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# kestrin_embed_file(<output source> <input file> <namespace> <symbol>)
# Generates a C++ source holding the file's bytes as `const std::uint8_t <symbol>_data[]` and
# `const std::size_t <symbol>_size` in the namespace; add the output to the library's sources.
function(kestrin_embed_file output input namespace symbol)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${namespace} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
    COMMENT "Embedding ${input}"
    VERBATIM
  )
endfunction()

# kestrin_c_guest(<output .wasm> SOURCES <files...> [INCLUDES <dirs...>] [DEFINES <names...>])
# A WebAssembly guest compiled from C (wasm32, no C library) with clang-19 and wasm-ld-19. The
# guest's stack comes first in its memory, so that an overflow traps instead of running into data.
function(kestrin_c_guest output)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  find_program(KESTRIN_WASM_CLANG clang-19 REQUIRED)
  find_program(KESTRIN_WASM_LD wasm-ld-19 REQUIRED)
  get_filename_component(wasm_ld_dir ${KESTRIN_WASM_LD} DIRECTORY)
  set(flags)
  foreach(define IN LISTS ARG_DEFINES)
    list(APPEND flags -D${define})
  endforeach()
  set(depends ${ARG_SOURCES})
  foreach(dir IN LISTS ARG_INCLUDES)
    list(APPEND flags -I${dir})
    file(GLOB headers ${dir}/*.h)
    list(APPEND depends ${headers})
  endforeach()
  get_filename_component(name ${output} NAME)
  add_custom_command(OUTPUT ${output}
    COMMAND ${KESTRIN_WASM_CLANG} --target=wasm32 -O2 -nostdlib -ffreestanding -std=c11 -Wall -Wextra
            ${flags} -B${wasm_ld_dir} -fuse-ld=lld
            -Wl,--no-entry -Wl,--stack-first -Wl,--export=__stack_pointer
            -o ${output} ${ARG_SOURCES}
    DEPENDS ${depends}
    COMMENT "Building guest ${name}")
endfunction()
