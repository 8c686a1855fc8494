#!/bin/sh
# bench/whole_run.sh [RUNS]: the Release build's whole file run,
# `korvand2 --display=none --keys=0`, RUNS times (default 10): wall time of the
# whole run, time from start to the banner (the first output byte), peak memory.
set -eu
cd "$(dirname "$0")/.."
runs=${1:-10}
. bench/release_build.sh
if [ ! -x build/release/run_stats ] || [ bench/run_stats.cpp -nt build/release/run_stats ]; then
    g++ -std=c++20 -O2 -Wall -Wextra -o build/release/run_stats bench/run_stats.cpp
fi
echo "korvand2 --display=none --keys=0, $runs runs (goals: whole run under 211 ms, i.e. 300 times"
echo "faster than the show's 63.27 s; first output under 30 ms; peak memory under 30 MB)"
build/release/run_stats "$runs" "${KORVAND2:-build/release/korvand2}" --display=none --keys=0
