#!/bin/sh
# The program's start-up check as users run it: with "--runtime-smoke-test" as the first argument it
# prints exactly one line on standard output and exits with status 0, also when the compiled-module
# cache cannot be set up; without the guest engine's library beside it, it says why and exits with
# status 1. Only the first argument counts; the other command lines open the browser's
# window, which kestrin_browser_entry_tests checks.
# Usage: runtime_smoke_test.sh <kestrin> <scratch folder>
set -u
program=$1
scratch=$2
mkdir -p "$scratch"
passed="Kestrin Browser Kessmir smoke test passed"
failures=0

# run <cache folder> <arguments...>: leaves the status in $status, the output in out and err files.
run() {
  cache=$1
  shift
  KESTRIN_KESSMIR_CACHE_DIR=$cache "$program" "$@" >"$scratch/out" 2>"$scratch/err"
  status=$?
}

fail() {
  echo "FAILED: $1" >&2
  echo "  stdout: $(cat "$scratch/out")" >&2
  echo "  stderr: $(cat "$scratch/err")" >&2
  failures=$((failures + 1))
}

run "$scratch/cache" --runtime-smoke-test further arguments
[ "$status" -eq 0 ] && [ "$(cat "$scratch/out")" = "$passed" ] || fail "smoke test with a cache"

# A cache folder below a file cannot be created: the check runs without the cache.
run /dev/null/kessmir --runtime-smoke-test
[ "$status" -eq 0 ] && [ "$(cat "$scratch/out")" = "$passed" ] || fail "smoke test without a cache"
grep -q '^\[pontrel/kessmir\] compilation cache unavailable; continuing without it: ' "$scratch/err" ||
  fail "the cache-unavailable line"

# The same program in a folder of its own (a hard link, so that it finds itself there) has no
# engine library beside it.
lonely="$(cd "$scratch" && pwd)/without-engine"
rm -rf "$lonely"
mkdir -p "$lonely"
ln "$program" "$lonely/kestrin" 2>/dev/null || cp "$program" "$lonely/kestrin"
program_beside=$program
program=$lonely/kestrin
run "$scratch/cache" --runtime-smoke-test
[ "$status" -eq 1 ] && [ ! -s "$scratch/out" ] &&
  grep -q "^Kestrin Browser Kessmir smoke test failed: could not load the guest engine $lonely/libpontrel_kessmir.so: " \
    "$scratch/err" || fail "smoke test without the engine library"
program=$program_beside
rm -rf "$lonely"

[ "$failures" -eq 0 ]
