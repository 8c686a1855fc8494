#!/bin/bash
# bench/sound_runs.sh [ROUNDS]: the Release build's whole show with sound.
# 1. As a file run writing the WAV, with each --opl core and with the speaker:
#    wall time and the real-time factor (the WAV's length over the wall time).
# 2. Live sound's cost, ROUNDS rounds (default 3) of SOUND_SECONDS (default
#    20) of the show with the AdLib (SDL_AUDIODRIVER=dummy unless set), each
#    round side by side: the terminal view on a pseudo-terminal silent and with
#    sound, CPU time (user + system) as a share of one core, and the same
#    seconds synthesised by a file run (with --wav less without); the points
#    sound adds and their ratio to that synthesis, round by round and as
#    medians. KORVAND2_BEFORE=PATH runs another build's view in each round too.
#    Goal: sound adds at most 2.5 points of a core.
set -eu
cd "$(dirname "$0")/.."
. bench/release_build.sh
need_packages sox time  # soxi measures the WAV, /usr/bin/time the runs
bin=${KORVAND2:-build/release/korvand2}  # KORVAND2=another build, to compare
rounds=${1:-3}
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
secs=${SOUND_SECONDS:-20} before=${KORVAND2_BEFORE:-}
echo "live sound, $secs s of the show with the AdLib (${SDL_AUDIODRIVER:=dummy} driver), $rounds rounds side by side:"
export SDL_AUDIODRIVER
# view_share BUILD AUDIO: the terminal view's CPU over wall time in percent, of
# korvand2 alone, on a pseudo-terminal.
view_share() {
    script -qec "/usr/bin/time -o $tmp/time -f '%e %U %S' $1 --audio=$2 '--keys=2@$secs<esc>'" /dev/null \
        >/dev/null 2>&1 || true
    read -r wall user sys < <(tail -1 "$tmp/time")
    echo "($user + $sys) * 100 / $wall" | bc -l
}
# file_cpu [OPTION]: CPU seconds of a file run of the same seconds.
file_cpu() {
    /usr/bin/time -o "$tmp/time" -f '%U %S' "$bin" --display=none "--keys=2@$secs<esc>" "$@" >/dev/null
    read -r user sys < <(tail -1 "$tmp/time")
    echo "$user + $sys" | bc -l
}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
added=() file=() ratio=() added_before=()
for i in $(seq "$rounds"); do
    s=$(view_share "$bin" off)
    h=$(view_share "$bin" on)
    f=$(echo "($(file_cpu --wav="$tmp/a.wav") - $(file_cpu)) * 100 / $secs" | bc -l)
    added+=("$(echo "$h - $s" | bc -l)") file+=("$f") ratio+=("$(echo "($h - $s) / $f" | bc -l)")
    line=$(printf '  round %d: silent %5.2f %%, with sound %5.2f %% (adds %.2f points), a file run synthesising the same seconds %.2f %%: %.2fx' \
        "$i" "$s" "$h" "${added[-1]}" "$f" "${ratio[-1]}")
    if [ -n "$before" ]; then
        bs=$(view_share "$before" off)
        b=$(view_share "$before" on)
        added_before+=("$(echo "$b - $bs" | bc -l)")
        line+=$(printf '; before: %5.2f %% and %5.2f %% (adds %.2f)' "$bs" "$b" "${added_before[-1]}")
    fi
    echo "$line"
done
printf '  median: sound adds %.2f points (%.2f to %.2f), the file run'"'"'s synthesis %.2f %%, %.2fx of it\n' \
    "$(median "${added[@]}")" "$(printf '%s\n' "${added[@]}" | sort -n | head -1)" \
    "$(printf '%s\n' "${added[@]}" | sort -n | tail -1)" "$(median "${file[@]}")" "$(median "${ratio[@]}")"
[ -n "$before" ] && printf '  median before: sound adds %.2f points\n' "$(median "${added_before[@]}")"
exit 0
