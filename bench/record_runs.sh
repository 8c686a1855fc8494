#!/bin/bash
# bench/record_runs.sh [RUNS]: the Release build recording the whole show with
# the AdLib (--keys=2): to MP4 at the VGA's own rate and at --fps=60, and to
# numbered PNG frames, RUNS times each (default 3). Prints the wall time
# (min / median / max), the median CPU time (user + system; the encoders run
# on threads of their own), the real-time factor (the show's 63.27 s over the
# median wall time) and the output's size. Goal: MP4 at least 10 times real
# time. (The live window view is measured by bench/window_runs.sh.)
#   KORVAND2=PATH   measures another build instead of this one.
#   PEER=PATH       also records with that build (such as main's), in turn with
#                   this one (A B A B ...), so that a machine whose speed drifts
#                   slows both alike, and prints the wall ratio A/B pair by pair;
#                   then the MP4s' picture against the lossless PNG frames (SSIM,
#                   PSNR) and against each other.
#   LOAD=N          N busy loops run beside the recordings, as a busy machine.
set -eu
cd "$(dirname "$0")/.."
. bench/release_build.sh
need_packages ffmpeg bc
bin=${KORVAND2:-$PWD/build/release/korvand2}
peer=${PEER:-}
runs=${1:-3}
tmp=$(mktemp -d)
loads=()
finish() {
    for pid in "${loads[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap finish EXIT
for ((i = 0; i < ${LOAD:-0}; i++)); do
    (while :; do :; done) &
    loads+=($!)
done
TIMEFORMAT='%R %U %S'

size() { if [ -d "$1" ]; then du -sb "$1" | cut -f1; else stat -c %s "$1"; fi; }
# record BUILD TIMES OUTPUT [OPTION...]: one recording into OUTPUT (a file, or
# the frames' folder); appends "wall cpu size" to TIMES.
record() {
    local build=$1 times=$2 out=$3 t w u s
    shift 3
    rm -rf "$tmp/frames" && mkdir -p "$tmp/frames"
    t=$( { time "$build" --display=none --keys=2 "$@" >/dev/null; } 2>&1 )
    read -r w u s <<<"$t"
    echo "$w $(echo "$u + $s" | bc -l) $(size "$out")" >>"$times"
}
stats() { sort -n | awk '{v[NR]=$1} END {printf "%.2f / %.2f / %.2f", v[1], v[int((NR+1)/2)], v[NR]}'; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
report() {  # NAME TIMES
    local wall
    wall=$(cut -d' ' -f1 "$2" | median)
    printf '  %-22s %s s wall, %6.2f s CPU: %5.1f times real time, %5.2f MB\n' "$1" "$(cut -d' ' -f1 "$2" | stats)" \
        "$(cut -d' ' -f2 "$2" | median)" "$(echo "63.27 / $wall" | bc -l)" \
        "$(echo "$(cut -d' ' -f3 "$2" | median) / 1000000" | bc -l)"
}

echo "whole show recorded, --keys=2, $runs runs each${LOAD:+, beside $LOAD busy loops}:"
for target in "show.mp4" "show.mp4 --fps=60" "frames/%05d.png"; do
    set -- $target
    name=${target//[^a-z0-9]/_}
    out=$1
    [ "$1" = show.mp4 ] || out=frames
    for ((i = 0; i < runs; i++)); do
        record "$bin" "$tmp/a_$name" "$tmp/$out" --record="$tmp/$1" "${@:2}"
        [ "$1" = show.mp4 ] && [ -z "${2:-}" ] && cp "$tmp/show.mp4" "$tmp/a.mp4"
        if [ -n "$peer" ]; then
            record "$peer" "$tmp/b_$name" "$tmp/$out" --record="$tmp/$1" "${@:2}"
            [ "$1" = show.mp4 ] && [ -z "${2:-}" ] && cp "$tmp/show.mp4" "$tmp/b.mp4"
        fi
    done
    report "$target" "$tmp/a_$name"
    if [ -n "$peer" ]; then
        report "  peer" "$tmp/b_$name"
        paste -d' ' "$tmp/a_$name" "$tmp/b_$name" | awk '{print $1 / $4}' >"$tmp/ratio"
        printf '  %-22s %s\n' "  wall A/B" "$(stats <"$tmp/ratio")"
    fi
done

# quality A.mp4 REFERENCE...: SSIM (all planes) and PSNR (mean) of A's picture against the reference.
quality() {
    local a=$1
    shift
    ffmpeg -nostdin -loglevel info "$@" -i "$a" \
        -lavfi "[0:v]format=yuv420p,split[r1][r2];[1:v]format=yuv420p,split[a1][a2];[a1][r1]ssim;[a2][r2]psnr" \
        -f null - 2>&1 |
        grep -o 'All:[0-9.]*\|average:[0-9.]*' | sed 's/All:/SSIM /; s/average:/PSNR /' | sort -r | tr '\n' ' '
}
if [ -n "$peer" ]; then
    # The frames of the last PNG run are the lossless picture both MP4s encode.
    frames=(-framerate 70.086 -i "$tmp/frames/%05d.png")
    echo "the MP4s' picture (SSIM, PSNR in dB; size):"
    for ab in a b; do
        printf '  %-22s %s %.3f MB\n' "${ab^^} against the frames" "$(quality "$tmp/$ab.mp4" "${frames[@]}")" \
            "$(echo "$(size "$tmp/$ab.mp4") / 1000000" | bc -l)"
    done
    printf '  %-22s %s\n' "A against B" "$(quality "$tmp/a.mp4" -i "$tmp/b.mp4")"
fi
