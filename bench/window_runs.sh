#!/bin/bash
# bench/window_runs.sh: the Release build's window view on a machine without a
# GPU, beside DOSBox 0.74 playing KORVAND2.COM under the same X server.
# On an X server of its own (Xvfb, 1280x1024, 24-bit, no GPU) with a window
# manager (openbox) for full screen, 20 s of the show each, AdLib chosen, no
# sound; CPU time (user + system) as a share of one core and peak resident
# memory, of the program itself (the X server's share not counted):
#   korvand2's window at its default size (960x720)
#   the same full screen (Alt+Enter: 1280x1024)
#   the same through SDL's OpenGL renderer (SDL_RENDER_DRIVER=opengl: Mesa's
#   llvmpipe here), the way the window drew before it chose by cost
#   DOSBox 0.74 (cycles=fixed 20000, nosound, its 640x400 window): the key
#   answered a second after it starts, 21 s in all
# Goal: at either size at most 6 % of one core, 0.25 times DOSBox's CPU, 40 MiB.
set -eu
cd "$(dirname "$0")/.."
. bench/release_build.sh
need_packages $WINDOW_BENCH_PACKAGES $DOS_PACKAGES time
build_quietly build/release KORVAND2.COM -DCMAKE_BUILD_TYPE=Release
bin=${KORVAND2:-$PWD/build/release/korvand2}
tmp=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait; rm -rf "$tmp"' EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$tmp/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

# measure LABEL COMMAND...: runs it and prints its figures.
measure() {
    local label=$1
    shift
    /usr/bin/time -o "$tmp/time" -f '%e %U %S %M' "$@" >/dev/null 2>&1 || true
    read -r wall user sys rss < <(tail -1 "$tmp/time")
    printf '  %-34s %5.1f %% of one core, %5.1f MiB peak  (%.2f s wall, %.2f s user, %.2f s system)\n' \
        "$label" "$(echo "($user + $sys) * 100 / $wall" | bc -l)" "$(echo "$rss / 1024" | bc -l)" \
        "$wall" "$user" "$sys"
}

echo "20 s of the show in a window, no sound, on Xvfb $DISPLAY (goal: 6 % of one core and 0.25 times DOSBox's, 40 MiB):"
measure "korvand2, default size 960x720" "$bin" --display=window --audio=off '--keys=2@20<esc>'
xdotool search --sync --name '^korvand2$' key alt+Return >/dev/null 2>&1 &
measure "korvand2, full screen 1280x1024" "$bin" --display=window --audio=off '--keys=2@20<esc>'
SDL_RENDER_DRIVER=opengl measure "korvand2 through OpenGL (llvmpipe)" \
    "$bin" --display=window --audio=off '--keys=2@20<esc>'
cat >"$tmp/dosbox.conf" <<CONF
[cpu]
cycles=fixed 20000
[mixer]
nosound=true
[autoexec]
mount c "$PWD/build/release"
c:
KORVAND2.COM
exit
CONF
xdotool search --sync --name DOSBox sleep 1 key 2 >/dev/null 2>&1 &
measure "DOSBox 0.74 playing KORVAND2.COM" timeout 21 dosbox -conf "$tmp/dosbox.conf"
