#!/bin/sh
# Renders the chrome's start page once with Debian's chromium, headless at 1280 x 800 and device
# scale 1, into start_page.png: the reference the chrome window test holds the browser's own start
# page against, within the budget in budget.txt. The page is written by kestrin_chrome_reference_page
# from the chrome's first render. CI does not run this; the page and the picture are committed.
#
#   browser/tests/chromium/record_chromium.sh [build-dir]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build}
"$build/browser/kestrin_chrome_reference_page" >"$here/start_page.html"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
# The virtual time lets the mascot's wave (2.65 s) play to its last frame before the picture.
chromium --headless=new --disable-gpu --no-sandbox --hide-scrollbars --force-device-scale-factor=1 \
  --user-data-dir="$profile" --window-size=1280,800 --virtual-time-budget=5000 \
  --screenshot="$here/start_page.png" "file://$here/start_page.html" >/dev/null 2>&1
echo "$here/start_page.png"
