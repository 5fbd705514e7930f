#!/usr/bin/env bash
# The package that scripts/deb.sh made (the test command makes it first): what it holds, its
# desktop entry, manual page and copyright, and the hardening of the program inside (lintian's
# verdict is check_lint.sh's).
#   check_deb.sh SOURCE_ROOT DEB_DIR PROJECT_VERSION
set -u
src=$1
version=$3
deb=$2/mizuvane_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
passed=0
failed=0
ok() { echo "ok   $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
check() { # NAME DETAIL-ON-FAILURE COMMAND...
    local name=$1 detail=$2
    shift 2
    if "$@"; then ok "$name"; else fail "$name: $detail"; fi
}
finish() { echo "$passed passed, $failed failed"; [ $failed -eq 0 ]; exit; }

[ -f "$deb" ] || { fail "no $deb (run: bash scripts/deb.sh)"; finish; }
tree=$(mktemp -d "${TMPDIR:-/tmp}/mizuvane-deb.XXXXXX")
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
program=/usr/libexec/xscreensaver/mizuvane
entry=/usr/share/applications/screensavers/mizuvane.desktop
page=/usr/share/man/man6/mizuvane.6x.gz

# Exactly these files, with these owners and modes (directories aside).
want="lrwxrwxrwx root/root ./usr/bin/mizuvane
-rw-r--r-- root/root ./usr/lib/systemd/user/mizuvane.service
-rwxr-xr-x root/root .$program
-rw-r--r-- root/root ./usr/share/applications/screensavers/mizuvane.desktop
-rw-r--r-- root/root ./usr/share/doc/mizuvane/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/mizuvane/copyright
-rw-r--r-- root/root ./usr/share/man/man6/mizuvane.6x.gz
-rw-r--r-- root/root ./usr/share/xscreensaver/config/mizuvane.xml"
have=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort -k3)
check "the files" "the package holds:
$have" [ "$have" = "$want" ]

field() { dpkg-deb -f "$deb" "$1"; }
check "version $version" "it is $(field Version)" [ "$(field Version)" = "$version" ]
depends=$(field Depends)
check "depends on the X and Wayland libraries it links" "Depends: $depends" \
    eval '[[ "$depends" == *libx11-6* && "$depends" == *libxext6* &&
        "$depends" == *libwayland-client0* && "$depends" == *libc6* ]]'
# Suggested, not recommended: a Recommends would pull a daemon into a desktop (GNOME on Wayland)
# where it cannot work.
check "suggests a screen saver, recommends none" \
    "Suggests: $(field Suggests); Recommends: $(field Recommends)" \
    eval '[ "$(field Suggests)" = "xscreensaver | mate-screensaver" ] && [ -z "$(field Recommends)" ]'

# The desktop entry that MATE's screen saver reads. desktop-file-validate's hints (such as
# Screensaver being no main menu category, which is what keeps it out of the menus) are not faults.
validation=$(desktop-file-validate "$tree$entry" 2>&1)
valid=$?
check "desktop-file-validate accepts the entry" "status $valid: $validation" \
    eval '[ $valid -eq 0 ] && ! grep -qE "(error|warning):" <<<"$validation"'
missing=()
for line in "Type=Application" "Name=Mizuvane" "Exec=$program --root" "TryExec=$program" \
    "Categories=Screensaver;" "OnlyShowIn=MATE;"; do
    grep -qxF "$line" "$tree$entry" || missing+=("$line")
done
check "the entry starts the program with --root, for MATE only" "it lacks: ${missing[*]}" \
    [ ${#missing[@]} -eq 0 ]
check "the entry has a comment" "no Comment=" grep -qE '^Comment=.+' "$tree$entry"

# The manual page: man finds nothing to warn of, and it covers what a user needs.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$tree$page" 2>&1 >/dev/null)
check "man --warnings prints nothing" "$warnings" [ -z "$warnings" ]
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$tree$page" 2>/dev/null | col -b)
missing=()
for part in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES NOTES \
    "What ends it" "Adding it to XScreenSaver" AUTHORS "SEE ALSO" --display --root --window-id \
    XSCREENSAVER_WINDOW SIGTERM "$program" 'mizuvane --root \n\' "right after programs:" \
    "Mizuvane $version"; do
    grep -qF -- "$part" <<<"$text" || missing+=("$part")
done
check "the manual page: its sections, options, variable, files, the line for ~/.xscreensaver" \
    "it lacks: ${missing[*]}" [ ${#missing[@]} -eq 0 ]
# Its date is the newest changelog entry's, not the build's.
dated=$(date -u -d "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Date)" +%F)
header=$(zcat "$tree$page" | grep '^\.TH ')
check "the manual page is dated $dated, as debian/changelog" "$header" \
    eval '[[ "$header" == ".TH MIZUVANE 6x $dated "* ]]'


# The copyright in Debian's machine-readable format, with the licence that LICENSE holds.
copyright=$tree/usr/share/doc/mizuvane/copyright
check "copyright: machine-readable" "$(head -1 "$copyright")" grep -qx \
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
# The stand-alone licence paragraph: its indented lines, " ." for an empty one.
licence=$(awk '/^$/ {para = 0} /^License: Expat$/ && prev == "" {para = 1; prev = $0; next}
    para && /^ / {sub(/^ /, ""); if ($0 == ".") $0 = ""; print} {prev = $0}' "$copyright")
check "copyright: the Expat (MIT) licence of LICENSE" "the text differs from LICENSE" \
    [ "$licence" = "$(sed -n '/^Permission/,$p' "$src/LICENSE")" ]

# Debian's hardening: position-independent, read-only relocations bound at start, stack
# protector and fortified calls; and no build folder inside.
elf=$tree$program
check "hardening: PIE" "$(readelf -h "$elf" | grep Type:)" eval 'readelf -h "$elf" | grep -q "Type: *DYN"'
check "hardening: relro" "no GNU_RELRO" eval 'readelf -lW "$elf" | grep -q GNU_RELRO'
check "hardening: bind now" "no BIND_NOW" eval 'readelf -dW "$elf" | grep -q BIND_NOW'
check "hardening: stack protector" "no __stack_chk_fail" eval 'nm -D "$elf" | grep -q __stack_chk_fail'
check "hardening: fortify" "no *_chk call" eval 'nm -D "$elf" | grep -qE "__[a-z]+_chk@"'
check "no build folder in the program" "it names one" eval '! strings -a "$elf" | grep -qE "/build/deb/|obj-[a-z0-9_]+-linux-gnu"'
# The package build is a user's build: a warning that a newer compiler adds must not stop it.
log=$2/mizuvane_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).build
check "the package build does not turn warnings into errors" "$log has -Werror" \
    eval '[ -f "$log" ] && ! grep -qE -- "-Werror( |$)" "$log"'
# dh_auto_test runs the native program's host tests during the build.
ran=$(grep -E "^[0-9]+% tests passed, 0 tests failed out of [1-9]" "$log" 2>/dev/null)
check "the package build ran the native program's host tests" "$log says no test passed" \
    eval '[ -n "$ran" ] && grep -q "native_install .*Passed" "$log"'
"$elf" --no-such-option 2>/dev/null
status=$?
check "the packaged program runs" "status $status for a bad option, not 2" [ $status -eq 2 ]
finish
