#!/usr/bin/env bash
# The private X server is started the same way everywhere: by the Wine session (run.sh,
# longrun.sh, the Wine end-to-end suite), by the native cost scripts (proc-figures.sh) and by the
# Python harness. Each must start a real one, notice one that ends before it listens (and say
# so, not wait out its time limit), and give Xvfb the same options.
#   check_xvfb_start.sh SOURCE_ROOT
set -u
src=$(cd "$1" && pwd)
passed=0
failed=0
ok() { echo "ok   $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/mizuvane-xvfb.XXXXXX")
trap 'rm -rf "$work"' EXIT
real=$(command -v Xvfb) || { fail "no Xvfb (bash scripts/setup.sh installs it)"; exit 1; }
# Notes each command line, and ends at once with status 3 while $work/die exists.
mkdir "$work/bin"
cat >"$work/bin/Xvfb" <<EOS
#!/bin/sh
echo "\$*" >>"$work/lines"
if [ -e "$work/die" ]; then echo "Fatal server error: stands in for a failing server"; exit 3; fi
exec "$real" "\$@"
EOS
chmod +x "$work/bin/Xvfb"
export PATH="$work/bin:$PATH"

# Each starter: starts a server of 640x480x24 and ends it; its status, its messages on stderr.
wine_session() {
    # shellcheck source=scripts/wine-session.sh
    source "$src/scripts/wine-session.sh"
    WINE_SESSION_TMP=$work/wine WINEPREFIX=$work/prefix MIZUVANE_XVFB_SCREEN=640x480x24
    mkdir -p "$WINE_SESSION_TMP"
    _wine_session_start_xvfb || return 1
    xdpyinfo >/dev/null && kill "$WINE_SESSION_XVFB_PID"
}
cost_scripts() {
    # shellcheck source=scripts/proc-figures.sh
    source "$src/scripts/proc-figures.sh"
    mkdir -p "$work/cost"
    xvfb_start "$work/cost" 640x480x24 || return 1
    xdpyinfo >/dev/null && kill "$XVFB_PID"
}
harness() {
    python3 -B - "$src/tests/native_e2e" "$work/harness.log" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from xsession import Xvfb
try:
    Xvfb(640, 480, sys.argv[2]).close()
except RuntimeError as error:
    print(error, file=sys.stderr)
    sys.exit(1)
PY
}

for starter in wine_session cost_scripts harness; do
    rm -f "$work/die" "$work/lines"
    if ("$starter") >"$work/out" 2>&1; then
        ok "$starter: starts Xvfb"
    else
        fail "$starter: did not start Xvfb: $(cat "$work/out")"
    fi
    # The descriptor's number is the one difference allowed.
    sed -E 's/-displayfd [0-9]+/-displayfd N/' "$work/lines" >"$work/line-$starter" 2>/dev/null
    touch "$work/die"
    began=$SECONDS
    status=0
    ("$starter") >"$work/out" 2>&1 || status=$?
    if [ $status -eq 1 ] && grep -q "Xvfb ended with status 3 before it listened" "$work/out"; then
        ok "$starter: notices an Xvfb that ended and says so"
    else
        fail "$starter: an Xvfb that ended: status $status after $((SECONDS - began)) s: $(cat "$work/out")"
    fi
done
if [ -s "$work/line-harness" ] && cmp -s "$work/line-wine_session" "$work/line-cost_scripts" &&
    cmp -s "$work/line-wine_session" "$work/line-harness"; then
    ok "all three give Xvfb the same options: $(cat "$work/line-harness")"
else
    fail "the options differ: $(head -n1 "$work"/line-*)"
fi
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
