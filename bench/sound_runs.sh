#!/bin/bash
# bench/sound_runs.sh: the Release build's whole show with sound.
# 1. As a file run writing the WAV, with each --opl core and with the speaker:
#    wall time and the real-time factor (the WAV's length over the wall time).
# 2. Live sound's cost, 20 s of the show with the AdLib (SDL_AUDIODRIVER=dummy
#    unless set): the terminal view on a pseudo-terminal silent and with sound,
#    CPU time (user + system) as a share of one core, median of 3 each; beside
#    it the same 20 s synthesised by a file run (with --wav less without).
#    Goal: sound adds at most 2.5 points of a core.
set -eu
cd "$(dirname "$0")/.."
. bench/release_build.sh
need_packages sox time  # soxi measures the WAV, /usr/bin/time the runs
bin=${KORVAND2:-build/release/korvand2}  # KORVAND2=another build, to compare
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
TIMEFORMAT='%R %U %S'
echo "file runs with --wav (median of 3):"
for run in "2 nuked" "2 mame" "2 woody" "1 speaker"; do
    set -- $run
    opl=$2
    [ "$opl" = speaker ] && opl=nuked
    walls=()
    for i in 1 2 3; do
        t=$( { time "$bin" --display=none --keys=$1 --opl=$opl --wav="$tmp/a.wav" >/dev/null; } 2>&1 )
        walls+=("${t%% *}")
    done
    wall=$(printf '%s\n' "${walls[@]}" | sort -n | sed -n 2p)
    secs=$(soxi -D "$tmp/a.wav")
    printf '  %-8s %6.3f s wall for %.2f s of sound: %5.0f times real time\n' "$2" "$wall" "$secs" \
        "$(echo "$secs / $wall" | bc -l)"
done
echo "live sound, 20 s of the show with the AdLib (${SDL_AUDIODRIVER:=dummy} driver; median of 3):"
export SDL_AUDIODRIVER
# view_share AUDIO: the terminal view's CPU over wall time in percent, of
# korvand2 alone, on a pseudo-terminal.
view_share() {
    script -qec "/usr/bin/time -o $tmp/time -f '%e %U %S' $bin --audio=$1 '--keys=2@20<esc>'" /dev/null \
        >/dev/null 2>&1 || true
    read -r wall user sys < <(tail -1 "$tmp/time")
    echo "($user + $sys) * 100 / $wall" | bc -l
}
# file_cpu [OPTION]: CPU seconds of a file run of the same 20 s.
file_cpu() {
    /usr/bin/time -o "$tmp/time" -f '%U %S' "$bin" --display=none '--keys=2@20<esc>' "$@" >/dev/null
    read -r user sys < <(tail -1 "$tmp/time")
    echo "$user + $sys" | bc -l
}
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
silent=() heard=() file=()
for i in 1 2 3; do
    silent+=("$(view_share off)")
    heard+=("$(view_share on)")
    file+=("$(echo "($(file_cpu --wav="$tmp/a.wav") - $(file_cpu)) * 100 / 20" | bc -l)")
done
s=$(median3 "${silent[@]}") h=$(median3 "${heard[@]}") f=$(median3 "${file[@]}")
printf '  terminal view, silent      %5.2f %% of one core\n' "$s"
printf '  terminal view, with sound  %5.2f %% of one core: sound adds %.2f points\n' "$h" "$(echo "$h - $s" | bc -l)"
printf '  a file run synthesising the same 20 s: %.2f %% of one core over 20 s\n' "$f"
