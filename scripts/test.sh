#!/usr/bin/env bash
# Runs every test on a fresh Debian machine: installs what is missing, builds the Windows
# program, the Debian package (a user's build of the native program), the web page and the host
# build, then runs the host tests, the end-to-end suites, the package's and the page's checks.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

cmake --preset windows >/dev/null
cmake --build --preset windows -j2
cmake --build --preset windows --target package >/dev/null
bash scripts/deb.sh
cmake --preset web >/dev/null
cmake --build --preset web -j2
cmake --preset host >/dev/null
cmake --build --preset host -j2
ctest --preset host -j2
