#!/bin/bash
# bench/sound_runs.sh: the Release build's whole show with sound.
# 1. As a file run writing the WAV, with each --opl core and with the speaker:
#    wall time and the real-time factor (the WAV's length over the wall time).
# 2. Live with sound (SDL_AUDIODRIVER=dummy unless set): CPU time (user + system,
#    getrusage through bash's `time`) over the wall time of a 20-second run.
set -eu
cd "$(dirname "$0")/.."
. bench/release_build.sh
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
echo "live run with sound (${SDL_AUDIODRIVER:=dummy} driver), 20 s of the show:"
export SDL_AUDIODRIVER
t=$( { time "$bin" --display=none --audio=on '--keys=2@20<esc>' >/dev/null; } 2>&1 )
read -r wall user sys <<<"$t"
printf '  %.2f s wall, %.3f s user, %.3f s system: %.1f %% of one core\n' "$wall" "$user" "$sys" \
    "$(echo "($user + $sys) * 100 / $wall" | bc -l)"
