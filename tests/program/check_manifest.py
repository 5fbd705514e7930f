#!/usr/bin/env python3
"""Reads the application manifest (resource type 24, id 1) and the version record back out of the
shipped .scr and checks them: well-formed XML that declares DPI awareness, runs as the invoker,
names the program's version, and declares no supported Windows versions; the version record
carries the same version.

    check_manifest.py mizuvane.scr 1.0.0
"""

import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_VERSION, RT_MANIFEST = 16, 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def resources(image):
    """{(type, id): [data of each language]} for the resources with numeric type and id."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x20B:
        raise ValueError("not a PE32+ file")
    rsrc_rva = struct.unpack_from("<I", image, optional + 112 + 2 * 8)[0]  # data directory 2
    table = optional + optional_size
    spans = []
    for i in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", image, table + 40 * i + 8)
        spans.append((rva, max(size, raw_size), raw))

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address 0x%x lies in no section" % rva)

    base = offset(rsrc_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", image, base + directory)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            yield name, target

    found = {}
    for type_id, names in entries(0):
        for name_id, languages in entries(names & 0x7FFFFFFF):
            for _, leaf in entries(languages & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", image, base + leaf)
                if not (type_id | name_id) & 0x80000000:
                    found.setdefault((type_id, name_id), []).append(
                        image[offset(rva):offset(rva) + size])
    return found


def main():
    scr, version = sys.argv[1], sys.argv[2]
    quad = ".".join((version.split(".") + ["0"] * 4)[:4])
    problems = []
    with open(scr, "rb") as f:
        found = resources(f.read())

    manifests = found.get((RT_MANIFEST, 1), [])
    if len(manifests) != 1:
        problems.append("%d manifests of id 1, expected one" % len(manifests))
    else:
        text = manifests[0]
        try:
            root = ElementTree.fromstring(text)
        except ElementTree.ParseError as error:
            root = None
            problems.append("the manifest is not well-formed XML: %s" % error)
        if root is not None:
            def one(path, what):
                nodes = root.findall(path)
                if len(nodes) != 1:
                    problems.append("%d %s elements, expected one" % (len(nodes), what))
                    return None
                return nodes[0]

            if root.tag != ASM_V1 + "assembly":
                problems.append("the root element is %s, not an assembly" % root.tag)
            identity = one(ASM_V1 + "assemblyIdentity", "assemblyIdentity")
            if identity is not None and identity.get("version") != quad:
                problems.append("assemblyIdentity version %s, expected %s" %
                                (identity.get("version"), quad))
            level = one(".//%strustInfo/%ssecurity/%srequestedPrivileges/%srequestedExecutionLevel"
                        % ((ASM_V3,) * 4), "requestedExecutionLevel")
            if level is not None:
                if level.get("level") != "asInvoker":
                    problems.append("execution level %s, expected asInvoker" % level.get("level"))
                if level.get("uiAccess", "false") != "false":
                    problems.append("uiAccess is %s" % level.get("uiAccess"))
            settings = ".//%sapplication/%swindowsSettings/" % (ASM_V3, ASM_V3)
            aware = one(settings + SETTINGS_2005 + "dpiAware", "dpiAware")
            if aware is not None and (aware.text or "").strip() != "true/pm":
                problems.append("dpiAware is %r, expected true/pm" % aware.text)
            awareness = one(settings + SETTINGS_2016 + "dpiAwareness", "dpiAwareness")
            if awareness is not None and [v.strip() for v in (awareness.text or "").split(",")] \
                    != ["PerMonitorV2", "PerMonitor"]:
                problems.append("dpiAwareness is %r" % awareness.text)
            if any(node.tag.endswith("supportedOS") for node in root.iter()):
                problems.append("the manifest declares supportedOS entries")

    # The version record: VS_FIXEDFILEINFO starts with its signature; file version follows.
    records = found.get((RT_VERSION, 1), [])
    at = records[0].find(struct.pack("<I", 0xFEEF04BD)) if len(records) == 1 else -1
    if at < 0:
        problems.append("no version record with fixed file information")
    else:
        ms, ls = struct.unpack_from("<II", records[0], at + 8)
        record = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        if record != quad:
            problems.append("the version record says %s, expected %s" % (record, quad))
        if quad.encode("utf-16-le") not in records[0]:
            problems.append("the version record's strings do not say %s" % quad)

    for problem in problems:
        print("FAIL: %s" % problem)
    print("%d passed, %d failed" % (0 if problems else 1, 1 if problems else 0))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
