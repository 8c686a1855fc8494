# Sourced by the DOS benches after .ci/setup.sh, with $tmp a scratch folder.
# dosbox_run NAME PROGRAM CYCLES SETTINGS: plays the whole show silently (the
# key 0) with a logging variant of the DOS program (the .COM file PROGRAM) in a
# headless DOSBox at that cycles setting; its log is left in $tmp/NAME.log.
dosbox_run() {
    mkdir -p "$tmp/$1/c" "$tmp/$1/home"
    cp "$2" "$tmp/$1/c/"
    printf 0 >"$tmp/$1/c/KEYS.TXT"
    cat >"$tmp/$1/dosbox.conf" <<CONF
[cpu]
core=normal
cycles=$3
[mixer]
nosound=true
[autoexec]
mount c $tmp/$1/c
c:
$(basename "$2") $4 < KEYS.TXT > OUT.TXT
exit
CONF
    HOME=$tmp/$1/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout 600 dosbox -conf "$tmp/$1/dosbox.conf" >/dev/null 2>&1
    cp "$tmp/$1/c/KORVTEST.LOG" "$tmp/$1.log"
}

# Slots of 512 ticks: words, panel, landscape, scroller, landscape, pictures,
# words, orbit, orbit; a tick is 16384 periods of the 1193182 Hz timer. The
# awk function mode_of(TICK) names the slot's render mode, "" past the show.
DOS_MODES='
    function mode_of(t,  m) {
        if (t >= 4608) return ""
        split("words panel landscape scroller landscape pictures words orbit orbit", m, " ")
        return m[int(t / 512) + 1]
    }
'
