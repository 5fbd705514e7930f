#!/usr/bin/env bash
# lintian's verdict on the source and the binary package that scripts/deb.sh made, through the
# .changes that lists them both: at every level, with errors and warnings failing. lintian must
# be there and must finish: a lintian that is missing or breaks off is a failure, not a pass.
#   check_lint.sh DEB_DIR PROJECT_VERSION
set -u
changes=$1/mizuvane_${2}_$(dpkg-architecture -qDEB_HOST_ARCH).changes
fail() { echo "FAIL $*"; echo "0 passed, 1 failed"; exit 1; }

[ -f "$changes" ] || fail "no $changes (run: bash scripts/deb.sh)"
listed=$(awk '/^Files:/ {files = 1; next} /^[^ ]/ {files = 0} files {print $NF}' "$changes")
grep -q '\.dsc$' <<<"$listed" && grep -q '\.deb$' <<<"$listed" ||
    fail "$changes lists no source and binary package: $listed"
command -v lintian >/dev/null || fail "lintian is not installed (bash scripts/setup.sh installs it)"
tags=$(lintian --pedantic --display-info --display-experimental --fail-on error,warning \
    --color never "$changes" 2>&1)
status=$?
tags=$(grep -v '^running with root privileges' <<<"$tags")
[ -z "$tags" ] || echo "     lintian: ${tags//$'\n'/$'\n'     lintian: }"
[ $status -eq 0 ] || fail "lintian ended with status $status (errors or warnings, or it broke off)"
echo "ok   lintian --pedantic: no error, no warning in $(echo $listed | tr ' ' '\n' |
    grep -E '\.(dsc|deb)$' | tr '\n' ' ')"
echo "1 passed, 0 failed"
