#!/bin/sh
# Writes the chrome document's start page as a static page (the test program's --write-page) and
# renders it once with Debian's chromium, headless at 1280 x 800 and device scale 1, into
# start_page.png: the reference picture the chrome reference test holds our start page against.
# The virtual-time budget lets the mascot's wave end before the picture is taken. Chromium draws
# with the same fonts as the test (fonts.conf: DejaVu and Liberation only). CI does not run this;
# the picture is committed.
#
#   browser/tests/chrome_reference/record_chromium.sh [build folder, default build]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../../../build"}
page=$(mktemp -d)
profile=$(mktemp -d)
trap 'rm -rf "$page" "$profile"' EXIT
export FONTCONFIG_FILE="$here/fonts.conf"
"$build/browser/tests/kestrin_chrome_reference_tests" --write-page "$page" >/dev/null
chromium --headless=new --disable-gpu --no-sandbox --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1 \
  --user-data-dir="$profile" --window-size=1280,800 --virtual-time-budget=5000 \
  --screenshot="$here/start_page.png" "file://$page/start_page.html" >/dev/null 2>&1
echo "$here/start_page.png"
