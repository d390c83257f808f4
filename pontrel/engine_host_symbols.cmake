# cmake -DNM=<nm> -DLIBRARY=<engine library> -DOUTPUT=<file> -P engine_host_symbols.cmake
# Writes the linker options that make a program keep every symbol of this project that the guest
# engine's library takes from it: a static library's part that nothing else in the program uses
# would otherwise be left out, and the library would not load.
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not list the symbols of ${LIBRARY}")
endif()
set(options "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Symbols in the namespaces the program exports to the library (engine_host_symbols.list).
  if(line MATCHES " U (_ZN(K)?(6tarnel|7pontrel|14kestrin_common)[^ ]*)$")
    string(APPEND options "-Wl,--undefined=${CMAKE_MATCH_1}\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}.new "${options}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
