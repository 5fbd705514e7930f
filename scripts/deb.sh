#!/usr/bin/env bash
# Builds the Debian packages of the native program the way Debian builds its own: the binary
# package build/deb/mizuvane_<version>_<arch>.deb, and beside it the source package (.dsc and
# tarball), the .buildinfo, the .changes that lists them all, and the build's log (.build).
#
#   bash scripts/deb.sh [OUT_DIR]        (default: build/deb)
#
# dpkg-buildpackage writes its results into the folder above the source tree, so it runs on a
# copy of the sources (as they stand, committed or not) in a fresh folder of this script's own,
# removed afterwards. Only the files of this version that the build makes are then moved into
# OUT_DIR, replacing those of an earlier build: nothing else there is touched, so OUT_DIR may be
# the folder above the checkout. An OUT_DIR inside the sources that are copied (the checkout,
# build/ aside) is refused. The package's times come from debian/changelog, so the same sources
# give the same bytes in any folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if (($# > 1)) || [[ "${1:-}" == -* ]]; then
    echo "usage: deb.sh [OUT_DIR]   (default: build/deb)" >&2
    exit 2
fi
out=$(realpath -m "${1:-$root/build/deb}")

in_git=0
git -C "$root" rev-parse --git-dir >/dev/null 2>&1 && in_git=1
if [[ "$out" == "$root" || "$out" == "$root"/* ]]; then
    if ((in_git)); then
        copied=1
        git -C "$root" check-ignore -q "$out" && copied=0
    else
        copied=1
        [[ "$out" == "$root/build" || "$out" == "$root"/build/* ]] && copied=0
    fi
    if ((copied)); then
        echo "deb.sh: $out lies inside the sources that the build copies;" \
            "choose a folder outside them, or under build/" >&2
        exit 2
    fi
fi

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
work=$(mktemp -d "${TMPDIR:-/tmp}/mizuvane-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/mizuvane"
if ((in_git)); then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 cp -P --parents -t "$work/mizuvane")
else
    tar -C "$root" --exclude=./build -cf - . | tar -C "$work/mizuvane" -xf -
fi

mkdir -p "$out"
# The build's own log, shown only when it fails; kept under the name Debian's tools give it.
log=mizuvane_${version}_$arch.build
if ! (cd "$work/mizuvane" && dpkg-buildpackage -us -uc) >"$work/$log" 2>&1; then
    mv -f "$work/$log" "$out/$log"
    tail -40 "$out/$log" >&2
    echo "deb.sh: the package build failed (log: $out/$log)" >&2
    exit 1
fi
changes=mizuvane_${version}_$arch.changes
[ -f "$work/$changes" ] || { echo "deb.sh: no $changes after the build" >&2; exit 1; }
# The .changes names every file that the build made (its Files: lines end with the name).
made=$(awk '/^Files:/ {files = 1; next} /^[^ ]/ {files = 0} files {print $NF}' "$work/$changes")
for file in $made "$changes" "$log"; do
    mv -f "$work/$file" "$out/$file"
done
deb="$out/mizuvane_${version}_$arch.deb"
[ -f "$deb" ] || { echo "deb.sh: no $deb after the build" >&2; exit 1; }
echo "$deb"
