#!/usr/bin/env bash
# The web zip is what the wallpaper hosts read, and reproducible: a copy of the sources in another
# folder, built in another folder, gives a byte-identical page and zip, and the module names
# neither build's folders.
#   check_zip.sh SOURCE_ROOT WEB_BUILD_DIR ZIP_NAME
# WEB_BUILD_DIR is the web preset's folder after `cmake --build --preset web`.
set -u
src=$(cd "$1" && pwd)
first=$(cd "$2" && pwd) || exit 1
zip=$3
failed=0
fail() { echo "FAIL: $*"; failed=1; }
finish() { if [ $failed -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi; exit $failed; }

for f in "$first/mizuvane.html" "$first/$zip"; do
    [ -f "$f" ] || { fail "no $f (run: cmake --preset web && cmake --build --preset web)"; finish; }
done

listing=$(unzip -Z1 "$first/$zip" | tr '\n' ' ')
[ "$listing" = "LivelyInfo.json mizuvane.html preview.gif project.json " ] ||
    fail "the zip holds: $listing"
cmp -s <(unzip -p "$first/$zip" mizuvane.html) "$first/mizuvane.html" ||
    fail "the zip's mizuvane.html is not the build's"
# Each host's file names the page, and Lively's asks for the pause calls the page answers.
unzip -p "$first/$zip" project.json | python3 -c '
import json, sys
p = json.load(sys.stdin)
sys.exit(p["type"] != "web" or p["file"] != "mizuvane.html" or p["preview"] != "preview.gif")' ||
    fail "project.json is not Wallpaper Engine's web wallpaper of mizuvane.html"
unzip -p "$first/$zip" LivelyInfo.json | python3 -c '
import json, sys
p = json.load(sys.stdin)
sys.exit(p["Type"] != 1 or p["FileName"] != "mizuvane.html" or p["IsAbsolutePath"]
         or "--pause-event true" not in p["Arguments"])' ||
    fail "LivelyInfo.json is not Lively's web wallpaper of mizuvane.html with its pause event"

again=$(mktemp -d "${TMPDIR:-/tmp}/mizuvane-web-again.XXXXXX")
trap 'rm -rf "$again" "$again.log"' EXIT
# The sources as they stand, committed or not (the build folders are ignored), in a folder of
# another name; the zip's time is the original checkout's last commit.
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 cp --parents -t "$again" 2>/dev/null) || { fail "could not copy the sources"; finish; }
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct) || { fail "no commit in $src"; finish; }
second="$again/build/web"
if ! (cd "$again" && cmake --preset web && cmake --build --preset web -j2) >"$again.log" 2>&1; then
    tail -30 "$again.log"
    fail "the second build failed"
fi

if [ $failed -eq 0 ]; then
    cmp "$first/mizuvane.html" "$second/mizuvane.html" || fail "mizuvane.html differs between builds"
    cmp "$first/$zip" "$second/$zip" ||
        fail "$zip differs between builds (its times are the last commit's: after a commit, build the web preset again)"
    for dir in "$src" "$first" "$again"; do
        if strings -a "$first/src/web/mizuvane.wasm" | grep -qF "$dir"; then
            fail "the module names the build folder $dir"
        fi
    done
    echo "mizuvane.html $(wc -c <"$first/mizuvane.html") bytes, $(sha256sum <"$first/mizuvane.html" | cut -c1-16)...; $zip $(sha256sum <"$first/$zip" | cut -c1-16)..."
fi
finish
