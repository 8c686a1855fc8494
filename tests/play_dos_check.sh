#!/bin/sh
# play_dos_check.sh SOURCE: ./play.sh --dos refuses what cannot work before it
# builds anything: a show without a display, a settings word DOSBox's batch
# would read as more than setting characters. The help needs no display. The
# script runs from a copy of play.sh and its set-up without the sources, so a
# case that reaches the build fails there at once, saying so.
set -eu
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/tree" "$tmp/tree/.ci"
cp "$source/play.sh" "$tmp/tree/"
cp "$source/.ci/setup.sh" "$tmp/tree/.ci/"
no_display="play.sh: no display for DOSBox's window (DISPLAY and WAYLAND_DISPLAY are unset); ./play.sh plays the show in this terminal"
bad_word="play.sh: the settings word for --dos takes letters and digits only"
failed=0

# check DISPLAY WAYLAND_DISPLAY WORD STATUS LINE: play.sh --dos WORD with those
# (empty: unset) ends with STATUS, and LINE is all it wrote, with nothing built;
# LINE "build": it went on to the build.
check() {
    display=$1 wayland=$2 word=$3 status=$4 line=$5
    set -- --dos
    [ -z "$word" ] || set -- --dos "$word"
    got=0
    env -u DISPLAY -u WAYLAND_DISPLAY ${display:+DISPLAY=$display} ${wayland:+WAYLAND_DISPLAY=$wayland} \
        timeout 20 "$tmp/tree/play.sh" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null || got=$?
    last=$(tail -n 1 "$tmp/err")
    case $line:$last in
        "build:play.sh: the build failed"*) ok=1 ;;
        build:*) ok=0 ;;
        *) ok=0
           [ "$last" = "$line" ] && [ "$(wc -l <"$tmp/err")" = 1 ] && [ ! -s "$tmp/out" ] &&
               [ ! -e "$tmp/tree/build" ] && ok=1 ;;
    esac
    if [ "$got" = "$status" ] && [ "$ok" = 1 ]; then
        echo "ok: DISPLAY=$display WAYLAND_DISPLAY=$wayland --dos $word: status $got, $last"
    else
        echo "FAIL: DISPLAY=$display WAYLAND_DISPLAY=$wayland --dos $word: status $got, standard error:" >&2
        cat "$tmp/err" >&2
        failed=1
    fi
    rm -rf "$tmp/tree/build"
}

#     DISPLAY  WAYLAND   WORD                     STATUS  LINE
check ""       ""        ""                       1       "$no_display"
check ""       ""        e2r                      1       "$no_display"
check ""       ""        "e r"                    2       "$bad_word"
check :0       ""        "e>x"                    2       "$bad_word"
check :0       ""        'e%1'                    2       "$bad_word"
check :0       ""        "$(printf 'e\nDEL X')"  2       "$bad_word"
check ""       ""        eh                       1       build
check :0       ""        e                        1       build
check ""       wayland-0 e                        1       build
exit $failed
