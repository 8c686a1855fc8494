#!/bin/bash
# The web page's load time, CPU and file-run speed in headless chromium, from
# the Release builds of the page and of the native program (bench/README.md).
set -eu
cd "$(dirname "$0")/.."
. bench/release_build.sh
need_packages $WEB_PACKAGES
need_npm_packages
build_quietly build/release web -DCMAKE_BUILD_TYPE=Release
node bench/web_page.js build/release/web build/release/korvand2 "$@"
