# Sourced by the bench scripts from the top folder: builds the Release korvand2
# in build/release, quietly, or shows the build's log and stops.
. ./.ci/setup.sh
build_quietly build/release korvand2 -DCMAKE_BUILD_TYPE=Release
