#!/usr/bin/env bash
# Builds the Debian package of the native program the way Debian builds its own, and leaves
# build/deb/mizuvane_<version>_amd64.deb.
#
#   bash scripts/deb.sh [OUT_DIR]        (default: build/deb)
#
# dpkg-buildpackage writes its results into the folder above the source tree. So that nothing
# lands beside the checkout, it runs on a copy of the sources (as they stand, committed or not)
# in OUT_DIR/mizuvane, and the results land in OUT_DIR. The package's times come from
# debian/changelog, so the same sources give the same bytes in any folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out=$(realpath -m "${1:-$root/build/deb}")

mkdir -p "$out"
rm -rf "$out/mizuvane"
rm -f "$out"/mizuvane_* "$out"/mizuvane-dbgsym_*
mkdir "$out/mizuvane"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 cp -P --parents -t "$out/mizuvane")
else
    tar -C "$root" --exclude=./build -cf - . | tar -C "$out/mizuvane" -xf -
fi

# The build's own log, shown only when it fails.
log="$out/build.log"
if ! (cd "$out/mizuvane" && dpkg-buildpackage -b -us -uc) >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "deb.sh: the package build failed (log: $log)" >&2
    exit 1
fi
rm -rf "$out/mizuvane"
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
deb="$out/mizuvane_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb"
[ -f "$deb" ] || { echo "deb.sh: no $deb after the build" >&2; exit 1; }
echo "$deb"
