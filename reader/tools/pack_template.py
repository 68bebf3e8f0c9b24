#!/usr/bin/env python3
"""Packs the reader template: the manifest first, then the classes and the icon.

Usage: pack_template.py OUTPUT MANIFEST CLASSDIR ICON

Entries carry a fixed time stamp and come in a fixed order, so the same
sources give the same bytes. Sizes and CRCs are in the local headers (no data
descriptors), which old phones read most reliably.
"""
import os
import sys
import zipfile

STAMP = (2024, 1, 1, 0, 0, 0)


def add(archive, name, data):
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 0
    archive.writestr(info, data, compresslevel=9)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: pack_template.py OUTPUT MANIFEST CLASSDIR ICON")
    output, manifest, classdir, icon = sys.argv[1:]
    with open(manifest, encoding="utf-8") as f:
        lines = [line.rstrip("\r\n") for line in f if line.strip()]
    classes = sorted(n for n in os.listdir(classdir) if n.endswith(".class"))
    if not classes:
        sys.exit("pack_template.py: no classes in " + classdir)
    with zipfile.ZipFile(output + ".part", "w") as archive:
        add(archive, "META-INF/MANIFEST.MF", ("\r\n".join(lines) + "\r\n").encode("utf-8"))
        for name in classes:
            with open(os.path.join(classdir, name), "rb") as f:
                add(archive, name, f.read())
        with open(icon, "rb") as f:
            add(archive, "Veldo.png", f.read())
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main()
