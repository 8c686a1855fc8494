#!/bin/sh
# ./play.sh [OPTIONS] [SETTINGS]: builds korvand2 (Release) and plays the show.
# ./play.sh --dos [SETTINGS]: plays the DOS program KORVAND2.COM in DOSBox.
# ./play.sh --web [SETTINGS]: builds the web page into build/release/web and
# serves it on 127.0.0.1 until Ctrl-C.
set -eu
cd "$(dirname "$0")"
. ./.ci/setup.sh
if [ "${1-}" = "--web" ]; then
    need_packages $BUILD_PACKAGES $WEB_PACKAGES
    need_npm_packages
    build_quietly build/release web -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    exec python3 -c '
import functools, http.server, sys
folder, settings = sys.argv[1], sys.argv[2]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
handler.func.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
query = "?settings=" + settings if settings else ""
print(f"korvand2 in a browser: http://127.0.0.1:{server.server_port}/{query}  (Ctrl-C stops)", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
' build/release/web "${2-}"
fi
dos=0
if [ "${1:-}" = --dos ]; then
    dos=1
    shift
    need_packages $BUILD_PACKAGES $DOS_PACKAGES
else
    need_packages $BUILD_PACKAGES
fi
# Playing needs no tests: without them the build needs no GoogleTest, and is quicker.
build_quietly build/release all -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
[ "$dos" = 1 ] || exec build/release/korvand2 "$@"

# DOSBox in a window, with sound; the end of the show closes it.
conf=$(mktemp)
trap 'rm -f "$conf"' EXIT
cat >"$conf" <<EOF
[cpu]
cycles=fixed 20000
[autoexec]
mount c "$PWD/build/release"
c:
KORVAND2.COM ${1:-}
exit
EOF
dosbox -conf "$conf"
