#!/usr/bin/python3
"""emailextract's machine form: a run cut into parts by hand (small files in
groups, big files into byte ranges), each part run with --frame, and the
parts joined by --merge, prints what one run over all of it prints, in every
format and with every flag; broken frames are one line and status 2. The
binary comes from $EMAILEXTRACT (CTest sets it)."""

import os
import random
import shutil
import subprocess
import tempfile
import unittest

BINARY = os.path.abspath(os.environ.get("EMAILEXTRACT", "emailextract"))
ENV = dict(os.environ, LC_ALL="C.UTF-8")
PIECE = 30000  # files larger than this are cut into ranges of this size


def run(args, cwd, stdin=None):
    r = subprocess.run([BINARY] + args, cwd=cwd, input=stdin, capture_output=True, env=ENV, timeout=120)
    return r.returncode, r.stdout, r.stderr


def make_tree(root):
    rnd = random.Random(5)
    for i in range(12):
        folder = os.path.join(root, "d%d" % (i % 3))
        os.makedirs(folder, exist_ok=True)
        words = [rnd.choice(["text", "u%d@h%d.example.org" % (rnd.randrange(20), rnd.randrange(3)), "\n", "a+b@c.de"])
                 for _ in range(rnd.randrange(0, 30))]
        name = "f%02d.txt" % i if i != 4 else "comma, \"quoted\".txt"
        with open(os.path.join(folder, name), "w") as f:
            f.write(" ".join(words))
    lines = ["%05d user%d@host%d.example.com %s" % (i, rnd.randrange(300), i % 7, "x" * rnd.randrange(20))
             for i in range(1500)]
    with open(os.path.join(root, "big.txt"), "wb") as f:  # repeated addresses across its ranges
        f.write("\n".join(lines + lines[:400]).encode())


class FramesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="frames_test_")
        make_tree(cls.root)
        code, listing, _ = run(["--files", "-0", "."], cls.root)
        assert code == 0
        cls.names = [n for n in listing.split(b"\0") if n]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def parts(self, args):
        """The outputs of the parts of a run over the tree, in order: (frames,
        messages, status) each; as the Dask driver cuts and runs them."""
        outputs = []
        group = []

        def flush():
            if group:
                outputs.append(run(["--frame", "-0", "--files-from", "-"] + args, self.root,
                                   stdin=b"".join(n + b"\0" for n in group)))
                group.clear()

        for name in self.names:
            size = os.path.getsize(os.path.join(self.root, os.fsdecode(name)))
            if size <= PIECE:
                group.append(name)
                if len(group) == 6:
                    flush()
                continue
            flush()
            for begin in range(0, size, PIECE):
                end = "" if begin + PIECE >= size else str(begin + PIECE)
                code, out, err = run(["--frame", "--range", "%d:%s" % (begin, end)] + args + ["--", os.fsdecode(name)],
                                     self.root)
                outputs.append((code, out, err))
                if err.endswith(b"\x1eended\n"):  # later ranges of the file hold no text
                    break
        flush()
        return outputs

    def merge(self, args, parts, how):
        """--merge over the parts: inline on standard input, or each part
        in a file named by an I frame or (--sort) an F frame."""
        stream, found = b"", False
        folder = tempfile.mkdtemp(prefix="frames_parts_")
        try:
            for i, (code, out, err) in enumerate(parts):
                self.assertIn(code, (0, 1), err)
                found = found or code == 0
                if how == "inline":
                    stream += out
                    continue
                path = os.path.join(folder, "%d" % i)
                with open(path, "wb") as f:
                    f.write(out)
                stream += b"%s%s\0" % (how.encode(), path.encode())
            stream += b"W found=%d\n" % found
            result = run(["--merge"] + args, self.root, stdin=stream)
            if how == "I":
                self.assertEqual(os.listdir(folder), [])  # each part's file deleted once read
            return result
        finally:
            shutil.rmtree(folder)

    def test_parts_joined_equal_one_run(self):
        # Each kind of frame: records (D), addresses (A), keyed records (R),
        # counts (N), sorted addresses (K).
        for args in [[], ["-H", "--crlf"], ["-f", "csv"], ["-f", "jsonl", "--crlf"], ["-u", "-f", "csv"],
                     ["-c", "-u", "-f", "jsonl"], ["-s", "-H", "-f", "csv"], ["-s", "-u", "-f", "jsonl"], ["-s", "-c"]]:
            expected = run(args + ["."], self.root)
            parts = self.parts(args)
            # Sorted parts are merged from their files (F); else taken in turn,
            # from standard input or from files (I).
            ways = ["F"] if "-s" in args and "-c" not in args else ["inline"] + ["I"] * (args == ["-f", "csv"])
            for how in ways:
                with self.subTest(args=args, how=how):
                    self.assertEqual(self.merge(args, parts, how), expected)

    def test_broken_frames_are_one_line(self):
        for args, stream in [
            (["-f", "csv"], b"Afile\x0012\x000 a@b.cc\n"),  # ends inside the frame
            (["-f", "csv"], b"Afile\x009\x00x a@b.cc\n"),  # no offset
            (["-f", "csv"], b"Afile\x007\x004 a@b.c"),  # no line end
            (["-s"], b"K\x61@b.cc\x000 10\x00"),  # no L frame names file 0
            (["-s"], b"Lfile\x00K\x61@b.cc\x000\x00"),  # no offset
            ([], b"Q"),
        ]:
            with self.subTest(stream=stream):
                code, out, err = run(["--merge"] + args, self.root, stdin=stream)
                self.assertEqual((code, len(err.splitlines())), (2, 1), err)
                self.assertRegex(err, rb"^emailextract: --merge: ")


if __name__ == "__main__":
    unittest.main()
