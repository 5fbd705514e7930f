#!/usr/bin/env bash
# scripts/deb.sh is reproducible and safe beside other files: run again on a checkout named
# mizuvane with its results in the folder above (Debian's habit), it gives the same .deb, byte
# for byte, and leaves the checkout, the files beside it that it did not make and the folder
# above the real checkout as they were; an OUT_DIR inside the sources is refused.
#   check_reproducible.sh SOURCE_ROOT DEB_DIR PROJECT_VERSION
# DEB_DIR holds the first build (the test command runs scripts/deb.sh first).
set -u
src=$(cd "$1" && pwd)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
name=mizuvane_${3}_$arch.deb
first=$2/$name
passed=0
failed=0
ok() { echo "ok   $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
finish() { echo "$passed passed, $failed failed"; [ $failed -eq 0 ]; exit; }

[ -f "$first" ] || { fail "no $first (run: bash scripts/deb.sh)"; finish; }
above=$(mktemp -d "${TMPDIR:-/tmp}/mizuvane-deb-again.XXXXXX")
trap 'rm -rf "$above"' EXIT
checkout=$above/mizuvane
mkdir "$checkout"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 cp -P --parents -t "$checkout")
git -C "$checkout" init -q && git -C "$checkout" add -A &&
    git -C "$checkout" -c user.name=check -c user.email=check@invalid commit -qm copy
# Files beside it that a build must leave alone: another version's packages, a folder and a log.
keep=("mizuvane_0.9_$arch.deb" "mizuvane-dbgsym_0.9_$arch.deb" mizuvane_0.9.dsc build.log
    mizuvane-notes/notes.txt)
mkdir "$above/mizuvane-notes"
for file in "${keep[@]}"; do echo "not the build's" >"$above/$file"; done

# What dpkg-buildpackage would leave in the folder above the real checkout: the package's files,
# named by the package and its version. That folder may be a shared one such as /tmp, where the
# other tests make folders of their own meanwhile.
beside() {
    find "$src/.." -maxdepth 1 \( -name 'mizuvane_*' -o -name 'mizuvane-dbgsym_*' \) | sort
}
before=$(beside)
# Built with DEB_BUILD_OPTIONS=nocheck, as Debian's builders may: the tests are left out, and the
# package must not change.
if (cd "$checkout" && DEB_BUILD_OPTIONS=nocheck bash scripts/deb.sh ..) >"$above/deb.out" 2>&1; then
    second=$above/$name
    if cmp -s "$first" "$second"; then
        ok "the same bytes from two folders, with and without the tests:" \
            "sha256 $(sha256sum <"$first" | cut -d' ' -f1)"
    else
        fail "$name differs between $first and $second (is the first build older than the sources?)"
    fi
    log=$above/${name%.deb}.build
    grep -q "native_install\|tests passed" "$log" &&
        fail "DEB_BUILD_OPTIONS=nocheck: the build still ran tests ($log)" ||
        ok "DEB_BUILD_OPTIONS=nocheck: no test run"
else
    fail "the second build failed: $(tail -5 "$above/deb.out")"
fi
[ "$(beside)" = "$before" ] && ok "nothing new beside the real checkout" ||
    fail "the build left files beside the checkout: $(beside)"
if [ -f "$checkout/scripts/deb.sh" ] && [ -z "$(git -C "$checkout" status --porcelain)" ]; then
    ok "deb.sh .. leaves the checkout named mizuvane as it was"
else
    fail "deb.sh .. changed the checkout: $(git -C "$checkout" status --porcelain 2>&1 | head -5)"
fi
lost=()
for file in "${keep[@]}"; do
    [ "$(cat "$above/$file" 2>/dev/null)" = "not the build's" ] || lost+=("$file")
done
[ ${#lost[@]} -eq 0 ] && ok "deb.sh .. leaves the files beside the checkout that it did not make" ||
    fail "deb.sh .. removed or changed: ${lost[*]}"

# An OUT_DIR in the sources that are copied would be copied into the next build, or worse.
for bad in . src debian/out; do
    status=0
    (cd "$checkout" && bash scripts/deb.sh "$bad") >"$above/refused.out" 2>&1 || status=$?
    if [ $status -eq 2 ] && [ -z "$(git -C "$checkout" status --porcelain)" ]; then
        ok "deb.sh $bad (inside the checkout) is refused"
    else
        fail "deb.sh $bad: status $status, checkout: $(git -C "$checkout" status --porcelain |
            head -3) $(tail -2 "$above/refused.out")"
    fi
done
finish
