#!/usr/bin/env python3
"""Writes a zip of a folder that is the same bytes on every run: the entries in name order,
each with the same time and the same attributes, compressed at one fixed level.

    zip.py --epoch SECONDS OUT.zip BASE TOP

stores BASE/TOP and everything under it as TOP/..., every entry dated SECONDS (UTC).
"""
import argparse
import os
import time
import zipfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--epoch", type=int, required=True)
    ap.add_argument("out")
    ap.add_argument("base")
    ap.add_argument("top")
    a = ap.parse_args()
    # A zip's times are local times to the two seconds, from 1980 on.
    when = time.gmtime(max(a.epoch, 315532800))[:6]
    names = []
    for dirpath, dirnames, filenames in os.walk(os.path.join(a.base, a.top)):
        dirnames.sort()
        rel = os.path.relpath(dirpath, a.base).replace(os.sep, "/")
        names.append(rel + "/")
        names.extend(rel + "/" + f for f in sorted(filenames))
    tmp = a.out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        for name in sorted(names):
            info = zipfile.ZipInfo(name, date_time=when)
            info.create_system = 0  # MS-DOS attributes, as Windows' own zips have
            if name.endswith("/"):
                info.external_attr = 0x10
                z.writestr(info, b"")
                continue
            info.external_attr = 0x20
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(a.base, name), "rb") as f:
                z.writestr(info, f.read(), compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    os.replace(tmp, a.out)


if __name__ == "__main__":
    main()
