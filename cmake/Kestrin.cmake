# Shared build settings for every target of the project.

# Warnings for our own code. Third-party headers are included as system headers.
add_library(kestrin_warnings INTERFACE)
target_compile_options(kestrin_warnings INTERFACE -Wall -Wextra)

# Warnings are errors with the project's compiler, GCC 12, so that a new one stops the build (and
# CI) instead of scrolling by. Not by default with another compiler, whose new warnings should not
# break a build that GCC 12 passes, nor in sanitizer builds, whose instrumentation makes GCC's flow
# analysis give warnings of its own.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13 AND "${KESTRIN_SANITIZE}" STREQUAL "")
  set(kestrin_warnings_as_errors_default ON)
else()
  set(kestrin_warnings_as_errors_default OFF)
endif()
option(KESTRIN_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors (default: on with GCC 12)"
       ${kestrin_warnings_as_errors_default})
if(KESTRIN_WARNINGS_AS_ERRORS)
  target_compile_options(kestrin_warnings INTERFACE -Werror)
endif()

# Debug information of RelWithDebInfo builds. A third of such a build's compile time, most of its
# link time and over three quarters of its object bytes went to the full debug information (types
# and variable locations) that only a debugger reads. "lines" keeps function names, inlined frames and line tables: every
# backtrace, sanitizer and fuzzer report is symbolised as before. "full" is -g, for a debugging
# session; "none" drops it.
set(KESTRIN_DEBUG_INFO "lines" CACHE STRING "Debug information of RelWithDebInfo builds: lines, full or none")
set_property(CACHE KESTRIN_DEBUG_INFO PROPERTY STRINGS lines full none)
if(KESTRIN_DEBUG_INFO STREQUAL "lines")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(kestrin_debug_flag -gline-tables-only)
  else()
    set(kestrin_debug_flag -g1)
  endif()
elseif(KESTRIN_DEBUG_INFO STREQUAL "full")
  set(kestrin_debug_flag -g)
elseif(KESTRIN_DEBUG_INFO STREQUAL "none")
  set(kestrin_debug_flag -g0)
else()
  message(FATAL_ERROR "KESTRIN_DEBUG_INFO must be lines, full or none, not ${KESTRIN_DEBUG_INFO}")
endif()
foreach(lang C CXX)
  string(REGEX REPLACE "(^| )-g[^ ]*" "\\1${kestrin_debug_flag}" flags "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${flags}")
endforeach()

# mold links a test program in a fraction of the time GNU ld takes (scripts/setup installs it).
find_program(KESTRIN_MOLD mold)
if(KESTRIN_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Unity builds: the files of one library or program are compiled together, in batches, so that the
# headers and templates they share (the standard library's, GoogleTest's, HarfBuzz's, the libraries'
# own) are parsed and instantiated once per batch instead of once per file; compiling is nearly all
# of a build's time. A file whose local names clash with another file's is marked
# SKIP_UNITY_BUILD_INCLUSION beside its library. A library marked FILE_BY_FILE (the document engine,
# the one edited most) compiles each file alone in ordinary builds, so that a change to one of its
# files recompiles that file alone. OFF compiles every file alone, which also shows an include that
# a file forgot and an earlier file of its batch made (the AddressSanitizer build does that).
option(KESTRIN_UNITY_BUILD "Compile each library's and program's files together, in batches" ON)
set(KESTRIN_UNITY_BATCH_SIZE 8 CACHE STRING "Files per batch of a unity build")
if(KESTRIN_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KESTRIN_UNITY_BATCH_SIZE})
endif()
# In a unity unit every source file is an included file, so GCC takes a class or coroutine frame of
# the file that holds a type of the file's anonymous namespace for a header leaking that type
# (-Wsubobject-linkage). That is not so here; targets compiled file by file keep the warning. The
# flag is for C++ alone: the C compiler warns about it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(kestrin_warnings INTERFACE
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>>:-Wno-subobject-linkage>)
endif()

# Every library's headers are included with the library's name as prefix ("tarnel/window.h"), whatever
# its folder is called: build/include/<name> is a link to the library's source folder.
set(KESTRIN_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${KESTRIN_INCLUDE_ROOT})

# Sanitizer builds (scripts/test --sanitize): "address" adds AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), "thread" ThreadSanitizer (build-tsan/). Code that uses
# V8's classes turns the vptr check off (Debian's V8 is built without RTTI; see pontrel).
set(KESTRIN_SANITIZE "" CACHE STRING "Sanitizers to build with: address (with undefined) or thread")
if(KESTRIN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KESTRIN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KESTRIN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KESTRIN_SANITIZE must be address or thread, not ${KESTRIN_SANITIZE}")
endif()
# Also runs every test program whole, as one process, as the test "<program>.whole": CTest runs each
# case in a process of its own, which hides cases that lean on process-wide state.
option(KESTRIN_TEST_WHOLE_PROGRAMS "Run every test program whole too" OFF)

# kestrin_library(<name> SOURCES <files...> [SRC_DIR <dir>] [PUBLIC_LIBS <libs...>] [PRIVATE_LIBS <libs...>]
#                 [FILE_BY_FILE])
# A static library built from <dir> (default: src beside the calling CMakeLists.txt). FILE_BY_FILE
# keeps it out of the unity build, except in the instrumented fuzz build, which is only built whole.
function(kestrin_library name)
  cmake_parse_arguments(ARG "FILE_BY_FILE" "SRC_DIR" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SRC_DIR)
    set(ARG_SRC_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
  file(CREATE_LINK ${ARG_SRC_DIR} ${KESTRIN_INCLUDE_ROOT}/${name} SYMBOLIC)
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${KESTRIN_INCLUDE_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE kestrin_warnings ${ARG_PRIVATE_LIBS})
    if(ARG_FILE_BY_FILE AND NOT KESTRIN_BUILD_FUZZ)
      set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    endif()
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
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TEST_LIST ${name}_TESTS)
  # The environment and labels are set by a script CTest reads after the discovered cases, on their
  # list: gtest_discover_tests's PROPERTIES go through list expansions that split a list value, so
  # a second variable of ENVIRONMENT became a property name and the labels were lost.
  set(environment "MESA_SHADER_CACHE_DISABLE=true;LIBGL_ALWAYS_SOFTWARE=1;${ARG_ENV}")
  set(properties_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${properties_script} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
       "    ENVIRONMENT [==[${environment}]==]\n"
       "    LABELS [==[${ARG_LABELS}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_script})
  if(KESTRIN_TEST_WHOLE_PROGRAMS)
    add_test(NAME ${name}.whole COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}.whole PROPERTIES ENVIRONMENT "${environment}" LABELS "whole;${ARG_LABELS}")
  endif()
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

# Fuzzing. Each library declares its libFuzzer targets beside its sources with kestrin_fuzz():
#
#   kestrin_fuzz(<name> SOURCES <files...> [LIBS <libs...>] SEEDS <dir> [DICT <file>] [MAX_LEN <bytes>])
#
# <name> starts with "fuzz_"; SEEDS is the committed seed corpus folder (regression inputs included)
# and DICT an optional libFuzzer dictionary, both relative to the calling CMakeLists.txt.
#
# With -DKESTRIN_BUILD_FUZZ=ON (clang only, scripts/fuzz builds it into build-fuzz/) every library
# is compiled with coverage instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer, the
# target is a libFuzzer program in build-fuzz/fuzz/ and one line in build-fuzz/fuzz/targets.tsv
# tells scripts/fuzz where its corpus and dictionary are. In every other build the same sources are
# linked with a small driver that runs each seed once, as the test "fuzz_seeds.<name>", so the
# corpus and its regression inputs are checked by the ordinary suite and its sanitizer builds.
option(KESTRIN_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set(KESTRIN_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
set(KESTRIN_FUZZ_LIST ${KESTRIN_FUZZ_DIR}/targets.tsv)
if(KESTRIN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KESTRIN_BUILD_FUZZ needs clang (scripts/fuzz configures clang-19)")
  endif()
  # clang marks libstdc++ 12's internal use of get_temporary_buffer (stable_sort) as deprecated in
  # every file that sorts: not ours to fix.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -Wno-deprecated-declarations)
  add_link_options(-fsanitize=address,undefined)
  # The instrumented build is compiled in CI besides the ordinary one, and compiling is nearly all
  # of its cost: it is a unity build whatever KESTRIN_UNITY_BUILD says, and it optimises at -O1, as
  # fuzzing builds usually do.
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KESTRIN_UNITY_BATCH_SIZE})
  foreach(lang C CXX)
    string(REPLACE "-O2" "-O1" flags "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${flags}")
  endforeach()
  file(MAKE_DIRECTORY ${KESTRIN_FUZZ_DIR})
  file(WRITE ${KESTRIN_FUZZ_LIST} "")
else()
  # The seed driver, compiled once for every target.
  add_library(kestrin_fuzz_seed_driver OBJECT ${CMAKE_CURRENT_LIST_DIR}/fuzz_seed_driver.cpp)
  target_link_libraries(kestrin_fuzz_seed_driver PRIVATE kestrin_warnings)
endif()

function(kestrin_fuzz name)
  cmake_parse_arguments(ARG "" "SEEDS;DICT;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT name MATCHES "^fuzz_")
    message(FATAL_ERROR "kestrin_fuzz: ${name} must start with fuzz_")
  endif()
  if(NOT ARG_SEEDS)
    message(FATAL_ERROR "kestrin_fuzz(${name}): SEEDS is required")
  endif()
  cmake_path(ABSOLUTE_PATH ARG_SEEDS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE seeds)
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "kestrin_fuzz(${name}): no seed folder ${seeds}")
  endif()
  set(dict "-")
  if(ARG_DICT)
    cmake_path(ABSOLUTE_PATH ARG_DICT BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE dict)
  endif()
  set(max_len 4096)
  if(ARG_MAX_LEN)
    set(max_len ${ARG_MAX_LEN})
  endif()

  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kestrin_warnings ${ARG_LIBS})
  if(KESTRIN_BUILD_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KESTRIN_FUZZ_DIR})
    file(APPEND ${KESTRIN_FUZZ_LIST} "${name}\t${seeds}\t${dict}\t${max_len}\n")
  else()
    target_link_libraries(${name} PRIVATE kestrin_fuzz_seed_driver)
    add_test(NAME fuzz_seeds.${name} COMMAND ${name} ${seeds})
  endif()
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
