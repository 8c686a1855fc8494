#!/bin/sh
# ./play.sh [OPTIONS] [SETTINGS]: builds korvand2 (Release) and plays the show.
set -eu
cd "$(dirname "$0")"

# Debian packages the build needs, one a line.
PACKAGES="
g++
cmake
make
pkg-config
libadplug-dev
libsdl2-dev
libpng-dev
zlib1g-dev
libavformat-dev
libavcodec-dev
libavutil-dev
libswscale-dev
libswresample-dev
console-setup-linux
"

. ./.ci/packages.sh
need_packages $PACKAGES

log=build/release-build.log
mkdir -p build
# The tests are test.sh's: playing needs neither GoogleTest nor their build.
if ! { cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
       cmake --build build/release -j8; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "play.sh: the build failed (log above, also in $log)" >&2
    exit 1
fi
exec build/release/korvand2 "$@"
