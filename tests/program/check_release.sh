#!/usr/bin/env bash
# The release is reproducible: a copy of the sources in another folder, built in another folder,
# gives a byte-identical mizuvane.scr and zip, and neither build's folders appear in the program.
#   check_release.sh SOURCE_ROOT FIRST_BUILD_DIR ZIP_NAME
# FIRST_BUILD_DIR is the windows preset's folder after `cmake --build --preset windows --target
# package` (the test command makes it first).
set -u
src=$(cd "$1" && pwd)
first=$(cd "$2" && pwd)
zip=$3
failed=0
fail() { echo "FAIL: $*"; failed=1; }
finish() { if [ $failed -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi; exit $failed; }

for f in "$first/mizuvane.scr" "$first/$zip"; do
    [ -f "$f" ] || { fail "no $f (run: cmake --build --preset windows --target package)"; finish; }
done
[ "$first/$zip" -nt "$first/mizuvane.scr" ] ||
    { fail "$first/$zip is older than the program (run the package target again)"; finish; }

# What a user unpacks: the five files, texts with Windows line ends, a checksum that holds.
listing=$(unzip -Z1 "$first/$zip" | tr '\n' ' ')
[ "$listing" = "LICENSE README.txt SHA256SUMS THIRD-PARTY-NOTICES.txt mizuvane.scr " ] ||
    fail "the zip holds: $listing"
for text in README.txt LICENSE THIRD-PARTY-NOTICES.txt; do
    lines=$(unzip -p "$first/$zip" "$text" | grep -c '')
    crlf=$(unzip -p "$first/$zip" "$text" | grep -c $'\r$')
    [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "$text: $crlf of $lines lines end in CR LF"
done
unzip -p "$first/$zip" README.txt | grep -q "DirectDraw setup failed" || fail "README.txt lacks the messages"
[ "$(unzip -p "$first/$zip" SHA256SUMS)" = "$(unzip -p "$first/$zip" mizuvane.scr | sha256sum | sed 's/-$/mizuvane.scr/')" ] ||
    fail "SHA256SUMS does not hold the checksum of the zip's mizuvane.scr"
cmp -s <(unzip -p "$first/$zip" mizuvane.scr) "$first/mizuvane.scr" || fail "the zip's mizuvane.scr is not the build's"

again=$(mktemp -d "${TMPDIR:-/tmp}/mizuvane-release-again.XXXXXX")
trap 'rm -rf "$again"' EXIT
# The sources as they stand, committed or not (the build folders are ignored), in a folder of
# another name; the release's time is the original checkout's last commit.
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 cp --parents -t "$again" 2>/dev/null) || { fail "could not copy the sources"; finish; }
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct) || { fail "no commit in $src"; finish; }
second="$again/build/windows"
if ! (cd "$again" && cmake --preset windows && cmake --build --preset windows -j2 --target package) \
    >"$again.log" 2>&1; then
    tail -30 "$again.log"
    fail "the second build failed"
fi
rm -f "$again.log"

if [ $failed -eq 0 ]; then
    cmp "$first/mizuvane.scr" "$second/mizuvane.scr" || fail "mizuvane.scr differs between builds"
    cmp "$first/$zip" "$second/$zip" ||
        fail "$zip differs between builds (its times are the last commit's: after a commit, make the package again)"
    for dir in "$src" "$first" "$again"; do
        if strings -a "$first/mizuvane.scr" | grep -qF "$dir"; then
            fail "mizuvane.scr names the build folder $dir"
        fi
    done
    echo "mizuvane.scr $(sha256sum <"$first/mizuvane.scr" | cut -c1-16)..., $zip $(sha256sum <"$first/$zip" | cut -c1-16)..."
fi
finish
