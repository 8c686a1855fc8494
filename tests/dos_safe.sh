#!/bin/sh
# KORVAND2.COM where MS-DOS and old PCs differ from DOSBox, each kind in one
# headless DOSBox session.
#
#   dos_safe.sh break BUILD
#     Ctrl-C at the question, then Ctrl-C and Ctrl-Break during the words, the
#     panel and the scroller, raised by PROBE.COM, one run after another: every
#     run ends as with Escape, soon after the key, and leaves the PC as it was.
#   dos_safe.sh input BUILD
#     Input redirected from NUL and from an empty file: the console bytes and
#     the exit status of the native program given no keys.
#   dos_safe.sh cpu BUILD
#     The code up to the CPU check is 8086 code, and KORVOLD.COM, which sees the
#     flags of an 8086, says so and ends with errorlevel 1.
set -eu
kind=$1 build=$2
native=$build/korvand2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/c" "$tmp/home"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# run_batch PROGRAM...: copies the programs to drive C and runs RUN.BAT, which
# the caller wrote there with Unix line ends, in a headless DOSBox.
run_batch() {
    for program in "$@"; do cp "$build/$program" "$tmp/c/"; done
    sed -i 's/$/\r/' "$tmp/c/RUN.BAT"
    # The dynamic core: the same fixed cycles at less of the host's CPU.
    cat >"$tmp/dosbox.conf" <<EOF
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=dynamic
cycles=fixed 20000
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c $tmp/c
c:
call RUN.BAT
exit
EOF
    # DOSBox keeps its own time: on a busy host its minute takes longer.
    HOME=$tmp/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout 420 dosbox -conf "$tmp/dosbox.conf" >"$tmp/dosbox.out" 2>&1 ||
        { cat "$tmp/dosbox.out" >&2; ls "$tmp/c" >&2; fail "DOSBox did not end by itself (files above)"; }
}

# errorlevel NAME: batch lines that write the last program's errorlevel (up to
# 9) to NAME as its last line. They append: DOSBox opens a redirection's file
# even when the IF is false.
errorlevel() {
    for n in 0 1 2 3 4 5 6 7 8 9; do echo "IF ERRORLEVEL $n ECHO $n >> $1"; done
}

# same_console DOSFILE NATIVE_OPTION...: the DOS console bytes equal the native
# program's.
same_console() {
    file=$1
    shift
    "$native" --display=none --console=raw "$@" </dev/null >"$tmp/native.txt" 2>/dev/null || true
    [ -f "$tmp/c/$file" ] || fail "no $file"
    cmp -s "$tmp/native.txt" "$tmp/c/$file" ||
        { od -c "$tmp/native.txt" | tail -5 >&2; od -c "$tmp/c/$file" | tail -5 >&2; fail "$file: console bytes differ from korvand2 $*"; }
}

same_errorlevel() {
    level=$(tail -n 1 "$tmp/c/$1" | tr -d '\r ')
    [ "$level" = "$2" ] || fail "$1: errorlevel $level, not $2"
}

case $kind in
    break)
        # Each run: the key (C or B) and its timer tick from the arming (18.2
        # a second, the start-up included), what the run is given as input,
        # the screen's rows then, where the key comes.
        cat >"$tmp/runs" <<'EOF'
Q C20 CON 25 at the question
W C55 KEYS.TXT 25 in the words, 3 s in
P B190 KEYS.TXT 50 in the panel, 10 s in
S B473 KEYS.TXT 25 in the scroller, 26 s in
EOF
        printf 0 >"$tmp/c/KEYS.TXT"
        { echo "PROBE B0"; echo "PROBE S > BEFORE.TXT"
          while read -r run key input rows where; do
              echo "PROBE $key"
              [ "$input" = CON ] && echo "KORVAND2 e > $run.OUT" || echo "KORVAND2 e < $input > $run.OUT"
              errorlevel "$run.EL"
              echo "PROBE S > $run.TXT"
          done <"$tmp/runs"; } >"$tmp/c/RUN.BAT"
        run_batch PROBE.COM KORVAND2.COM
        grep -q '^last key: none raised' "$tmp/c/BEFORE.TXT" || fail "PROBE raised a key before the first run"
        grep -v '^last key' "$tmp/c/BEFORE.TXT" | tr -d '\r' >"$tmp/before"
        grep -q '^time of day: 1[789] ticks a second$' "$tmp/before" || fail "the time of day runs wrong before the runs: $(cat "$tmp/before")"
        # last key: Ctrl-C with vector 08 SEG:OFF on N rows, T ticks ago; int 23h returned with IRET
        field() { echo "$last" | sed -n "s/^last key: $1.*/\\1/p"; }
        bios_timer=$(awk '$1 == "vector" && $2 == "08" { print $3 }' "$tmp/before")
        while read -r run key input rows where; do
            report=$tmp/c/$run.TXT
            [ -f "$report" ] || fail "$where: no report after the run"
            grep -v '^last key' "$report" | tr -d '\r' >"$tmp/after"
            diff "$tmp/before" "$tmp/after" >&2 || fail "$where: the PC is not left as it was (< before, > after)"
            last=$(grep '^last key' "$report" | tr -d '\r')
            [ "$(field '\([^ ]*\) with')" = "$([ "${key%%[0-9]*}" = C ] && echo Ctrl-C || echo Ctrl-Break)" ] ||
                fail "$where: $last"
            [ "$(field '.* on \([0-9]*\) rows')" = "$rows" ] || fail "$where: not on a screen of $rows rows: $last"
            timer=$(field '.* vector 08 \([0-9a-f:]*\) ')
            if [ "$run" = Q ]; then
                [ "$timer" = "$bios_timer" ] || fail "$where: the key came with the show's timer in place: $last"
                same_console "$run.OUT" --keys='<esc>' e
            else
                [ "$timer" != "$bios_timer" ] || fail "$where: the key came before or after the show: $last"
                same_console "$run.OUT" --keys='0@3<esc>' e
            fi
            [ "$(field '.*, \([0-9]*\) ticks ago')" -le 18 ] || fail "$where: the run went on long after the key: $last"
            [ "$(field '.*; int 23h \(.*\)')" = "returned with IRET" ] || fail "$where: $last"
            same_errorlevel "$run.EL" 0
            echo "$where: $last; console bytes as with Escape; the PC as before"
        done <"$tmp/runs"
        ;;
    input)
        : >"$tmp/c/EMPTY.TXT"
        { echo "KORVAND2 e < NUL > NULIN.OUT"; errorlevel NULIN.EL
          echo "KORVAND2 f2r < EMPTY.TXT > EMPTY.OUT"; errorlevel EMPTY.EL; } >"$tmp/c/RUN.BAT"
        run_batch KORVAND2.COM
        status=0
        "$native" --display=none e </dev/null >/dev/null 2>&1 || status=$?
        same_console NULIN.OUT e
        same_errorlevel NULIN.EL "$status"
        same_console EMPTY.OUT f2r
        same_errorlevel EMPTY.EL "$status"
        echo "input from NUL and from an empty file: the native program's console bytes and exit status $status"
        ;;
    cpu)
        # From the entry to start_386: no operand or address size prefix, no
        # opcode of the 186 or later (0Fh, 60h-6Fh, C0h, C1h, C8h, C9h).
        start=$(nm "$build/KORVAND2.elf" | awk '$3 == "_start" { print $1 }')
        stop=$(nm "$build/KORVAND2.elf" | awk '$3 == "start_386" { print $1 }')
        [ -n "$start" ] && [ -n "$stop" ] || fail "no _start or start_386 in KORVAND2.elf"
        objdump -d -m i8086 --start-address=0x$start --stop-address=0x$stop "$build/KORVAND2.elf" |
            awk -F'\t' '/^ *[0-9a-f]+:\t/ { print $2 "\t" $3 }' >"$tmp/check.dis"
        [ -s "$tmp/check.dis" ] || fail "nothing disassembled from _start to start_386"
        awk -F'\t' '
            { n = split($1, b, " "); i = 1
              while (i < n && b[i] ~ /^(26|2e|36|3e|f0|f2|f3)$/) i++
              if ($2 ~ /bad/ || b[i] ~ /^(66|67|0f|6[0-9a-f]|c0|c1|c8|c9)$/) { print; bad++ } }
            END { exit bad > 0 }
        ' "$tmp/check.dis" >&2 || fail "instructions an 8086 does not have before start_386 (above)"
        { echo "KORVOLD > OLD.OUT"; errorlevel OLD.EL; } >"$tmp/c/RUN.BAT"
        run_batch KORVOLD.COM
        printf 'korvand2: needs a 386 or better\r\n' | cmp -s - "$tmp/c/OLD.OUT" ||
            { od -c "$tmp/c/OLD.OUT" >&2; fail "KORVOLD.COM's message"; }
        same_errorlevel OLD.EL 1
        echo "$(wc -l <"$tmp/check.dis") instructions up to start_386, all 8086; on an 8086's flags: the message, errorlevel 1"
        ;;
    *) fail "unknown kind $kind" ;;
esac
