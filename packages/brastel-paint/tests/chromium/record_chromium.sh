#!/bin/sh
# Renders every page of pages/ once with Debian's chromium, headless at 800 x 600 and device scale
# 1, into expected/<page>.png: the reference pictures brastel_paint's comparison test holds the
# painter's screenshots against. CI does not run this; the pictures are committed.
#
#   packages/brastel-paint/tests/chromium/record_chromium.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/expected"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
for page in "$here"/pages/*.html; do
  name=$(basename "$page" .html)
  chromium --headless=new --disable-gpu --no-sandbox --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1 \
    --user-data-dir="$profile" --window-size=800,600 --screenshot="$here/expected/$name.png" "file://$page" \
    >/dev/null 2>&1
  echo "$name"
done
