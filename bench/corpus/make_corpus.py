#!/usr/bin/env python3
"""Builds the extraction benchmark's corpus outside the repository.

Layout of the output folder:

  real/         realistic text and HTML taken from /usr/share/doc: copyright
                files, changelogs (gunzipped) and HTML documentation, sampled
                in a fixed pseudo-random order up to the requested size
  adversarial/  generated hostile inputs, each at 1x, 2x and 4x its base size
                (NAME-1x.txt, NAME-2x.txt, NAME-4x.txt) so that the benchmark
                can show how the time grows per doubling
  corpus.stamp  the parameters the folder was built with; a second run with
                the same parameters leaves the folder alone

Every file is ASCII or UTF-8 without NUL bytes, so that whole-file tools
(grep, rg) and the extractor, which stops at the first U+0000, see the same
text.
"""

import argparse
import base64
import gzip
import hashlib
import os
import random
import shutil
import string
import sys

DOC_ROOT = "/usr/share/doc"
MB = 1000 * 1000

LOCAL_CHARS = string.ascii_letters + string.digits + "_-."
LABEL_CHARS = string.ascii_letters + string.digits + "_-"


def candidate_files(root):
    """Yields (path, kind) for every usable document under root, each real
    file once (package folders are often symlinks to one another)."""
    seen = set()
    for pkg in sorted(os.listdir(root)):
        pkg_dir = os.path.join(root, pkg)
        for dirpath, dirnames, filenames in os.walk(pkg_dir, followlinks=False):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                if name == "copyright":
                    kind = "txt"
                elif name.startswith("changelog") and name.endswith(".gz"):
                    kind = "gz"
                elif name.endswith((".html", ".htm")):
                    kind = "html"
                else:
                    continue
                real = os.path.realpath(path)
                if real in seen or not os.path.isfile(real):
                    continue
                seen.add(real)
                yield path, kind


def read_document(path, kind):
    """Returns the document's bytes, or None when it is empty, unreadable or
    binary (contains NUL)."""
    try:
        if kind == "gz":
            with gzip.open(path, "rb") as f:
                data = f.read()
        else:
            with open(path, "rb") as f:
                data = f.read()
    except (OSError, EOFError):
        return None
    if not data or b"\0" in data:
        return None
    return data


def safe_name(text):
    keep = string.ascii_letters + string.digits + "._-+"
    return "".join(c if c in keep else "_" for c in text)[:80]


def build_real(out_dir, target_bytes):
    """Copies a pseudo-random sample of the documents until target_bytes is
    reached. When the machine has fewer documents than asked for, the sample
    is taken again (as further files) until the size is met."""
    os.makedirs(out_dir)
    docs = list(candidate_files(DOC_ROOT))
    if not docs:
        sys.exit(f"no documents found under {DOC_ROOT}")
    random.Random(20240501).shuffle(docs)
    total = 0
    count = 0
    rounds = 0
    while total < target_bytes * 0.98:
        added_this_round = 0
        seen_content = set()  # several packages ship the very same changelog
        for path, kind in docs:
            if total >= target_bytes * 0.98:
                break
            data = read_document(path, kind)
            if data is None:
                continue
            if total > 0 and total + len(data) > target_bytes * 1.02:
                continue  # too big for the space left; a smaller one may fit
            digest = hashlib.sha1(data).digest()
            if digest in seen_content:
                continue
            seen_content.add(digest)
            rel = os.path.relpath(path, DOC_ROOT)
            if rel.endswith(".gz"):
                rel = rel[:-3]
            ext = ".html" if kind == "html" else ".txt"
            base = os.path.splitext(rel)[0] if kind == "html" else rel
            name = f"{count:05d}-{safe_name(base.replace(os.sep, '_'))}{ext}"
            with open(os.path.join(out_dir, name), "wb") as f:
                f.write(data)
            total += len(data)
            count += 1
            added_this_round += 1
        rounds += 1
        if added_this_round == 0:
            sys.exit(f"no usable documents under {DOC_ROOT}")
    note = f" (the documents were taken {rounds} times)" if rounds > 1 else ""
    print(f"real: {count} files, {total / MB:.1f} MB{note}")


# --- Adversarial inputs. Each generator returns the file's bytes for a base
# size in bytes (the 1x size); the 2x and 4x files use twice and four times
# that size. Every generator is deterministic.


def class_bytes(rng, n, chars):
    """n pseudo-random bytes, each one of chars."""
    table = bytes(ord(chars[i % len(chars)]) for i in range(256))
    return rng.randbytes(n).translate(table)


def split_words(rng, body, min_len, max_len, separators):
    """Cuts body into words of min_len..max_len bytes and joins them with the
    separators, taken in turn."""
    out = bytearray()
    pos = 0
    i = 0
    while pos < len(body):
        n = rng.randint(min_len, max_len)
        out += body[pos:pos + n]
        out += separators[i % len(separators)]
        pos += n
        i += 1
    return bytes(out)


def gen_run_no_at(rng, size):
    """One run of local-part characters: no "@", no line break."""
    return class_bytes(rng, size, LOCAL_CHARS) + b"\n"


def gen_run_at_no_domain(rng, size):
    """The same run followed by one "@" and no domain."""
    return class_bytes(rng, size, LOCAL_CHARS) + b"@\n"


def gen_many_at_no_dots(rng, size):
    """Short label-like words joined by "@", no dot anywhere: every "@" has a
    local part and a domain label around it, and none completes."""
    seps = [b"@"] * 63 + [b"\n"]
    return split_words(rng, class_bytes(rng, size * 9 // 10, LABEL_CHARS), 1, 16, seps)


def gen_base64_html(rng, size):
    """An HTML page carrying an inline image as one long base64 line."""
    raw = rng.randbytes(size * 3 // 4)
    blob = base64.b64encode(raw)
    head = b'<!DOCTYPE html>\n<html><head><title>Inline image</title></head>\n<body>\n<p><img alt="" src="data:image/png;base64,'
    tail = b'"></p>\n<p>Contact: <a href="mailto:webmaster@example.org">webmaster@example.org</a></p>\n</body></html>\n'
    return head + blob + tail


def gen_short_addresses(rng, count):
    """count short addresses, several to a line, separated by ", "."""
    tlds = ["org", "com", "net", "de", "fr", "io", "cn", "uk"]
    lines = []
    line = []
    for i in range(count):
        local = "".join(rng.choice(string.ascii_lowercase) for _ in range(rng.randint(1, 6)))
        host = "".join(rng.choice(string.ascii_lowercase) for _ in range(rng.randint(1, 6)))
        line.append(f"{local}{i % 100}@{host}.{rng.choice(tlds)}")
        if len(line) == 8:
            lines.append(", ".join(line))
            line = []
    if line:
        lines.append(", ".join(line))
    return ("\n".join(lines) + "\n").encode("ascii")


def gen_long_address(rng, size):
    """One address whose domain is made of very many short labels."""
    labels = split_words(rng, class_bytes(rng, size * 2 // 3, LABEL_CHARS), 1, 3, [b"."])
    return b"To: postmaster@" + labels.rstrip(b".") + b" (end)\n"


ADVERSARIAL = [
    # name, extension, generator, base size (bytes, or a count of addresses)
    ("run-no-at", ".txt", gen_run_no_at, 5 * MB),
    ("run-at-no-domain", ".txt", gen_run_at_no_domain, 5 * MB),
    ("many-at-no-dots", ".txt", gen_many_at_no_dots, 5 * MB),
    ("base64-in-html", ".html", gen_base64_html, 8 * MB),
    ("short-addresses", ".txt", gen_short_addresses, 1000 * 1000),
    ("long-address", ".txt", gen_long_address, 1 * MB),
]


def build_adversarial(out_dir, scale):
    os.makedirs(out_dir)
    for name, ext, gen, base in ADVERSARIAL:
        sizes = []
        for factor in (1, 2, 4):
            rng = random.Random(f"{name}-{factor}")
            data = gen(rng, max(1, int(base * scale)) * factor)
            with open(os.path.join(out_dir, f"{name}-{factor}x{ext}"), "wb") as f:
                f.write(data)
            sizes.append(f"{len(data) / MB:.2f}")
        print(f"adversarial: {name} at {' / '.join(sizes)} MB")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True, help="output folder (created or rebuilt)")
    ap.add_argument("--size-mb", type=float, default=180.0, help="size of the realistic part in MB (default 180)")
    ap.add_argument("--adversarial-scale", type=float, default=1.0,
                    help="factor on the adversarial base sizes (default 1: 5 MB runs, 8 MB blob, ...)")
    ap.add_argument("--small", action="store_true",
                    help="quick corpus: 4 MB of real files, adversarial files at 1/32 of their size")
    ap.add_argument("--force", action="store_true", help="rebuild even if the folder matches the parameters")
    args = ap.parse_args()

    if args.small:
        args.size_mb = 4.0
        args.adversarial_scale = 1.0 / 32
    with open(os.path.abspath(__file__), "rb") as f:
        script_hash = hashlib.sha1(f.read()).hexdigest()
    stamp_text = f"script={script_hash} size_mb={args.size_mb} adversarial_scale={args.adversarial_scale}\n"

    out = os.path.abspath(args.out)
    stamp = os.path.join(out, "corpus.stamp")
    if not args.force and os.path.isfile(stamp):
        with open(stamp) as f:
            if f.read() == stamp_text:
                print(f"corpus up to date: {out}")
                return
    owner = os.path.join(out, "corpus.owner")
    if os.path.exists(out):
        # Only ever remove a folder this script made.
        if os.listdir(out) and not os.path.isfile(owner):
            sys.exit(f"{out} exists and is not a corpus folder; refusing to replace it")
        shutil.rmtree(out)
    os.makedirs(out)
    with open(owner, "w") as f:
        f.write("made by bench/corpus/make_corpus.py; removed and rebuilt by it\n")
    build_real(os.path.join(out, "real"), int(args.size_mb * MB))
    build_adversarial(os.path.join(out, "adversarial"), args.adversarial_scale)
    with open(stamp, "w") as f:
        f.write(stamp_text)
    print(f"corpus ready: {out}")


if __name__ == "__main__":
    main()
