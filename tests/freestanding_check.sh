#!/bin/sh
# Compiles the show as it would be compiled for DOS: freestanding, no exceptions,
# no RTTI. Fails when an object needs a symbol that neither the show defines nor
# the PC API (namespace pc) provides: malloc, printf, operator new, __cxa_*...
set -eu
cxx=$1 src=$2 gen=$3
shift 3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
i=0
for f in "$@"; do
  i=$((i + 1))
  "$cxx" -std=c++20 -O2 -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics \
    -fno-tree-loop-distribute-patterns -Wall -Wextra -Werror -I"$src" -I"$gen" \
    -c "$f" -o "$out/$i.o"
done
nm -C --defined-only "$out"/*.o | awk 'NF >= 3 { $1 = ""; $2 = ""; sub(/^  /, ""); print }' | sort -u > "$out/defined"
nm -C -u "$out"/*.o | awk '$1 == "U" { $1 = ""; sub(/^ /, ""); print }' | sort -u > "$out/undefined"
bad=$(comm -23 "$out/undefined" "$out/defined" | grep -v '^pc::' || true)
if [ -n "$bad" ]; then
  echo "the show needs symbols outside the PC API:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "freestanding: $# sources, undefined symbols all in the PC API"
