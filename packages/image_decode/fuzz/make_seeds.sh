#!/usr/bin/env bash
# Rewrites the seeds of fuzz_image_decode (packages/image_decode/fuzz/seeds) with the seed writer,
# built in build/. Regression inputs that were added by hand stay.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
cd "$top"
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target image_decode_seed_writer
build/packages/image_decode/image_decode_seed_writer packages/image_decode/fuzz/seeds
