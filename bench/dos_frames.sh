#!/bin/sh
# bench/dos_frames.sh: frames drawn per second in each render mode by the DOS
# program in DOSBox at cycles=fixed 3000 (about a fast 286), fixed 20000 (a 486)
# and max, in 80x50 and in 80x25, beside the native program's. A frame is a
# retrace wait of the logging variant KORVTEST.COM; the mode is the scene slot's.
# The native column counts the screens that changed from one retrace to the next
# on the emulated PC (--speed=1; its port reads are not traced, so its retrace
# waits cannot be counted): at most the 70.086 Hz retrace, and for the words,
# which stand still between their fades, far fewer than the frames drawn.
# Each DOSBox run plays the whole show silently (about 65 s); the fixed ones run
# side by side, the max ones one after another so that each has a core.
set -eu
cd "$(dirname "$0")/.."
. ./.ci/setup.sh
need_packages $DOS_PACKAGES
build_quietly build/release KORVTEST.COM -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
build_quietly build/release korvand2 -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run NAME CYCLES SETTINGS: the show in DOSBox, its log in $tmp/NAME.log.
run() {
    mkdir -p "$tmp/$1/c" "$tmp/$1/home"
    cp build/release/KORVTEST.COM "$tmp/$1/c/"
    printf 0 >"$tmp/$1/c/KEYS.TXT"
    cat >"$tmp/$1/dosbox.conf" <<EOF
[cpu]
core=normal
cycles=$2
[mixer]
nosound=true
[autoexec]
mount c $tmp/$1/c
c:
KORVTEST.COM $3 < KEYS.TXT > OUT.TXT
exit
EOF
    HOME=$tmp/$1/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout 600 dosbox -conf "$tmp/$1/dosbox.conf" >/dev/null 2>&1
    cp "$tmp/$1/c/KORVTEST.LOG" "$tmp/$1.log"
}

# per_mode: "MODE FPS" lines from "TICK" lines of frames (one a frame) on stdin.
# Slots of 512 ticks: words, panel, landscape, scroller, landscape, pictures,
# words, orbit, orbit; a tick is 16384 periods of the 1193182 Hz timer.
per_mode() {
    awk '
        BEGIN { split("words panel landscape scroller landscape - words orbit orbit", mode, " ")
                tick = 16384 / 1193182 }
        $1 < 4608 { frames[mode[int($1 / 512) + 1]]++ }
        END { for (s = 1; s <= 9; s++) if (mode[s] != "-") ticks[mode[s]] += 512
              split("words panel landscape scroller orbit", order, " ")
              for (i = 1; i <= 5; i++) printf "%s %.1f\n", order[i], frames[order[i]] / (ticks[order[i]] * tick) }
    '
}

for tall in 5 2; do
    run "f3000_$tall" "fixed 3000" "$tall" &
    run "f20000_$tall" "fixed 20000" "$tall" &
done
wait
for tall in 5 2; do run "max_$tall" max "$tall"; done

for tall in 5 2; do
    build/release/korvand2 --display=none --keys=0 --trace="$tmp/native_$tall.trace" "$tall" >/dev/null
    awk '
        $2 == "int" && $3 == "21" && $4 == "ah=25" { hooked++ }
        $2 == "irq" && $3 == "0" && hooked == 1 { ticks++ }
        $2 == "frame" && hooked == 1 { if ($7 != last) print ticks; last = $7 }
    ' "$tmp/native_$tall.trace" | per_mode >"$tmp/native_$tall.fps"
    for run in f3000 f20000 max; do
        awk '$2 == "retrace" { print $1 }' "$tmp/${run}_$tall.log" | per_mode >"$tmp/${run}_$tall.fps"
    done
    [ "$tall" = 5 ] && echo "80x50 (settings 5), frames per second" || echo "80x25 (settings 2), frames per second"
    printf '%-10s %12s %12s %12s %16s\n' mode "fixed 3000" "fixed 20000" max "native changes"
    paste "$tmp/f3000_$tall.fps" "$tmp/f20000_$tall.fps" "$tmp/max_$tall.fps" "$tmp/native_$tall.fps" |
        awk '{ printf "%-10s %12s %12s %12s %16s\n", $1, $2, $4, $6, $8 }'
done
