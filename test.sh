#!/bin/sh
# ./test.sh: builds korvand2 with the sanitizers and runs every test.
set -eu
# From the folder of the script itself, also when called through a symlink.
cd "$(dirname "$(readlink -f "$0")")"
. ./.ci/setup.sh
# ffmpeg decodes the native screenshots the web tests compare the page's canvas with.
need_packages $BUILD_PACKAGES $DOS_PACKAGES $WINDOW_TEST_PACKAGES libgtest-dev $WEB_PACKAGES ffmpeg
need_npm_packages
build_quietly build/test all -DCMAKE_BUILD_TYPE=Debug -DKORVAND_SANITIZE=ON -DKORVAND_WERROR=ON
build_quietly build/test web_zip -DCMAKE_BUILD_TYPE=Debug -DKORVAND_SANITIZE=ON -DKORVAND_WERROR=ON
cd build/test
# One test a core at a time, and beside them the DOSBox shows, which play in
# real time and need little of a core: two of them a core, at least four. A
# browser uses more than the one core its test holds: one for every three
# cores, at least two.
cores=$(nproc)
dosbox=$((2 * cores > 4 ? 2 * cores : 4))
browsers=$((cores / 3 > 2 ? cores / 3 : 2))
cat >resources.json <<SPEC
{"version": {"major": 1, "minor": 0},
 "local": [{"cores": [{"id": "0", "slots": $cores}], "dosbox": [{"id": "0", "slots": $dosbox}],
            "browsers": [{"id": "0", "slots": $browsers}]}]}
SPEC
exec ctest --output-on-failure --resource-spec-file resources.json -j $((cores + dosbox))
