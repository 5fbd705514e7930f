#!/usr/bin/env bash
# What the scripts that change the machine do for a user without root and without sudo: the
# install check is skipped, saying why; scripts/setup.sh, with a package missing, says what to
# install as root. And the install check, run as root from a user's checkout, writes no bytecode
# into it (sudo drops PYTHONDONTWRITEBYTECODE).
#   check_without_root.sh SOURCE_ROOT
# Run as root, the user is nobody; the scripts are copied where nobody can read them.
set -u
src=$(cd "$1" && pwd)
passed=0
failed=0
ok() { echo "ok   $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/mizuvane-noroot.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/tree/tests" "$work/tree/scripts" "$work/bin"
cp -r "$src/tests/package" "$src/tests/native_e2e" "$work/tree/tests/"
cp "$src/scripts/setup.sh" "$work/tree/scripts/"
find "$work/tree" -name __pycache__ -prune -exec rm -rf {} +
chmod -R a+rX "$work/tree"
# A PATH without sudo: only the commands that the scripts need before they would call it, and a
# dpkg-query that finds no package installed.
ln -s "$(command -v id)" "$work/bin/id"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
chmod 755 "$work/bin/dpkg-query"
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=("$(command -v setpriv)" --reuid=nobody --regid=nogroup --clear-groups)
# Debian's own, which every user may run (a python3 found first on PATH may live in a home).
python=/usr/bin/python3
bash=$(command -v bash)

out=$("${as_user[@]}" env -i PATH="$work/bin" "$python" \
    "$work/tree/tests/package/install_check.py" --changes /dev/null --recorder /dev/null \
    --journal "$work/journal" 2>&1)
status=$?
[ $status -eq 77 ] && grep -q "^SKIP .*sudo is not installed" <<<"$out" &&
    ok "the install check without root or sudo is skipped: $out" ||
    fail "the install check without root or sudo: status $status: $out"

out=$("${as_user[@]}" env -i PATH="$work/bin" "$bash" "$work/tree/scripts/setup.sh" 2>&1)
status=$?
[ $status -eq 1 ] && grep -q "As root, run:" <<<"$out" && grep -q "apt-get install .*cmake" <<<"$out" &&
    ! grep -q "not found" <<<"$out" && ok "setup.sh without root or sudo says what to install as root" ||
    fail "setup.sh without root or sudo: status $status: $out"

for script in install_check.py daemon_check.py; do
    env -u PYTHONDONTWRITEBYTECODE "$python" "$work/tree/tests/package/$script" --help >/dev/null
done
written=$(find "$work/tree" -name __pycache__)
[ -z "$written" ] && ok "the install check writes no bytecode into the tree" ||
    fail "the install check wrote into the tree: $written"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
