# Sourced by the bench scripts from the top folder: builds the Release korvand2
# in build/release, quietly, or shows the build's log and stops.
log=build/release-build.log
mkdir -p build
if ! { cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release && cmake --build build/release -j8 --target korvand2; } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
