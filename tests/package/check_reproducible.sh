#!/usr/bin/env bash
# The package is reproducible: scripts/deb.sh run again with its results in another folder gives
# the same .deb, byte for byte, and leaves nothing beside the checkout.
#   check_reproducible.sh SOURCE_ROOT DEB_DIR PROJECT_VERSION
# DEB_DIR holds the first build (the test command runs scripts/deb.sh first).
set -u
src=$(cd "$1" && pwd)
name=mizuvane_${3}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
first=$2/$name
failed=0
fail() { echo "FAIL $*"; failed=1; }
finish() { if [ $failed -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi; exit $failed; }

[ -f "$first" ] || { fail "no $first (run: bash scripts/deb.sh)"; finish; }
again=$(mktemp -d "${TMPDIR:-/tmp}/mizuvane-deb-again.XXXXXX")
trap 'rm -rf "$again"' EXIT
# What dpkg-buildpackage would leave in the folder above the sources.
beside() { find "$src/.." -maxdepth 1 -name 'mizuvane[_-]*' | sort; }
before=$(beside)
bash "$src/scripts/deb.sh" "$again/out" >/dev/null || { fail "the second build failed"; finish; }
second=$again/out/$name
[ "$(beside)" = "$before" ] || fail "the build left files beside the checkout: $(beside)"
if cmp "$first" "$second"; then
    echo "ok   the same bytes from two folders: sha256 $(sha256sum <"$first" | cut -d' ' -f1)"
else
    fail "$name differs between $first and $second (is the first build older than the sources?)"
fi
finish
