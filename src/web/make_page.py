#!/usr/bin/env python3
"""Writes the web page: the template with the module embedded, and the licences as a comment.

    make_page.py TEMPLATE MODULE LICENSE NOTICES VERSION OUTPUT

The module is deflated (zlib's format, which the page's DecompressionStream("deflate") reads) at
the highest level and written in base64. The same inputs give the same bytes.
"""

import base64
import sys
import zlib


def main():
    template, module, licence, notices, version, output = sys.argv[1:]
    with open(module, "rb") as f:
        packed = base64.b64encode(zlib.compress(f.read(), 9)).decode("ascii")
    texts = []
    for path in (licence, notices):
        with open(path, encoding="utf-8") as f:
            texts.append(f.read().strip())
    comment = "\n\n".join(texts)
    # What would end the comment early.
    for bad in ("-->", "--!>", "<!--"):
        if bad in comment:
            sys.exit(f"make_page.py: the licences hold {bad!r}, which would end the page's comment")
    with open(template, encoding="utf-8") as f:
        page = f.read()
    for key, value in (("@VERSION@", version), ("@NOTICES@", comment), ("@MODULE@", packed)):
        if page.count(key) != 1:
            sys.exit(f"make_page.py: {template} holds {key} {page.count(key)} times, not once")
        page = page.replace(key, value)
    with open(output, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)


if __name__ == "__main__":
    main()
