# Sourced by ./play.sh, ./test.sh and the bench scripts from the top folder.

# The Debian packages every build needs, one a line.
BUILD_PACKAGES="
g++
cmake
make
pkg-config
libadplug-dev
libbinio-dev
libsdl2-dev
libpng-dev
libncurses-dev
libdeflate-dev
libavformat-dev
libavcodec-dev
libavutil-dev
libswscale-dev
libswresample-dev
console-setup-linux
libc6-dev-i386
zip
"

# DOSBox plays KORVAND2.COM: ./play.sh --dos and the DOS tests.
DOS_PACKAGES="
dosbox
"

# What the web page is built, served and tested with (./play.sh --web, ./test.sh):
# the compiler to WebAssembly and the acorn it needs, Node.js, the browser.
WEB_PACKAGES="
emscripten
node-acorn
nodejs
chromium
python3
"

# need_npm_packages: the npm packages pinned in package-lock.json (the FM
# core's source compiled into the page, the browser driver of its tests),
# installed into node_modules unless they are there already.
need_npm_packages() {
    command -v npm >/dev/null 2>&1 || need_packages npm
    cmp -s package-lock.json node_modules/.korvand2-lock 2>/dev/null && return 0
    if ! npm ci --no-audit --no-fund --loglevel=error >/dev/null; then
        echo "$(basename "$0"): npm ci failed" >&2
        exit 1
    fi
    cp package-lock.json node_modules/.korvand2-lock
}

# The window's tests and bench/window_runs.sh run it on a virtual X server
# (Xvfb) and act on it from outside (xdotool); the bench takes full screen
# under a window manager (openbox).
WINDOW_TEST_PACKAGES="
xvfb
xdotool
"
WINDOW_BENCH_PACKAGES="
xvfb
xdotool
openbox
"

# bench/file_runs.sh sets the WAV of each FM core beside an AdLib player
# rendering our DRO with the same core (adplay).
FILE_BENCH_PACKAGES="
adplay
"

# need_packages PACKAGE...: installs the Debian packages that are missing, as
# root or through non-interactive sudo; else says what to run and exits.
need_packages() {
    missing=""
    for p in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
        case "$status" in
            *" installed") ;;
            *) missing="$missing $p" ;;
        esac
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing && return 0
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo -n apt-get update -qq && sudo -n env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing && return 0
    fi
    echo "missing Debian packages; install them with:" >&2
    echo "  sudo apt-get install$missing" >&2
    exit 1
}

# build_quietly DIR TARGET CMAKE_OPTION...: configures and builds TARGET in DIR,
# showing nothing unless it fails; then the log is shown and the script exits.
build_quietly() {
    dir=$1 target=$2
    shift 2
    log=$dir.log
    mkdir -p "$(dirname "$dir")"
    if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j"$(nproc)" --target "$target"; } >"$log" 2>&1; then
        cat "$log" >&2
        echo "$(basename "$0"): the build failed (log above, also in $log)" >&2
        exit 1
    fi
}
