#!/usr/bin/env python3
"""Checks THIRD-PARTY-NOTICES.txt against the link: the files of the toolchain from which the
linker took code into the .scr (its link map) are exactly those that the notices' "Linked from:"
lines name. A library that starts or stops being linked fails this check until the notices say so.

    check_notices.py build/windows/mizuvane.map release/THIRD-PARTY-NOTICES.txt
"""

import os
import re
import sys


def linked_files(map_text):
    """Base names of the archives that gave members to the link and of the object files it
    loaded, leaving out the program's own objects (relative paths in the build folder)."""
    names = set()
    section = map_text.split("Archive member included", 1)[1]
    section = re.split(r"^(?:Discarded input sections|Memory Configuration)", section,
                       flags=re.M)[0]
    for match in re.finditer(r"^(/\S+?\.a)\(", section, flags=re.M):
        names.add(os.path.basename(match.group(1)))
    for match in re.finditer(r"^LOAD (/\S+\.o)$", map_text, flags=re.M):
        names.add(os.path.basename(match.group(1)))
    return names


def main():
    with open(sys.argv[1]) as f:
        linked = linked_files(f.read())
    with open(sys.argv[2]) as f:
        named = set()
        for line in f:
            if line.startswith("Linked from:"):
                named.update(line.split(":", 1)[1].split())
    problems = []
    if not linked:
        problems.append("the link map names no linked files")
    for name in sorted(linked - named):
        problems.append("%s is linked into the program, but no notice names it" % name)
    for name in sorted(named - linked):
        problems.append("the notices name %s, which is not linked" % name)
    for problem in problems:
        print("FAIL: %s" % problem)
    print("linked: %s" % " ".join(sorted(linked)))
    print("%d passed, %d failed" % (0 if problems else 1, 1 if problems else 0))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
