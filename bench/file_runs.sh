#!/bin/bash
# bench/file_runs.sh [RUNS]: the Release build's file outputs beside their
# floor or peer, run in turn (A B A B ...) RUNS times (default 7), so that a
# machine whose speed drifts slows both alike. Prints the wall time of each
# (min / median / max) and the ratio A/B pair by pair.
#   --trace, a run waiting an hour at the question, and the whole show:
#       against the same run untraced;
#   --wav with each FM core: against adplay rendering the run's own --dro with
#       the same core (its satoh is our mame; nuked only plays in stereo);
#   --wav of a run without FM sound (0: none, 1: the speaker): against the
#       same run without --wav.
# The trace and silent rows are also set against their floor: the same run
# without the output, then the output's bytes written durably over the last
# copy.
set -eu
cd "$(dirname "$0")/.."
. bench/release_build.sh
need_packages $FILE_BENCH_PACKAGES
bin=${KORVAND2:-build/release/korvand2}  # KORVAND2=another build, to compare
runs=${1:-7}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
TIMEFORMAT=%R

wall() { { time "$@" >/dev/null 2>&1; } 2>&1; }
stats() { sort -n | awk '{v[NR]=$1} END {printf "%.3f / %.3f / %.3f", v[1], v[int((NR+1)/2)], v[NR]}'; }

# pair NAME A B: A and B are command lines, split as the shell splits words.
pair() {
    local name=$1 a=$2 b=$3 ta tb i
    wall $a >/dev/null && wall $b >/dev/null  # warm-up
    : >"$tmp/a" && : >"$tmp/b" && : >"$tmp/r"
    for ((i = 0; i < runs; i++)); do
        ta=$(wall $a) && tb=$(wall $b)
        echo "$ta" >>"$tmp/a" && echo "$tb" >>"$tmp/b"
        echo "$ta / $tb" | bc -l >>"$tmp/r"
    done
    printf '  %-26s %s s  against  %s s:  A/B %s\n' "$name" "$(stats <"$tmp/a")" "$(stats <"$tmp/b")" \
        "$(stats <"$tmp/r")"
}

# written OUTPUT COMMAND...: COMMAND, then the bytes OUTPUT had after the last
# run of the output's own command written over their last copy and made
# durable (fsync) by dd: the floor of any run that keeps those bytes safe.
written() {
    local out=$1
    shift
    "$@" && dd if="$out.kept" of="$tmp/floor" bs=64K conv=fsync status=none
}
# pair_with_floor NAME A B OUTPUT: pair NAME A B, then A against B followed by
# writing A's OUTPUT.
pair_with_floor() {
    pair "$1" "$2" "$3"
    cp "$4" "$4.kept"
    pair "  against it and its bytes" "$2" "written $4 $3"
}

echo "wall min / median / max of $runs runs each, A against B:"
hour="$bin --display=none --keys=@3600:0"
pair_with_floor "--trace, an hour's wait" "$hour --trace=$tmp/t" "$hour" "$tmp/t"
show="$bin --display=none --keys=0"
pair_with_floor "--trace, the whole show" "$show --trace=$tmp/t" "$show" "$tmp/t"
"$bin" --display=none --keys=2 --dro="$tmp/show.dro" >/dev/null
for core in "mame satoh --mono" "woody woody --mono" "nuked nuked --stereo"; do
    set -- $core
    pair "--wav, $1" "$bin --display=none --keys=2 --opl=$1 --wav=$tmp/a.wav" \
        "adplay -q -o -O disk -d $tmp/b.wav -e $2 -f 48000 --16bit $3 $tmp/show.dro"
done
for keys in 0 1; do
    pair_with_floor "--wav, --keys=$keys" "$bin --display=none --keys=$keys --wav=$tmp/a.wav" \
        "$bin --display=none --keys=$keys" "$tmp/a.wav"
done
