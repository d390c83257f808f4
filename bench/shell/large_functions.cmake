# Writes the 3 MB module's functions of bench/pontrel's generator (FUNCTIONS of them) to OUTPUT
# without its guest-ABI exports, so that a guest of our own can supply those.
set(generated ${OUTPUT}.full)
set(OUTPUT_FINAL ${OUTPUT})
set(OUTPUT ${generated})
include(${GENERATOR})
file(READ ${generated} text)
string(FIND "${text}" "extern unsigned char __heap_base;" tail)
if(tail LESS 0)
  message(FATAL_ERROR "the generator's guest-ABI tail was not found")
endif()
string(SUBSTRING "${text}" 0 ${tail} text)
file(WRITE ${OUTPUT_FINAL} "${text}")
file(REMOVE ${generated})
