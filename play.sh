#!/bin/sh
# ./play.sh [OPTIONS] [SETTINGS]: builds korvand2 (Release) and plays the show.
# ./play.sh --dos [SETTINGS]: plays the DOS program KORVAND2.COM in DOSBox.
# ./play.sh --web [--port=N] [SETTINGS]: builds the web page into build/release/web
# and serves it on 127.0.0.1 (port 8470 or the next free one) until Ctrl-C.
set -eu
# From the folder of the script itself, also when called through a symlink.
cd "$(dirname "$(readlink -f "$0")")"
. ./.ci/setup.sh
if [ "${1-}" = "--web" ]; then
    shift
    need_packages $BUILD_PACKAGES $WEB_PACKAGES
    # A bad --port is refused before the build.
    python3 tools/serve_web.py --check build/release/web "$@" || exit
    need_npm_packages
    build_quietly build/release web -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    exec python3 tools/serve_web.py build/release/web "$@"
fi
dos=0
if [ "${1:-}" = --dos ]; then
    dos=1
    shift
    # The word goes into DOSBox's start-up batch, where other characters would
    # be redirections, variables or further commands.
    case "${1:-}" in
        *[!0-9A-Za-z]*)
            echo "play.sh: the settings word for --dos takes letters and digits only" >&2
            exit 2 ;;
    esac
    # Any h asks for the help alone, which is printed here from DOSBox without
    # a window; the show itself needs one.
    case "${1:-}" in
        *h*) ;;
        *) if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
               echo "play.sh: no display for DOSBox's window (DISPLAY and WAYLAND_DISPLAY are unset); ./play.sh plays the show in this terminal" >&2
               exit 1
           fi ;;
    esac
    need_packages $BUILD_PACKAGES $DOS_PACKAGES
else
    need_packages $BUILD_PACKAGES
fi
# Playing needs no tests: without them the build needs no GoogleTest, and is quicker.
build_quietly build/release all -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
[ "$dos" = 1 ] || exec build/release/korvand2 "$@"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
case "${1:-}" in
    *h*)
        # The help, written to a file by DOSBox without a window or sound and
        # shown here in UTF-8, as the native program shows it.
        cp build/release/KORVAND2.COM "$tmp/"
        cat >"$tmp/dosbox.conf" <<EOF
[mixer]
nosound=true
[autoexec]
mount c "$tmp"
c:
KORVAND2.COM $1 >HELP.TXT
exit
EOF
        if ! SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf "$tmp/dosbox.conf" \
                >"$tmp/dosbox.log" 2>&1 </dev/null || [ ! -s "$tmp/HELP.TXT" ]; then
            cat "$tmp/dosbox.log" >&2
            echo "play.sh: DOSBox did not run KORVAND2.COM (its output above)" >&2
            exit 1
        fi
        iconv -f CP437 -t UTF-8 "$tmp/HELP.TXT" ;;
    *)
        # DOSBox in a window, with sound; the end of the show closes it.
        cat >"$tmp/dosbox.conf" <<EOF
[cpu]
cycles=fixed 20000
[autoexec]
mount c "$PWD/build/release"
c:
KORVAND2.COM ${1:-}
exit
EOF
        dosbox -conf "$tmp/dosbox.conf" ;;
esac
