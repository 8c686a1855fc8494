#!/bin/sh
# bench/dos_frames.sh: frames drawn per second in each render mode by the DOS
# program in DOSBox at cycles=fixed 3000 (a 386SX), fixed 5000 (a fast 386),
# fixed 20000 (a 486) and max, in 80x50 and in 80x25, beside the native
# program's. A frame is a retrace wait of the logging variant KORVTEST.COM
# (KORVTEST=PATH measures another build of it); the mode is the scene slot's.
# The native column counts the screens that changed from one retrace to the next
# on the emulated PC (--speed=1; its port reads are not traced, so its retrace
# waits cannot be counted): at most the 70.086 Hz retrace, and for the words,
# which stand still between their fades, far fewer than the frames drawn.
# Each DOSBox run plays the whole show silently (about 65 s); the fixed ones run
# side by side, the max ones one after another so that each has a core.
set -eu
cd "$(dirname "$0")/.."
. ./.ci/setup.sh
. ./bench/dosbox_run.sh
need_packages $DOS_PACKAGES
build_quietly build/release KORVTEST.COM -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
build_quietly build/release korvand2 -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
program=${KORVTEST:-build/release/KORVTEST.COM}
fixed="3000 5000 20000"

# per_mode: "MODE FPS" lines from "TICK" lines of frames (one a frame) on stdin.
per_mode() {
    awk "$DOS_MODES"'
        BEGIN { tick = 16384 / 1193182 }
        { m = mode_of($1); if (m != "") frames[m]++ }
        END { for (t = 0; t < 4608; t += 512) ticks[mode_of(t)] += 512
              split("words panel landscape scroller orbit", order, " ")
              for (i = 1; i <= 5; i++) printf "%s %.1f\n", order[i], frames[order[i]] / (ticks[order[i]] * tick) }
    '
}

for tall in 5 2; do
    for c in $fixed; do dosbox_run "f${c}_$tall" "$program" "fixed $c" "$tall" & done
done
wait
for tall in 5 2; do dosbox_run "max_$tall" "$program" max "$tall"; done

runs=""
for c in $fixed; do runs="$runs f$c"; done
for tall in 5 2; do
    build/release/korvand2 --display=none --keys=0 --trace="$tmp/native_$tall.trace" "$tall" >/dev/null
    awk '
        $2 == "int" && $3 == "21" && $4 == "ah=25" { hooked++ }
        $2 == "irq" && $3 == "0" && hooked == 1 { ticks++ }
        $2 == "frame" && hooked == 1 { if ($7 != last) print ticks; last = $7 }
    ' "$tmp/native_$tall.trace" | per_mode | awk '{ print $2 }' >"$tmp/native_$tall.fps"
    for run in $runs max; do
        awk '$2 == "retrace" { print $1 }' "$tmp/${run}_$tall.log" | per_mode >"$tmp/${run}_$tall.fps"
    done
    [ "$tall" = 5 ] && echo "80x50 (settings 5), frames per second" || echo "80x25 (settings 2), frames per second"
    printf '%-10s' mode
    for c in $fixed; do printf ' %11s' "fixed $c"; done
    printf ' %11s %15s\n' max "native changes"
    for run in $runs max; do awk '{ print $2 }' "$tmp/${run}_$tall.fps" >"$tmp/${run}_$tall.col"; done
    awk '{ print $1 }' "$tmp/f3000_$tall.fps" >"$tmp/modes"
    (cd "$tmp" && paste -d ' ' modes $(for run in $runs max; do printf '%s ' "${run}_$tall.col"; done) "native_$tall.fps") |
        awk '{ printf "%-10s", $1; for (i = 2; i < NF; i++) printf " %11s", $i; printf " %15s\n", $NF }'
done
