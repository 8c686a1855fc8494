#!/bin/sh
# The DOS program in DOSBox against the native program on its emulated PC.
#
#   dos_show.sh console BUILD SETTINGS KEYS
#     KORVAND2.COM's console bytes equal `korvand2 --console=raw`'s.
#   dos_show.sh show BUILD SETTINGS KEYS [TICK...]
#     KORVTEST.COM's console bytes, its port writes tick for tick, and the text
#     memory it copied at the first retrace wait after each TICK, against the
#     native run's console, trace and screen dumps.
#
# KEYS are written as for --keys (characters and <esc>); DOSBox reads them from a
# redirected file, at whose end the program finds no more keys, as the native
# program does when --keys runs out.
set -eu
kind=$1 build=$2 settings=$3 keys=$4
shift 4
native=$build/korvand2
tmp=$(mktemp -d)
dosbox_pid="" screens_pid=""
cleanup() {
    for pid in $dosbox_pid $screens_pid; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT
mkdir "$tmp/c" "$tmp/home"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# start_dosbox PROGRAM ARG...: starts it in a headless DOSBox on drive C, keys
# redirected in, console out to OUT.TXT; wait_dosbox waits for it. DOSBox runs in
# real time, so the native references are made meanwhile.
start_dosbox() {
    program=$1
    shift
    cp "$build/$program" "$tmp/c/"
    printf '%s' "$keys" | sed 's/<esc>/\x1b/g' >"$tmp/c/KEYS.TXT"
    # The dynamic core emulates the same fixed cycles at a third of the normal
    # core's host CPU: the tests run beside each other on small machines.
    cat >"$tmp/dosbox.conf" <<EOF
[sdl]
fullscreen=false
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=dynamic
cputype=auto
cycles=fixed 20000
[mixer]
nosound=true
[speaker]
pcspeaker=false
[render]
frameskip=10
scaler=none
[autoexec]
mount c $tmp/c
c:
$program $settings $* < KEYS.TXT > OUT.TXT
exit
EOF
    # DOSBox keeps its own time: on a busy host a minute of the show takes longer.
    HOME=$tmp/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout 420 dosbox -conf "$tmp/dosbox.conf" >"$tmp/dosbox.out" 2>&1 &
    dosbox_pid=$!
}

wait_dosbox() {
    wait "$dosbox_pid" || { cat "$tmp/dosbox.out" >&2; fail "DOSBox did not end by itself"; }
    dosbox_pid=""
    [ -f "$tmp/c/OUT.TXT" ] || { cat "$tmp/dosbox.out" >&2; fail "$program wrote no console output"; }
}

# The native program. A run without retrace sync draws frames without end, so
# its emulated PC is made slower there: the console bytes and the ticks of the
# port writes do not depend on how fast the PC draws.
native_run() {
    case $settings in
        *r*) "$native" --speed=10 "$@" ;;
        *) "$native" "$@" ;;
    esac
}

# Console bytes, compared as they are, against the native run's in native.txt.
compare_console() {
    if ! cmp "$tmp/native.txt" "$tmp/c/OUT.TXT"; then
        echo "native:" >&2; od -c "$tmp/native.txt" | head -40 >&2
        echo "DOS:" >&2; od -c "$tmp/c/OUT.TXT" | head -40 >&2
        fail "console bytes differ"
    fi
    echo "console: $(wc -c <"$tmp/native.txt") bytes equal"
}

# The native trace as the DOS log writes it: TICK out PORT VALUE and TICK vector
# NN, the tick being the number of timer interrupts since the vector was set.
# The emulated BIOS's own timer handler (before and after the show's, and on the
# ticks the show chains to it) acknowledges the interrupt controller too; on
# DOS that write is the BIOS's, not the program's, and is not in the log.
native_events() {
    awk '
        $2 == "int" && $3 == "21" && $4 == "ah=25" { print ticks + 0, "vector", substr($5, 4); hooked++ }
        $2 == "irq" && $3 == "0" { if (hooked == 1) ticks++; bios = hooked != 1 || ticks % 4 == 0 }
        $2 == "eoi" { bios = 0 }
        $2 == "out" && !(bios && $3 == "20") { print ticks + 0, "out", $3, $4 }
    ' "$1"
}

# The writes that are compared: the timer, the interrupt controller, the speaker
# gate (its low four bits: the rest are read back from the port) and the FM chip.
# Up to the earlier of the two ticks at which the runs put the timer vector back
# they must come at the same tick; after the vector is back, in the same order.
split_writes() {
    awk -v limit="$2" -v timed="$3" -v after="$4" '
        $2 == "vector" { vectors++; next }
        $2 != "out" { next }
        $3 != "20" && $3 != "40" && $3 != "42" && $3 != "43" && $3 != "61" && $3 != "388" && $3 != "389" { next }
        { value = $3 == "61" ? substr($4, length($4)) : $4 }
        vectors < 2 && $1 <= limit { print $1, $3, value > timed }
        vectors >= 2 { print $3, value > after }
    ' "$1"
}

restore_tick() { awk '$2 == "vector" && ++n == 2 { print $1 }' "$1"; }

compare_ports() {
    native_events "$tmp/native.trace" >"$tmp/native.events"
    grep -q '^[0-9]* full$' "$tmp/c/KORVTEST.LOG" && fail "the DOS log ran out of memory"
    dos_restore=$(restore_tick "$tmp/c/KORVTEST.LOG")
    native_restore=$(restore_tick "$tmp/native.events")
    [ -n "$dos_restore" ] && [ -n "$native_restore" ] || fail "a run never put the timer vector back"
    limit=$((dos_restore < native_restore ? dos_restore : native_restore))
    split_writes "$tmp/native.events" "$limit" "$tmp/native.timed" "$tmp/native.after"
    split_writes "$tmp/c/KORVTEST.LOG" "$limit" "$tmp/dos.timed" "$tmp/dos.after"
    diff "$tmp/native.timed" "$tmp/dos.timed" | head -20 >&2 || true
    cmp -s "$tmp/native.timed" "$tmp/dos.timed" || fail "port writes up to tick $limit differ (< native, > DOS)"
    diff "$tmp/native.after" "$tmp/dos.after" | head -20 >&2 || true
    cmp -s "$tmp/native.after" "$tmp/dos.after" || fail "port writes of the shut-down differ"
    echo "ports: $(wc -l <"$tmp/dos.timed") writes equal tick for tick up to tick $limit" \
         "(vector back at DOS $dos_restore, native $native_restore), $(wc -l <"$tmp/dos.after") after"
}

# The native reference screens: at the first retrace of every tick from 8 before
# to 4 after each chosen one, in a run without retrace sync, so that it draws
# frames of every tick. Its timer interrupts come at the same times as in the
# traced run with sync. It is slow (frames without end), so it runs in the
# background while DOSBox plays.
start_native_screens() {
    [ $# -gt 0 ] || return 0
    awk '
        $2 == "int" && $3 == "21" && $4 == "ah=25" { hooked++ }
        $2 == "irq" && $3 == "0" && hooked == 1 { printf "%d %.6f\n", ++ticks, $1 / 1e6 }
    ' "$tmp/native.trace" >"$tmp/tick_times"
    dumps=""
    for tick in "$@"; do
        for t in $(seq $((tick - 8)) $((tick + 4))); do
            at=$(awk -v t="$t" '$1 == t { printf "%.6f", $2 + 0.001 }' "$tmp/tick_times")
            dumps="$dumps --screendump=$at:$tmp/native_$t"
        done
    done
    # shellcheck disable=SC2086
    "$native" --display=none --keys="$keys" $dumps "${settings}r" >/dev/null 2>"$tmp/screens.err" &
    screens_pid=$!
}

# Each copy shows the frame drawn in the pass before its retrace wait, which was
# composed after the wait before that one ended: at or after the tick of the
# second last retrace line before the copy. It must equal a native frame of one
# of the ticks from a little before that up to the copy's (the native program's
# own frames reach the screen up to a few ticks after the tick they belong to).
compare_screens() {
    [ $# -gt 0 ] || return 0
    wait "$screens_pid" || { cat "$tmp/screens.err" >&2; fail "the native run for the screens failed"; }
    screens_pid=""
    awk '
        $2 == "retrace" { before = last; last = $1 }
        $2 == "screen" { print $3, before, $1 }
    ' "$tmp/c/KORVTEST.LOG" >"$tmp/copies"
    [ "$(wc -l <"$tmp/copies")" -eq $# ] || fail "$# screens asked for, $(wc -l <"$tmp/copies") copied"
    while read -r n lo hi; do
        [ $((hi - lo)) -le 4 ] || fail "screen $n: frames too slow to pin its tick ($lo to $hi)"
        match=""
        for t in $(seq $((lo - 3)) "$hi"); do
            [ -f "$tmp/native_$t" ] || fail "screen $n copied at tick $hi: no native screen of tick $t"
            size=$(wc -c <"$tmp/native_$t")
            cmp -s -n "$size" "$tmp/native_$t" "$tmp/c/SCREEN$n.BIN" && match=$t
        done
        [ -n "$match" ] || fail "screen $n (copied at tick $hi) equals no native frame of ticks $((lo - 3)) to $hi"
        echo "screen $n: copied at tick $hi, equals the native frame of tick $match ($size bytes)"
    done <"$tmp/copies"
}

case $kind in
    console)
        start_dosbox KORVAND2.COM
        native_run --display=none --console=raw --keys="$keys" $settings >"$tmp/native.txt" || true
        wait_dosbox
        compare_console
        ;;
    show)
        start_dosbox KORVTEST.COM "$@"
        native_run --display=none --console=raw --keys="$keys" --trace="$tmp/native.trace" $settings \
            >"$tmp/native.txt"
        start_native_screens "$@"
        wait_dosbox
        compare_console
        compare_ports
        compare_screens "$@"
        ;;
    *) fail "unknown kind $kind" ;;
esac
