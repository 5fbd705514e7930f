#!/usr/bin/env python3
"""Rewrites a zip so that it depends only on its files' names and contents and a given time.

    reproducible_zip.py ZIP EPOCH

Entries in name order, each with the time EPOCH (seconds since 1970, written as UTC), Unix
permissions 755 for programs (.scr, .exe) and 644 for everything else, no extra fields (the
times, owner and group that archivers add), deflated at the highest level.
"""

import io
import sys
import time
import zipfile


def main():
    path, epoch = sys.argv[1], int(sys.argv[2])
    # DOS times have two-second steps and start in 1980.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(path) as source:
        entries = [(info.filename, source.read(info)) for info in source.infolist()
                   if not info.is_dir()]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as target:
        for name, data in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the permissions below are read
            mode = 0o755 if name.lower().endswith((".scr", ".exe")) else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(info, data, compresslevel=9)
    with open(path, "wb") as f:
        f.write(out.getvalue())


if __name__ == "__main__":
    main()
