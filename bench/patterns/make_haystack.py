#!/usr/bin/env python3
"""Builds the haystack of the pattern benchmark: real technical text, half
Debian documentation from /usr/share/doc (copyright files, changelogs,
READMEs and text files, compressed ones unpacked) and half C headers from
/usr/include, taken file by file in sorted order and interleaved, up to the
requested size.

Only lines of printable ASCII and tabs are kept (CR, VT and FF are dropped
from them), so that every engine of the comparison reads the same
characters, classes, case pairs and line ends: the engines differ in how
they read bytes above 0x7F (UTF-16 units here, bytes there) and which
characters break lines. A stamp file records the parameters; an existing
haystack with the same stamp is kept.

    make_haystack.py --out DIR [--mb 24]
"""
import argparse
import gzip
import os
import sys

STAMP_VERSION = "1"


def doc_files():
    out = []
    for root, dirs, files in os.walk("/usr/share/doc"):
        dirs.sort()
        for name in sorted(files):
            lower = name.lower()
            if (
                name == "copyright"
                or lower.startswith("changelog")
                or lower.startswith("readme")
                or lower.startswith("news")
                or lower.endswith(".txt")
                or lower.endswith(".txt.gz")
            ):
                out.append(os.path.join(root, name))
    return out


def include_files():
    out = []
    for root, dirs, files in os.walk("/usr/include"):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(".h") or name.endswith(".hpp"):
                out.append(os.path.join(root, name))
    return out


def clean_lines(path):
    """The file's ASCII lines, without CR, VT and FF."""
    try:
        if path.endswith(".gz"):
            with gzip.open(path, "rb") as f:
                data = f.read()
        else:
            if os.path.islink(path) and not os.path.exists(path):
                return b""
            with open(path, "rb") as f:
                data = f.read()
    except (OSError, EOFError):
        return b""
    kept = []
    for line in data.split(b"\n"):
        line = line.replace(b"\r", b"").replace(b"\x0b", b"").replace(b"\x0c", b"")
        if all(b == 9 or 32 <= b < 127 for b in line):
            kept.append(line)
    return b"\n".join(kept) + b"\n" if kept else b""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--mb", type=float, default=24)
    args = ap.parse_args()
    target = int(args.mb * 1e6)
    os.makedirs(args.out, exist_ok=True)
    path = os.path.join(args.out, "haystack.txt")
    stamp_path = os.path.join(args.out, "haystack.stamp")
    stamp = "version %s size %d\n" % (STAMP_VERSION, target)
    if os.path.exists(path) and os.path.exists(stamp_path):
        with open(stamp_path) as f:
            if f.read() == stamp:
                print("haystack ready: %s" % path)
                return 0

    half = target // 2
    parts = {"doc": [], "include": []}
    sizes = {"doc": 0, "include": 0}
    sources = {"doc": iter(doc_files()), "include": iter(include_files())}
    while any(sizes[k] < half for k in sizes):
        progressed = False
        for key in ("doc", "include"):
            if sizes[key] >= half:
                continue
            for name in sources[key]:
                text = clean_lines(name)
                if text:
                    text = text[: half - sizes[key]]
                    parts[key].append(text)
                    sizes[key] += len(text)
                    progressed = True
                    break
        if not progressed:
            break
    # Interleaved file by file, so that both kinds of text run through the
    # whole haystack.
    out = []
    docs, incs = parts["doc"], parts["include"]
    for i in range(max(len(docs), len(incs))):
        if i < len(docs):
            out.append(docs[i])
        if i < len(incs):
            out.append(incs[i])
    data = b"".join(out)
    if not data.endswith(b"\n"):
        data += b"\n"
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    with open(stamp_path, "w") as f:
        f.write(stamp)
    print(
        "haystack ready: %s (%.1f MB: %.1f MB documentation, %.1f MB headers, %d lines)"
        % (path, len(data) / 1e6, sizes["doc"] / 1e6, sizes["include"] / 1e6, data.count(b"\n"))
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
