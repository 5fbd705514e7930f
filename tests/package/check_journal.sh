#!/usr/bin/env bash
# install_check.py killed outright in the middle of an install leaves its journal, and the next
# run puts every package back in the state it had: a package that the install pulled in is
# purged, and one that had only its configuration left before is removed, not purged, so that
# configuration stays. Two small packages made here stand in for them, and a stand-in for
# autopkgtest installs them and then kills the check.
#   check_journal.sh INSTALL_CHECK
# Changes the machine's packages (and puts them back), so it needs root; skipped without.
set -u
check=$1
[ "$(id -u)" -eq 0 ] || { echo "SKIP installing packages needs root"; exit 77; }
for name in mizuvane-probe-kept mizuvane-probe-added; do
    if [ -n "$(dpkg-query -W -f '${db:Status-Status}' "$name" 2>/dev/null | grep -v not-installed)" ]; then
        echo "SKIP a $name package is on this machine already"
        exit 77
    fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/mizuvane-journal.XXXXXX")
chmod 755 "$work"
conffile=/etc/mizuvane-probe-kept.conf
trap 'dpkg --purge mizuvane-probe-added mizuvane-probe-kept >/dev/null 2>&1; rm -rf "$work"' EXIT
passed=0
failed=0
ok() { echo "ok   $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

# make_package NAME DEPENDS [CONFFILE]: a package with nothing in it but the configuration file.
make_package() {
    local tree=$work/$1
    mkdir -p "$tree/DEBIAN"
    printf 'Package: %s\nVersion: 1\nArchitecture: all\nMaintainer: check <check@invalid>\n' \
        "$1" >"$tree/DEBIAN/control"
    [ -z "$2" ] || echo "Depends: $2" >>"$tree/DEBIAN/control"
    printf 'Description: stands in for a package that an install touches\n' >>"$tree/DEBIAN/control"
    if [ -n "${3:-}" ]; then
        mkdir -p "$tree$(dirname "$3")"
        echo "the user's setting" >"$tree$3"
        echo "$3" >"$tree/DEBIAN/conffiles"
    fi
    dpkg-deb -b --root-owner-group "$tree" "$work/$1.deb" >/dev/null && chmod 644 "$work/$1.deb"
}
make_package mizuvane-probe-kept "" "$conffile"
make_package mizuvane-probe-added mizuvane-probe-kept
# Installed once and removed: only its configuration is left, as after apt-get remove.
dpkg -i "$work/mizuvane-probe-kept.deb" >/dev/null && dpkg -r mizuvane-probe-kept >/dev/null
echo "a setting the user changed" >"$conffile"

mkdir "$work/bin"
cat >"$work/bin/autopkgtest" <<EOS
#!/bin/sh
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$work/mizuvane-probe-added.deb" \
    "$work/mizuvane-probe-kept.deb" >"$work/install.log" 2>&1
kill -KILL \$PPID
EOS
chmod +x "$work/bin/autopkgtest"
touch "$work/dummy.changes" "$work/recorder"
status=0
PATH="$work/bin:$PATH" python3 "$check" --changes "$work/dummy.changes" --recorder "$work/recorder" \
    --journal "$work/journal" >"$work/killed.log" 2>&1 || status=$?
state() { dpkg-query -W -f '${db:Status-Status}' "$1" 2>/dev/null || echo not-installed; }
if [ $status -eq 137 ] && [ "$(state mizuvane-probe-added)" = installed ] && [ -f "$work/journal" ]; then
    ok "the run killed after the install left its journal"
else
    fail "status $status, mizuvane-probe-added $(state mizuvane-probe-added): $(cat "$work/killed.log" "$work/install.log")"
fi
python3 "$check" --undo --journal "$work/journal" >"$work/undo.log" 2>&1
status=$?
[ $status -eq 0 ] && [ ! -e "$work/journal" ] && ok "the next run undoes it ($(tr '\n' ' ' <"$work/undo.log"))" ||
    fail "undoing: status $status: $(cat "$work/undo.log")"
added=$(state mizuvane-probe-added)
kept=$(state mizuvane-probe-kept)
[ "$added" = not-installed ] && ok "the package that the install pulled in is purged" ||
    fail "the package that the install pulled in is left: $added"
[ "$kept" = config-files ] && [ "$(cat "$conffile" 2>/dev/null)" = "a setting the user changed" ] &&
    ok "the package that had only its configuration has it again" ||
    fail "the package that had only its configuration is $kept; $conffile: $(cat "$conffile" 2>&1)"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
