#!/usr/bin/env bash
# What `cmake --install` gives a Linux user: the program where XScreenSaver looks for its display
# modes, a settings file there that names it, its manual page and MATE's entry for it.
#   check_install.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/mizuvane-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
program=$prefix/libexec/xscreensaver/mizuvane
settings=$prefix/share/xscreensaver/config/mizuvane.xml
[ -x "$program" ] || fail "no program at $program"
"$program" --no-such-option 2>/dev/null
[ $? -eq 2 ] || fail "the installed program does not answer a bad option with status 2"
if [ -f "$settings" ]; then
    python3 - "$settings" <<'PY' || fail "$settings is not the program's settings"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "screensaver", root.tag
assert root.get("name") == "mizuvane", root.get("name")
assert root.get("_label") == "Mizuvane", root.get("_label")
assert any(c.get("arg") == "--root" for c in root.iter("command"))
assert (root.findtext("_description") or "").strip()
PY
else
    fail "no settings file at $settings"
fi
page=$prefix/share/man/man6/mizuvane.6x
entry=$prefix/share/applications/screensavers/mizuvane.desktop
[ -f "$page" ] || fail "no manual page at $page"
grep -qx "Exec=$program --root" "$entry" 2>/dev/null || fail "$entry does not start $program --root"
# The name on PATH, and the user's service that waits for idleness with it.
[ "$(readlink "$prefix/bin/mizuvane")" = ../libexec/xscreensaver/mizuvane ] ||
    fail "$prefix/bin/mizuvane is not a link to the program"
"$prefix/bin/mizuvane" --idle 0 2>/dev/null
[ $? -eq 2 ] || fail "the program on PATH does not answer --idle 0 with status 2"
unit=$prefix/lib/systemd/user/mizuvane.service
grep -qx "ExecStart=$prefix/bin/mizuvane --idle \${MIZUVANE_IDLE}" "$unit" 2>/dev/null ||
    fail "$unit does not start $prefix/bin/mizuvane --idle"
if command -v systemd-analyze >/dev/null; then
    # Its Documentation= names the manual page, which verify looks up.
    verified=$(MANPATH="$prefix/share/man:" systemd-analyze verify "$unit" 2>&1) ||
        fail "systemd-analyze verify: $verified"
fi
# Nothing else goes into a user's system.
others=$(cd "$prefix" && find . \( -type f -o -type l \) ! -path ./libexec/xscreensaver/mizuvane \
    ! -path ./share/xscreensaver/config/mizuvane.xml ! -path ./share/man/man6/mizuvane.6x \
    ! -path ./share/applications/screensavers/mizuvane.desktop ! -path ./bin/mizuvane \
    ! -path ./lib/systemd/user/mizuvane.service)
[ -z "$others" ] || fail "the install also writes: $others"

if [ $failed -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $failed
