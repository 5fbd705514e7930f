#!/usr/bin/env bash
# The package says what the project says: debian/changelog names the version that project() in
# CMakeLists.txt gives (Debian's tools read it from the changelog alone), and debian/control asks
# for at least the CMake that cmake_minimum_required() names (else the build may start with an
# older one and stop half-way).
#   check_version.sh SOURCE_ROOT PROJECT_VERSION
set -u
passed=0
failed=0
ok() { echo "ok   $*"; passed=$((passed + 1)); }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

if ! changelog=$(dpkg-parsechangelog -l "$1/debian/changelog" -S Version); then
    fail "cannot read $1/debian/changelog"
elif [ "$changelog" = "$2" ]; then
    ok "debian/changelog and project() both say $2"
else
    fail "debian/changelog says $changelog, project() says $2 (add a changelog entry: dch -v $2)"
fi

needed=$(sed -nE 's/^cmake_minimum_required\(VERSION ([0-9.]+)\).*/\1/p' "$1/CMakeLists.txt")
asked=$(sed -n '/^Build-Depends:/,/^[^ ]/p' "$1/debian/control" | tr ',\n' '\n ' |
    sed -nE 's/^ *cmake *\(>= *([0-9.]+)\).*/\1/p')
if [ -n "$needed" ] && [ "$asked" = "$needed" ]; then
    ok "debian/control builds with cmake (>= $needed), as cmake_minimum_required() asks"
else
    fail "cmake_minimum_required() asks for CMake $needed; debian/control's Build-Depends:" \
        "cmake (>= ${asked:-?})"
fi
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
