#!/usr/bin/env python3
"""Writes a FreeDB database folder in the Win layout as a Unix-layout dump: an uncompressed tar
stream on standard output with one file per disc, CATEGORY/DISCID, its lines ending in LF.

    bench/make_unix_dump.py DBDIR | lbzip2 -9 > dump.tar.bz2
"""
import io
import os
import re
import sys
import tarfile

START = re.compile(rb"^#FILENAME=([0-9A-Fa-f]{8})\s*$")


def records(path):
    """Yields (disc id, text) for every record of one data file."""
    with open(path, "rb") as f:
        lines = f.read().splitlines()
    disc, body = None, []
    for line in lines:
        m = START.match(line)
        if m:
            if disc is not None:
                yield disc, b"".join(l + b"\n" for l in body)
            disc, body = m.group(1).decode(), []
        elif disc is not None:
            body.append(line)
    if disc is not None:
        yield disc, b"".join(l + b"\n" for l in body)


def main():
    folder = sys.argv[1]
    with tarfile.open(fileobj=sys.stdout.buffer, mode="w|", format=tarfile.GNU_FORMAT) as tar:
        for category in sorted(os.listdir(folder)):
            cat_path = os.path.join(folder, category)
            if not os.path.isdir(cat_path):
                continue
            info = tarfile.TarInfo(category)
            info.type, info.mode, info.mtime = tarfile.DIRTYPE, 0o755, 1_200_000_000
            tar.addfile(info)
            for name in sorted(os.listdir(cat_path)):
                for disc, text in records(os.path.join(cat_path, name)):
                    info = tarfile.TarInfo(f"{category}/{disc}")
                    info.size, info.mode, info.mtime = len(text), 0o644, 1_200_000_000
                    tar.addfile(info, io.BytesIO(text))


if __name__ == "__main__":
    main()
