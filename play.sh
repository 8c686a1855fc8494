#!/bin/sh
# ./play.sh [OPTIONS] [SETTINGS]: builds korvand2 (Release) and plays the show.
set -eu
cd "$(dirname "$0")"
. ./.ci/setup.sh
need_packages $BUILD_PACKAGES
# Playing needs no tests: without them the build needs no GoogleTest, and is quicker.
build_quietly build/release all -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
exec build/release/korvand2 "$@"
