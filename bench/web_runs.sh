#!/bin/bash
# The web page's load time and CPU in headless chromium, beside a reference
# page and js-dos 8 playing KORVAND2.COM, and its file-run speed against the
# native program, from the Release builds (bench/README.md):
#   bench/web_runs.sh [ROUNDS [EARLIER_WEB_DIR]]
set -eu
cd "$(dirname "$0")/.."
. bench/release_build.sh
need_packages $WEB_PACKAGES $DOS_PACKAGES
need_npm_packages
build_quietly build/release web -DCMAKE_BUILD_TYPE=Release
build_quietly build/release KORVAND2.COM -DCMAKE_BUILD_TYPE=Release
node bench/web_page.js build/release/web build/release/korvand2 build/release/KORVAND2.COM "$@"
