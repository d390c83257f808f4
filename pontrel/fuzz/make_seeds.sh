#!/usr/bin/env bash
# Rewrites the wasm seeds of fuzz_wasm_module_interface from fuzz/wat/*.wat (wat2wasm from wabt),
# and the hand-made modules that break one rule each. Regression inputs added by hand stay.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for wat in "$here"/wat/*.wat; do
  wat2wasm --enable-all "$wat" -o "$here/seeds/$(basename "${wat%.wat}").wasm"
done
header='\x00\x61\x73\x6d\x01\x00\x00\x00'
# A type section, then an export of function 5 that does not exist.
printf "$header"'\x01\x04\x01\x60\x00\x00\x07\x05\x01\x01\x66\x00\x05' > "$here/seeds/export_out_of_range.wasm"
# A section whose size runs past the end of the module.
printf "$header"'\x02\x7f\x00' > "$here/seeds/truncated_section.wasm"
# An over-long LEB128 count.
printf "$header"'\x01\x06\xff\xff\xff\xff\xff\x01' > "$here/seeds/long_leb.wasm"
