#!/usr/bin/env bash
# The scripts' command lines: --help prints the usage, and a bad argument stops a script at once
# with status 2 and its usage, before it installs, builds or starts anything.
#   check_arguments.sh SOURCE_ROOT
set -u
cd "$1" || exit 1
passed=0
failed=0

# expect STATUS WHAT-STDOUT-OR-STDERR-HOLDS [VAR=VALUE...] SCRIPT ARGS...
expect() {
    local want=$1 holds=$2 status=0 out
    shift 2
    out=$(timeout 60 env "$@" 2>&1) || status=$?
    if [ $status -eq "$want" ] && grep -q -- "$holds" <<<"$out" && ! grep -q "set -euo" <<<"$out"; then
        echo "ok   $* (status $status)"
        passed=$((passed + 1))
    else
        echo "FAIL $*: status $status, not $want, or no \"$holds\" in: $(head -c 600 <<<"$out")"
        failed=$((failed + 1))
    fi
}

expect 0 "^usage: bash scripts/run.sh" bash scripts/run.sh --help
expect 0 "^usage: bash scripts/run.sh" bash scripts/run.sh -h
for bad in "--seconds" "--seconds abc" "--seconds 0" "--seconds -3" "--seconds 1.5" "--fast"; do
    # shellcheck disable=SC2086  # the case's words are the arguments
    expect 2 "^usage: bash scripts/run.sh" bash scripts/run.sh $bad
done
for bad in abc 0 "1 2" 2.5; do
    # shellcheck disable=SC2086
    expect 2 "^usage: longrun.sh" bash scripts/longrun.sh $bad
done
expect 2 "^usage: longrun.sh" LONGRUN_INTERVAL=soon bash scripts/longrun.sh 1
expect 2 "^usage: native-longrun.sh" bash scripts/native-longrun.sh abc
expect 2 "^usage: deb.sh" bash scripts/deb.sh one two
for bad in abc 0 "1 2"; do
    # shellcheck disable=SC2086
    expect 2 "^usage: web-cost.sh" bash scripts/web-cost.sh $bad
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
