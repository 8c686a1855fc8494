#!/bin/sh
# scripts_symlink.sh SOURCE: ./play.sh and ./test.sh called through symlinks
# from elsewhere (a folder with a space in its name, a relative link, a link
# to a link) find their own folder: they get as far as their build. They run
# from a copy of the scripts and their set-up without the sources, so the
# build fails at once, in the copy's folder, which is what shows they got there.
set -eu
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tree/.ci" "$tmp/tree/node_modules" "$tmp/bin dir" "$tmp/elsewhere"
cp "$source/play.sh" "$source/test.sh" "$tmp/tree/"
cp "$source/.ci/setup.sh" "$tmp/tree/.ci/"
# The npm packages count as installed: test.sh goes on to its build.
: >"$tmp/tree/package-lock.json"
: >"$tmp/tree/node_modules/.korvand2-lock"
failed=0

# check SCRIPT LINK BUILD: SCRIPT (play.sh or test.sh) called as LINK from
# another folder fails in its build of BUILD under the copy, and only there.
check() {
    script=$1 link=$2 build=$3
    got=0
    (cd "$tmp/elsewhere" && timeout 60 "$link" --version) >"$tmp/out" 2>"$tmp/err" </dev/null || got=$?
    last=$(tail -n 1 "$tmp/err")
    case $last in
        *": the build failed (log above, also in $build.log)") ok=1 ;;
        *) ok=0 ;;
    esac
    if [ "$got" = 1 ] && [ "$ok" = 1 ] && [ -f "$tmp/tree/$build.log" ] && [ ! -e "$tmp/elsewhere/build" ]; then
        echo "ok: $script as $link reached its build"
    else
        echo "FAIL: $script as $link: status $got, standard error:" >&2
        cat "$tmp/err" >&2
        failed=1
    fi
    rm -rf "$tmp/tree/build"
}

for script in play.sh test.sh; do
    case $script in play.sh) build=build/release ;; *) build=build/test ;; esac
    name=korvand2-${script%.sh}
    ln -s "$tmp/tree/$script" "$tmp/bin dir/$name"
    ln -s "../tree/$script" "$tmp/elsewhere/$name-relative"
    ln -s "$tmp/bin dir/$name" "$tmp/bin dir/$name-again"
    for link in "$tmp/bin dir/$name" "./$name-relative" "$tmp/bin dir/$name-again"; do
        check "$script" "$link" "$build"
    done
done
exit $failed
