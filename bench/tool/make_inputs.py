#!/usr/bin/env python3
"""Builds the inputs of the desktop tool's benchmark outside the repository.

  make_inputs.py --corpus CORPUS --out DIR

Layout of DIR (each folder rebuilt only when missing or its stamp differs):

  folder/     about 10,000 realistic files: the corpus's real/ files cut at
              line breaks into pieces of at most 16 KB (a folder of many
              small documents, as mail archives and source trees are)
  big/        big.txt: 400 MB, 3.3 million lines of log text, each line
              holding one address
  line11/     page.html: an 11 MB minified HTML page, a single line
  line20/     page.html: the same at 20 MB
  small/      20 small files with a few addresses each (the folder a job
              runs over while the result pane holds millions of lines)

Every file is ASCII without NUL bytes, so that grep, rg and the tool see the
same text.
"""

import argparse
import os
import random
import shutil

MB = 1000 * 1000
STAMP_VERSION = "1"


def fresh(path, stamp_text):
    """True when path holds a build with stamp_text; else empties it."""
    stamp = os.path.join(path, ".stamp")
    if os.path.isfile(stamp):
        with open(stamp) as f:
            if f.read() == stamp_text:
                return True
    if os.path.exists(path):
        shutil.rmtree(path)
    os.makedirs(path)
    return False


def finish(path, stamp_text):
    with open(os.path.join(path, ".stamp"), "w") as f:
        f.write(stamp_text)


def build_folder(real, out):
    stamp = f"v{STAMP_VERSION} folder from {real}\n"
    if fresh(out, stamp):
        return
    count = 0
    total = 0
    for name in sorted(os.listdir(real)):
        with open(os.path.join(real, name), "rb") as f:
            data = f.read()
        base, ext = os.path.splitext(name)
        piece = 0
        start = 0
        while start < len(data):
            end = min(start + 16 * 1024, len(data))
            if end < len(data):
                cut = data.rfind(b"\n", start, end)
                if cut > start:
                    end = cut + 1
            with open(os.path.join(out, f"{base}-{piece:03d}{ext}"), "wb") as f:
                f.write(data[start:end])
            count += 1
            total += end - start
            piece += 1
            start = end
    finish(out, stamp)
    print(f"folder: {count} files, {total / MB:.1f} MB")


def address(rng):
    first = rng.choice(["ann", "bob", "carla", "dmitri", "eve", "li.wei", "o_neil", "zoe-x"])
    domain = rng.choice(["example.com", "mail.example.org", "lists.debian.net", "host-7.co.uk"])
    return f"{first}{rng.randrange(100000)}@{domain}"


def build_big(out):
    lines = 3_300_000
    stamp = f"v{STAMP_VERSION} big {lines}\n"
    if fresh(out, stamp):
        return
    rng = random.Random(10)
    size = 0
    with open(os.path.join(out, "big.txt"), "wb", buffering=8 * MB) as f:
        for i in range(lines):
            text = (f"2026-12-16 08:{i // 60000 % 60:02d}:{i // 1000 % 60:02d}.{i % 1000:03d} INFO "
                    f"session {i:08d} delivered to {address(rng)} status=sent relay=mx{i % 7}.local "
                    f"queue={rng.randrange(1 << 32):08x}")
            line = (text + " " * max(0, 120 - len(text)) + "\n").encode()
            f.write(line)
            size += len(line)
    finish(out, stamp)
    print(f"big: {lines} lines, {size / MB:.1f} MB")


def build_line(out, megabytes):
    stamp = f"v{STAMP_VERSION} line {megabytes}\n"
    if fresh(out, stamp):
        return
    rng = random.Random(megabytes)
    target = int(megabytes * MB)
    parts = ['<!DOCTYPE html><html><head><meta charset="utf-8"><title>list</title></head><body>']
    size = len(parts[0])
    i = 0
    while size < target:
        if i % 20 == 0:
            chunk = f'<p class="c{i % 9}">Contact <a href="mailto:{address(rng)}">write to us</a></p>'
        else:
            chunk = (f'<div class="row r{i % 13}"><span>item {i}</span><span data-v="{rng.randrange(10**9)}">'
                     f"lorem ipsum dolor sit amet, consectetur adipiscing elit</span></div>")
        parts.append(chunk)
        size += len(chunk)
        i += 1
    parts.append("</body></html>")
    with open(os.path.join(out, "page.html"), "w") as f:
        f.write("".join(parts)[: target + 14])
    finish(out, stamp)
    print(f"line{megabytes}: {size / MB:.1f} MB in one line")


def build_small(out):
    stamp = f"v{STAMP_VERSION} small\n"
    if fresh(out, stamp):
        return
    rng = random.Random(20)
    for n in range(20):
        with open(os.path.join(out, f"note{n:02d}.txt"), "w") as f:
            for k in range(50):
                f.write(f"line {k} of note {n}, reply to {address(rng)} please\n")
    finish(out, stamp)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--corpus", required=True, help="the folder make_corpus.py built")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    build_folder(os.path.join(os.path.abspath(args.corpus), "real"), os.path.join(out, "folder"))
    build_big(os.path.join(out, "big"))
    build_line(os.path.join(out, "line11"), 11)
    build_line(os.path.join(out, "line20"), 20)
    build_small(os.path.join(out, "small"))


if __name__ == "__main__":
    main()
