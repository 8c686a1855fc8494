#!/bin/sh
# bench/dos_profile.sh [CYCLES [SETTINGS [TOP]]]: where the DOS program spends
# its time in each render mode. The profiling variant KORVPROF.COM plays the
# whole show silently in a headless DOSBox (default cycles "fixed 3000",
# settings 5, 80x50) and logs the address the program was at whenever the timer
# interrupt came (72.8 times a second); the linked ELF's symbols name the
# function around each address. Prints, per mode, the samples and the TOP
# (default 8) functions' shares; "(BIOS or DOS)" is time outside the program,
# and the retrace wait (wait_retrace, pc::in) is time to spare.
set -eu
cd "$(dirname "$0")/.."
cycles=${1:-fixed 3000} settings=${2:-5} top=${3:-8}
. ./.ci/setup.sh
. ./bench/dosbox_run.sh
need_packages $DOS_PACKAGES
build_quietly build/release KORVPROF.COM -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

dosbox_run prof build/release/KORVPROF.COM "$cycles" "$settings"
nm -n -C --defined-only build/release/KORVPROF.elf | awk '$2 ~ /^[tT]$/' >"$tmp/symbols"
echo "KORVPROF.COM, cycles=$cycles, settings $settings: share of each mode's samples"
awk "$DOS_MODES"'
    function hex(s,  v, i) {
        v = 0
        for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return v
    }
    FNR == NR { address[n] = hex($1); $1 = $2 = ""; name[n++] = substr($0, 3); next }
    $2 != "sample" { next }
    { m = mode_of($1); if (m == "") next }
    $3 == "-" { f = "(BIOS or DOS)" }
    $3 != "-" {
        ip = hex($3); lo = 0; hi = n - 1
        while (lo < hi) { mid = int((lo + hi + 1) / 2); if (address[mid] <= ip) lo = mid; else hi = mid - 1 }
        f = name[lo]
    }
    { samples[m]++; hits[m, f]++ }
    END { for (k in hits) { split(k, part, SUBSEP); print part[1], hits[k], samples[part[1]], part[2] } }
' "$tmp/symbols" "$tmp/prof.log" | sort -k1,1 -k2,2nr | awk -v top="$top" '
    $1 != mode { mode = $1; shown = 0; printf "%s, %d samples\n", mode, $3 }
    shown++ < top { name = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", name); printf "  %5.1f %%  %s\n", 100 * $2 / $3, name }
'
