#!/bin/sh
# dos_link_check.sh CXX LINKER_SCRIPT BUILD FLAG...: reports KORVAND2.COM's size
# budget from the linker's map, and checks that the linker script refuses what
# cannot work in a .COM: a static constructor, and a program whose code, data,
# zeroed data and 4 KB of stack do not fit in its one 64 KB segment.
set -eu
cxx=$1 script=$2 build=$3
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# symbol NAME: the value the map gives a linker-script symbol, in decimal.
symbol() {
    value=$(awk -v name="$1" '$2 == name && $3 == "=" { print $1; exit }' "$build/KORVAND2.map")
    [ -n "$value" ] || fail "no $1 in KORVAND2.map"
    printf '%d' "$value"
}
# section NAME: a section's size from the map, in decimal.
section() {
    value=$(awk -v name="$1" '$1 == name && NF >= 3 { print $3; exit }' "$build/KORVAND2.map")
    [ -n "$value" ] || fail "no section $1 in KORVAND2.map"
    printf '%d' "$value"
}

image_end=$(symbol __image_end)
bss_start=$(symbol __bss_start)
bss_end=$(symbol __bss_end)
stack=$(symbol __stack_size)
file=$(wc -c <"$build/KORVAND2.COM")
[ "$file" -eq $((image_end - 256)) ] || fail "KORVAND2.COM has $file bytes, the map says $((image_end - 256))"
[ "$stack" -ge 4096 ] || fail "stack of $stack bytes"
echo "KORVAND2.COM: $file bytes: code $(section .text), constants $(section .rodata), data $(section .data);" \
     "zeroed data $((bss_end - bss_start)); stack $stack (at least 4096);" \
     "the 64 KB segment is $((100 * (65536 - stack) / 65536))% used"

# link NAME SOURCE: compiles a one-file program with the .COM's flags and links
# it with its linker script.
link() {
    name=$1 source=$2
    printf '%s\n' "$source" >"$tmp/$name.cpp"
    "$cxx" $flags -c "$tmp/$name.cpp" -o "$tmp/$name.o"
    "$cxx" -m16 -nostdlib -static -Wl,--no-warn-rwx-segments -Wl,-T,"$script" "$tmp/$name.o" \
        -o "$tmp/$name.elf" >"$tmp/$name.log" 2>&1
}
flags="$*"

link fits 'extern "C" void _start() { for (;;) {} } char zeroed[40000];' ||
    { cat "$tmp/fits.log" >&2; fail "a program that fits did not link"; }
link constructor 'extern "C" void _start() { for (;;) {} } int f(); int g = f();' &&
    fail "a static constructor linked"
grep -q "static constructors" "$tmp/constructor.log" || { cat "$tmp/constructor.log" >&2; fail "wrong error for a constructor"; }
link too_big 'extern "C" void _start() { for (;;) {} } char zeroed[62000];' &&
    fail "62000 bytes of zeroed data linked"
grep -q "do not fit" "$tmp/too_big.log" || { cat "$tmp/too_big.log" >&2; fail "wrong error for a program too big"; }
echo "linker script: refuses a static constructor and a program without room for 4 KB of stack"
