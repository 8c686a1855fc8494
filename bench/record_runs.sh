#!/bin/bash
# bench/record_runs.sh: the Release build recording the whole show
# (the live window view is measured by bench/window_runs.sh).
# `--record` of the whole show with the AdLib (--keys=2): to MP4 at the VGA's
# own rate and at --fps=60, and to numbered PNG frames; median wall time of
# 3 runs, their median CPU time (user + system; the encoders run on threads
# of their own) and the real-time factor (the show's 63.27 s over the wall time).
# Goal: MP4 at least 10 times faster than real time.
set -eu
cd "$(dirname "$0")/.."
. bench/release_build.sh
bin=${KORVAND2:-$PWD/build/release/korvand2}  # KORVAND2=another build, to compare
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
TIMEFORMAT='%R %U %S'
echo "whole show recorded, --keys=2 (median of 3; goal for MP4: 10 times real time or more):"
for target in "show.mp4" "show.mp4 --fps=60" "frames/%05d.png"; do
    set -- $target
    walls=() cpus=()
    for i in 1 2 3; do
        rm -rf "$tmp/frames" && mkdir -p "$tmp/frames"
        t=$( { time "$bin" --display=none --keys=2 --record="$tmp/$1" "${@:2}" >/dev/null; } 2>&1 )
        read -r w u s <<<"$t"
        walls+=("$w") cpus+=("$(echo "$u + $s" | bc -l)")
    done
    wall=$(printf '%s\n' "${walls[@]}" | sort -n | sed -n 2p)
    cpu=$(printf '%s\n' "${cpus[@]}" | sort -n | sed -n 2p)
    if [ "$1" = show.mp4 ]; then
        size=$(stat -c %s "$tmp/show.mp4")
    else
        size=$(du -sb "$tmp/frames" | cut -f1)
    fi
    printf '  %-26s %6.2f s wall, %6.2f s CPU: %5.1f times real time, %5.1f MB\n' "$target" "$wall" \
        "$cpu" "$(echo "63.27 / $wall" | bc -l)" "$(echo "$size / 1000000" | bc -l)"
done
