#!/usr/bin/env bash
# The package's version is the project's: debian/changelog must name the version that project()
# in CMakeLists.txt gives, since Debian's tools read it from the changelog alone.
#   check_version.sh SOURCE_ROOT PROJECT_VERSION
set -u
changelog=$(dpkg-parsechangelog -l "$1/debian/changelog" -S Version) || {
    echo "FAIL: cannot read $1/debian/changelog"
    echo "0 passed, 1 failed"
    exit 1
}
if [ "$changelog" = "$2" ]; then
    echo "ok   debian/changelog and project() both say $2"
    echo "1 passed, 0 failed"
else
    echo "FAIL: debian/changelog says $changelog, project() says $2 (add a changelog entry: dch -v $2)"
    echo "0 passed, 1 failed"
    exit 1
fi
