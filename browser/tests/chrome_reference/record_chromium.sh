#!/bin/sh
# Writes the chrome's reference pages as static pages (the test program's --write-page: the start
# page, the developer tools' heads-up display and panel) and renders each once with Debian's
# chromium, headless at its page's size and device scale 1, into <page>.png: the reference pictures
# the chrome reference test holds our pictures against. The virtual-time budget lets the mascot's
# wave end before the picture is taken. Chromium draws with the same fonts as the test (fonts.conf:
# DejaVu and Liberation only). CI does not run this; the pictures are committed.
#
#   browser/tests/chrome_reference/record_chromium.sh [build folder, default build] [page...]
#
# With page names (start_page, hud, panel) only those pictures are recorded again.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../../../build"}
[ $# -gt 0 ] && shift
page=$(mktemp -d)
profile=$(mktemp -d)
trap 'rm -rf "$page" "$profile"' EXIT
export FONTCONFIG_FILE="$here/fonts.conf"
"$build/browser/tests/kestrin_chrome_reference_tests" --write-page "$page" >"$page/pages.txt"
while read -r file width height; do
  name=$(basename "$file" .html)
  if [ $# -gt 0 ] && ! printf ' %s ' "$*" | grep -q " $name "; then continue; fi
  rm -rf "$profile" && mkdir "$profile"
  chromium --headless=new --disable-gpu --no-sandbox --disable-quic --no-first-run --disable-background-networking \
      --disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1 \
    --user-data-dir="$profile" --window-size="$width,$height" --virtual-time-budget=5000 \
    --screenshot="$here/$name.png" "file://$file" >/dev/null 2>&1
  echo "$here/$name.png"
done <"$page/pages.txt"
