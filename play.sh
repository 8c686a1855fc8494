#!/bin/sh
# ./play.sh [OPTIONS] [SETTINGS]: builds korvand2 (Release) and plays the show.
# ./play.sh --dos [SETTINGS]: plays the DOS program KORVAND2.COM in DOSBox.
set -eu
cd "$(dirname "$0")"
. ./.ci/setup.sh
dos=0
if [ "${1:-}" = --dos ]; then
    dos=1
    shift
    need_packages $BUILD_PACKAGES $DOS_PACKAGES
else
    need_packages $BUILD_PACKAGES
fi
# Playing needs no tests: without them the build needs no GoogleTest, and is quicker.
build_quietly build/release all -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
[ "$dos" = 1 ] || exec build/release/korvand2 "$@"

# DOSBox in a window, with sound; the end of the show closes it.
conf=$(mktemp)
trap 'rm -f "$conf"' EXIT
cat >"$conf" <<EOF
[cpu]
cycles=fixed 20000
[autoexec]
mount c "$PWD/build/release"
c:
KORVAND2.COM ${1:-}
exit
EOF
dosbox -conf "$conf"
