#!/bin/sh
# bench/whole_run.sh [RUNS]: the Release build's whole file run,
# `korvand2 --display=none --keys=0`, RUNS times (default 10): wall time of the
# whole run, time from start to the banner (the first output byte), peak memory.
# Then the start of the terminal view on a pseudo-terminal (answered with 0,
# ended with Escape 50 ms in), without sound and with it (which loads SDL and
# looks for a sound card), and `--version` for the program's bare start;
# with PEER=PATH that start beside another build's, in turn, run by run.
# Goal: the file run and the silent terminal view at the banner within 5 ms
# and 6 MiB.
set -eu
cd "$(dirname "$0")/.."
runs=${1:-10}
. bench/release_build.sh
if [ ! -x build/release/run_stats ] || [ bench/run_stats.cpp -nt build/release/run_stats ]; then
    g++ -std=c++20 -O2 -Wall -Wextra -o build/release/run_stats bench/run_stats.cpp -lutil
fi
echo "korvand2 --display=none --keys=0, $runs runs (goals: whole run under 211 ms, i.e. 300 times"
echo "faster than the show's 63.27 s; first output under 30 ms; peak memory under 30 MB)"
bin=${KORVAND2:-build/release/korvand2}
build/release/run_stats "$runs" "$bin" --display=none --keys=0
echo "the terminal view's start, --audio=off, then --audio=on (${SDL_AUDIODRIVER:-SDL's own choice of} driver):"
build/release/run_stats --pty "$runs" "$bin" --audio=off '--keys=0@0.05<esc>' | tail -1
build/release/run_stats --pty "$runs" "$bin" --audio=on '--keys=0@0.05<esc>' | tail -1
echo "--version:"
build/release/run_stats "$runs" "$bin" --version | tail -1
# PEER=PATH: the terminal view's start beside another build, the two in turn,
# run by run: each one's median and the median of the ratios pair by pair.
[ -n "${PEER:-}" ] || exit 0
for audio in off on; do
    for _ in $(seq "$runs"); do
        for b in "$bin" "$PEER"; do
            build/release/run_stats --pty 1 "$b" --audio=$audio '--keys=0@0.05<esc>' | tail -1
        done
    done | sed 's/.*first output \([0-9.]*\) ms.*/\1/' | paste - - | python3 -c '
import statistics, sys
pairs = [tuple(map(float, line.split())) for line in sys.stdin]
a, b = zip(*pairs)
print("--audio=%s beside the peer: %.2f ms against %.2f, ratio %.2f (medians of %d pairs)" % (sys.argv[1],
      statistics.median(a), statistics.median(b), statistics.median(x / y for x, y in pairs), len(pairs)))' $audio
done
