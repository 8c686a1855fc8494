#!/bin/sh
# ./test.sh: builds korvand2 with the sanitizers and runs every test.
set -eu
cd "$(dirname "$0")"

# Debian packages the build and the tests need, one a line.
PACKAGES="
g++
cmake
make
pkg-config
libgtest-dev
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

log=build/test-build.log
mkdir -p build
if ! { cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DKORVAND_SANITIZE=ON -DKORVAND_WERROR=ON &&
       cmake --build build/test -j8; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "test.sh: the build failed (log above, also in $log)" >&2
    exit 1
fi
cd build/test
exec ctest --output-on-failure -j8
