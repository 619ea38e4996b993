#!/usr/bin/python3
"""emailextract as a whole: the real binary over real folders.

The binary comes from $EMAILEXTRACT (CTest sets it). Expected addresses come
from Python's own backtracking engine with the same expression over the
text decoded as the tool decodes it, an oracle independent of ours.
"""

import json
import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("EMAILEXTRACT", "emailextract")
ADDRESS = re.compile(rb"[_a-zA-Z0-9\-.]+@[_a-zA-Z0-9\-]+(?:\.[_a-zA-Z0-9\-]+)+")
ENV = dict(os.environ, LC_ALL="C.UTF-8")
# The line that counts the files a walk passed over as binary.
BINARY_NOTE = b"emailextract: 1 file passed over: a NUL in the first 64 KiB (binary?) (--verbose names them)\n"


def run(args, cwd=None, stdin=None, as_user=None):
    command = [BINARY] + args
    if as_user:
        command = ["setpriv", "--reuid=" + as_user, "--regid=" + as_user, "--clear-groups"] + command
    r = subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, env=ENV, timeout=120)
    return r.returncode, r.stdout, r.stderr


def oracle(data):
    """Addresses with their byte offsets, as the tool finds them in a file."""
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        codec = "utf-16-le" if data.startswith(b"\xff\xfe") else "utf-16-be"
        body = data[2:]
        units = [body[i:i + 2] for i in range(0, len(body) - 1, 2)]
        text = bytearray()
        for u in units:  # one byte per unit keeps offsets simple: ASCII or "?"
            ch = u.decode(codec, "replace")
            if ch == "\0":
                break
            text += ch.encode("ascii") if ch.isascii() and len(ch) == 1 else b"?"
        return [(2 + 2 * m.start(), m.group()) for m in ADDRESS.finditer(bytes(text))]
    start = 3 if data.startswith(b"\xef\xbb\xbf") else 0
    text = data[:data.index(b"\0")] if b"\0" in data else data
    # Non-ASCII bytes never belong to an address; matching on bytes gives
    # the offsets directly.
    return [(m.start(), m.group()) for m in ADDRESS.finditer(text, start)]


def jsonl(args):
    """Runs with --format jsonl; rows as (file bytes, offset, address bytes)."""
    code, out, err = run(["-f", "jsonl"] + args)
    rows = [json.loads(line) for line in out.decode("ascii").splitlines()]
    return code, [(os.fsencode(r["file"]), r["offset"], r["address"].encode()) for r in rows], err


def u16(text, big=False):
    return (b"\xfe\xff" + text.encode("utf-16-be")) if big else (b"\xff\xfe" + text.encode("utf-16-le"))


class Tree:
    """A fixture folder: nested folders, mixed encodings with and without
    byte-order marks, a NUL, hidden entries, other types, links, a pipe."""

    FILES = {
        b"a.txt": b"first a@b.cd then x.y@z.example.org\n",
        b"B.TXT": b"\xef\xbb\xbfmarked m@mark.net\r\nsecond line n@mark.net",
        b"c.html": b"<a href=\"mailto:info@site.net\">caf\xc3\xa9@x.de</a>",
        b"d.htm": u16("wide w@wide.org\nnext v@wide.org"),
        b"e.txt": u16("big-endian be@wide.org", big=True),
        b"nul.txt": b"before@nul.org\0after@nul.org",
        b"none.txt": b"no address here @ all",
        b"notes.md": b"not taken md@type.org",
        b"sub/deeper/f.txt": b"deep@nested.org\rlone-cr@nested.org",
        b"sub/g.html": b"g@sub.org g@sub.org",
        b".hidden.txt": b"hidden@file.org",
        b".hiddendir/h.txt": b"h@hidden-dir.org",
        b"caf\xe9.txt": b"latin1name@file.org",
    }

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="emailextract_test_").encode()
        for name, data in self.FILES.items():
            path = os.path.join(self.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        os.symlink(b"..", os.path.join(self.root, b"sub/loop"))  # a loop
        os.symlink(b"a.txt", os.path.join(self.root, b"link.txt"))
        os.symlink(b"missing.txt", os.path.join(self.root, b"dangling.txt"))
        os.mkfifo(os.path.join(self.root, b"pipe.txt"))  # skipped, never opened (it would block)

    def remove(self):
        shutil.rmtree(self.root)

    def path(self, name):
        return os.path.join(self.root, name)


class CommandTest(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()
        self.root = self.tree.root

    def tearDown(self):
        self.tree.remove()

    def expected(self, names):
        """(name, offset, address) for the named files in the given order."""
        out = []
        for n in names:
            with open(self.tree.path(n), "rb") as f:
                out += [(self.tree.path(n), o, a) for o, a in oracle(f.read())]
        return out

    # Every file that does not look binary (nul.txt has a NUL early and no
    # byte-order mark; the UTF-16 files have marks).
    DEFAULT = [b"B.TXT", b"a.txt", b"c.html", b"caf\xe9.txt", b"d.htm", b"e.txt", b"none.txt", b"notes.md",
               b"sub/deeper/f.txt", b"sub/g.html"]

    def test_walk_decodes_like_the_tool(self):
        code, rows, err = jsonl([self.root])
        self.assertEqual((code, err), (0, BINARY_NOTE))
        self.assertEqual(rows, self.expected(self.DEFAULT))
        # Spot checks of the oracle itself: UTF-16 offsets count bytes.
        self.assertIn((self.tree.path(b"d.htm"), 2 + 2 * len("wide "), b"w@wide.org"), rows)
        self.assertNotIn(b"after@nul.org", [r[2] for r in rows])

    def test_selection_options(self):
        cut = b"emailextract: 1 file read only up to a NUL before the end (--verbose names them)\n"
        cases = [
            (["--no-recursive"], [n for n in self.DEFAULT if b"/" not in n], BINARY_NOTE),
            (["--hidden"], [b".hidden.txt", b".hiddendir/h.txt"] + self.DEFAULT, BINARY_NOTE),
            # Chosen by name, a file is read as the window reads it: up to its NUL.
            (["--type", "MD,txt"], [b"B.TXT", b"a.txt", b"caf\xe9.txt", b"e.txt", b"none.txt", b"notes.md",
                                    b"nul.txt", b"sub/deeper/f.txt"], cut),
            (["--glob", "*.MD", "-g", "?.htm*"], [b"c.html", b"d.htm", b"notes.md", b"sub/g.html"], b""),
            (["--glob", "*.md", "--type", "htm"], [b"d.htm", b"notes.md"], b""),
            (["-g", "!*.md", "-g", "!?.TXT"], [b"c.html", b"caf\xe9.txt", b"d.htm", b"none.txt", b"sub/g.html"],
             BINARY_NOTE),
            (["-g", "*.txt", "-g", "!n*"], [b"B.TXT", b"a.txt", b"caf\xe9.txt", b"e.txt", b"sub/deeper/f.txt"], b""),
        ]
        for args, names, message in cases:
            with self.subTest(args=args):
                code, rows, err = jsonl(args + [self.root])
                self.assertEqual((code, err), (0, message))
                self.assertEqual(rows, self.expected(names))
                # --files lists the same files in the same order.
                code, out, err = run(["--files", "-0"] + args + [self.root])
                self.assertEqual(out, b"".join(self.tree.path(n) + b"\0" for n in names))

    def test_links(self):
        # Without --follow links are left alone; with it, the loop is named
        # and not entered, the dangling link is an error, the rest is read.
        code, rows, err = jsonl([self.root])
        self.assertEqual((code, err), (0, BINARY_NOTE))
        code, rows, err = jsonl(["--follow", self.root])
        self.assertEqual(code, 2)
        self.assertEqual(rows, self.expected(self.DEFAULT[:4] + [b"d.htm", b"e.txt", b"link.txt"] +
                                             self.DEFAULT[6:]))
        lines = err.decode("utf-8", "replace").splitlines()
        self.assertEqual(len(lines), 3, err)
        self.assertRegex(lines[0], r"dangling\.txt: No such file or directory$")
        self.assertRegex(lines[1], r"sub/loop: symbolic link loop")
        # A link named on the command line is always followed.
        code, out, err = run([self.tree.path(b"link.txt")])
        self.assertEqual((code, out), (0, b"a@b.cd\nx.y@z.example.org\n"))

    def test_unreadable_paths_are_named_and_the_run_goes_on(self):
        os.chmod(self.tree.path(b"a.txt"), 0)
        os.chmod(self.tree.path(b"sub/deeper"), 0)
        os.chmod(self.root, 0o755)
        user = "65534" if os.geteuid() == 0 else None  # nobody  # root reads anything
        code, out, err = run(["-H", self.root, b"/nonexistent/x.txt"], as_user=user)
        self.assertEqual(code, 2)
        lines = err.decode("utf-8", "replace").splitlines()
        self.assertEqual(len(lines), 4, err)
        self.assertRegex(lines[0], r"^emailextract: .*/a\.txt: Permission denied$")
        self.assertRegex(lines[1], r"^emailextract: .*/sub/deeper: Permission denied$")
        self.assertEqual(lines[2], "emailextract: /nonexistent/x.txt: No such file or directory")
        self.assertIn(b"/sub/g.html:g@sub.org\n", out)
        self.assertNotIn(b"a@b.cd", out)

    def test_output_forms(self):
        a = self.tree.path(b"sub/g.html")
        b = self.tree.path(b"a.txt")
        n = self.tree.path(b"none.txt")
        cases = [
            ([b, a], b"a@b.cd\nx.y@z.example.org\ng@sub.org\ng@sub.org\n"),
            (["--crlf", a], b"g@sub.org\r\ng@sub.org\r\n"),
            (["-H", a], a + b":g@sub.org\n" + a + b":g@sub.org\n"),
            (["-u", a, b, a], b"g@sub.org\na@b.cd\nx.y@z.example.org\n"),
            (["-s", b, a], b"a@b.cd\ng@sub.org\ng@sub.org\nx.y@z.example.org\n"),
            (["-us", "-H", a, b], b + b":a@b.cd\n" + a + b":g@sub.org\n" + b + b":x.y@z.example.org\n"),
            (["-c", a, n], a + b":2\n" + n + b":0\n"),
            (["-c", "-u", a, a], a + b":1\n" + a + b":0\n"),
            (["-f", "csv", a], b"file,offset,address\n" + a + b",0,g@sub.org\n" + a + b",10,g@sub.org\n"),
            (["-f", "csv", "-c", a], b"file,count\n" + a + b",2\n"),
            (["-f", "jsonl", "-c", "--crlf", a],
             b'{"file":"' + a + b'","count":2}\r\n'),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                code, out, err = run(args)
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(out, expected)

    def test_names_that_need_escaping(self):
        # A name that is not UTF-8 and one with a comma, a quote and a line
        # break: text gives the bytes, CSV quotes, JSON escapes (bytes that are
        # not UTF-8 as \udcXX, which os.fsencode turns back into the bytes).
        odd = self.tree.path(b'q"u,o\nte.txt')
        with open(odd, "wb") as f:
            f.write(b"q@odd.org")
        latin = self.tree.path(b"caf\xe9.txt")
        code, out, _ = run(["-H", latin])
        self.assertEqual(out, latin + b":latin1name@file.org\n")
        code, out, _ = run(["-f", "csv", latin, odd])
        self.assertEqual(out, b"file,offset,address\n" + latin + b",0,latin1name@file.org\n" +
                         b'"' + odd.replace(b'"', b'""') + b'",0,q@odd.org\n')
        code, out, _ = run(["-f", "jsonl", latin, odd])
        rows = [json.loads(line) for line in out.decode("utf-8").splitlines()]
        self.assertIn(b'\\udce9', out)
        self.assertEqual([os.fsencode(r["file"]) for r in rows], [latin, odd])

    def test_files_from(self):
        names = [self.tree.path(b"sub/g.html"), self.tree.path(b"caf\xe9.txt"), self.tree.path(b"sub")]
        listing = os.path.join(self.root, b"list")
        for separator, args in [(b"\n", []), (b"\0", ["-0"])]:
            with self.subTest(separator=separator):
                with open(listing, "wb") as f:
                    f.write(separator.join(names) + separator)
                code, rows, err = jsonl(args + ["--files-from", listing])
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(rows, self.expected([b"sub/g.html", b"caf\xe9.txt", b"sub/deeper/f.txt",
                                                      b"sub/g.html"]))
        code, out, err = run(["--files-from", b"-"], stdin=names[0] + b"\n")
        self.assertEqual(out, b"g@sub.org\ng@sub.org\n")
        code, out, err = run(["--files-from", b"/nonexistent"])
        self.assertEqual(code, 2)
        self.assertIn(b"/nonexistent: No such file or directory", err)

    def test_standard_input_and_exit_status(self):
        self.assertEqual(run([], stdin=b"x a@b.cd y"), (0, b"a@b.cd\n", b""))
        self.assertEqual(run(["-"], stdin=u16("u@v.wx")), (0, b"u@v.wx\n", b""))
        self.assertEqual(run(["-c"], stdin=b"a@b.cd"), (0, b"1\n", b""))
        self.assertEqual(run([], stdin=b"nothing"), (1, b"", b""))
        self.assertEqual(run([self.tree.path(b"none.txt")])[0], 1)
        # A folder given as a file list entry still walks; a folder's error is
        # status 2 even when addresses were found.
        code, out, err = run([self.tree.path(b"a.txt"), b"/nonexistent"])
        self.assertEqual((code, out), (2, b"a@b.cd\nx.y@z.example.org\n"))

    def test_long_stretch_of_address_characters_is_named(self):
        # More than a piece of nothing but address characters is cut inside:
        # the run goes on, and standard error says where the result may differ.
        path = self.tree.path(b"long.txt")
        with open(path, "wb") as f:
            f.write(b"x" * (5 << 20) + b"@b.cd\nnext@line.org\n")
        code, out, err = run([path])
        self.assertEqual(code, 0)
        self.assertTrue(out.endswith(b"@b.cd\nnext@line.org\n"))
        self.assertRegex(err.decode(), r"^emailextract: .*/long\.txt: more than 4194304 bytes of address "
                                       r"characters alone were cut; an address at the cut may differ\n$")

    def test_usage_errors(self):
        for args, message in [
            (["--frobnicate"], "unknown option '--frobnicate'"),
            (["-f", "xml"], "unknown format 'xml'"),
            (["-j", "0"], "option '-j' needs a number"),
            (["-j"], "option '-j' needs a value"),
            (["--hidden=yes"], "option '--hidden' takes no value"),
        ]:
            with self.subTest(args=args):
                code, out, err = run([self.root] + args)
                self.assertEqual((code, out), (2, b""))
                self.assertEqual(len(err.splitlines()), 1)
                self.assertIn(message.encode(), err)

    def test_help_and_version(self):
        code, out, _ = run(["--help"])
        self.assertEqual(code, 0)
        for option in ["--no-recursive", "--hidden", "--follow", "--type", "--glob", "--files-from", "--null",
                       "--with-filename", "--count", "--unique", "--sort", "--format", "--crlf", "--threads",
                       "--progress", "--version", "Examples:"]:
            self.assertIn(option.encode(), out)
        # The man page names every option of --help, and the same version.
        with open(os.path.join(os.path.dirname(__file__), "..", "emailextract.1"), encoding="utf-8") as f:
            page = f.read()
        code, out, _ = run(["-V"])
        version = re.search(r'^\.TH \S+ 1 "[^"]*" "emailextractor ([^"]+)"', page, re.M).group(1)
        self.assertEqual(out.decode(), "emailextract %s\n" % version)
        for option in re.findall(r"--[a-z][a-z-]+", run(["--help"])[1].decode()):
            self.assertRegex(page, re.escape(option.replace("-", r"\-")) + r"(?![a-z]|\\-)", option)

    def test_progress_only_on_a_terminal(self):
        code, out, err = run(["--progress", self.root])
        self.assertEqual((code, err), (0, BINARY_NOTE))
        # Standard error on a terminal: the last state stays on its line.
        master, slave = os.openpty()
        p = subprocess.run([BINARY, "--progress", "-c", self.root], stderr=slave, stdout=subprocess.PIPE,
                           env=ENV, timeout=60)
        os.close(slave)
        shown = b""
        try:
            while True:
                block = os.read(master, 4096)
                if not block:
                    break
                shown += block
        except OSError:  # the terminal's other end is closed
            pass
        os.close(master)
        self.assertEqual(p.returncode, 0)
        last = shown.replace(b"\r\n", b"\n").split(b"\r")[-1]
        self.assertRegex(last.decode(), r"11 files, 0\.0 MB, [\d.]+ MB/s, 14 addresses\n" +
                         re.escape(BINARY_NOTE.decode()) + "$")


class TruthfulRunTest(unittest.TestCase):
    """What a run does not read is said, its own output is never read back,
    and a write error ends it at once."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="emailextract_truth_").encode()

    def tearDown(self):
        shutil.rmtree(self.root)

    def write(self, name, data):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_to_file(self, args, output):
        with open(output, "wb") as f:
            r = subprocess.run([BINARY] + args, stdout=f, stderr=subprocess.PIPE, env=ENV, timeout=120)
        with open(output, "rb") as f:
            return r.returncode, f.read(), r.stderr

    def test_output_inside_the_tree_is_never_read(self):
        for i in range(20):
            self.write(b"d/f%02d.txt" % i, b"line u%d@host.org and v%d@host.org\n" % (i, i) * 200)
        expected = run(["-H", self.root])
        self.assertEqual(expected[0], 0)
        # Before, between and after the scanned files, at the top and deeper.
        for name in [b"0.txt", b"d/f10.out", b"d/zz.txt", b"zz"]:
            for threads in ["-j1", "-j4"]:
                with self.subTest(name=name, threads=threads):
                    output = os.path.join(self.root, name)
                    self.assertEqual(self.run_to_file(["-H", threads, self.root], output), expected)
                    os.unlink(output)
        # Named as an input (an unquoted glob): an error, the rest is scanned.
        output = os.path.join(self.root, b"d/result.txt")
        code, out, err = self.run_to_file([os.path.join(self.root, b"d/f00.txt"), output], output)
        self.assertEqual(code, 2)
        self.assertEqual(out, b"u0@host.org\nv0@host.org\n" * 200)
        self.assertEqual(err, b"emailextract: " + output + b": input file is also the output\n")
        # --files lists what a run scans: never its own output file.
        listing = run(["--files", self.root])[1]
        for name in [b"0.txt", b"d/zz.txt"]:
            with self.subTest(files=name):
                output = os.path.join(self.root, name)
                self.assertEqual(self.run_to_file(["--files", self.root], output), (0, listing, b""))
                code, out, err = self.run_to_file(["--files", output], output)
                self.assertEqual((code, err), (2, b"emailextract: " + output + b": input file is also the output\n"))
                os.unlink(output)

    def test_passed_over_entries_are_counted_and_named(self):
        # Files passed over as binary (UTF-16 without a byte-order mark, gzip)
        # are counted also when addresses were found; --verbose names every
        # entry the walk leaves out, in the walk's order, for --files too.
        import gzip
        self.write(b"a.txt", b"a@b.cd\n")
        self.write(b"u16.txt", "w@wide.org\n".encode("utf-16-le"))
        self.write(b"x.gz", gzip.compress(b"g@zip.org\n"))
        self.write(b".hidden/h.txt", b"h@hidden.org")
        self.write(b"notes.md", b"m@notes.org")
        os.symlink(b"a.txt", os.path.join(self.root, b"link.txt"))
        code, out, err = run([self.root])
        self.assertEqual((code, out), (0, b"a@b.cd\nm@notes.org\n"))
        self.assertEqual(err, b"emailextract: 2 files passed over: a NUL in the first 64 KiB (binary?) "
                              b"(--verbose names them)\n")
        root = self.root.decode()
        binary = "passed over: a NUL in its first 64 KiB (binary?)"
        named = ["emailextract: %s/.hidden: passed over: hidden (--hidden takes it)" % root,
                 "emailextract: %s/link.txt: passed over: a symbolic link (--follow takes it)" % root,
                 "emailextract: %s/notes.md: passed over: a name --type/--glob leave out" % root,
                 "emailextract: %s/u16.txt: %s" % (root, binary),
                 "emailextract: %s/x.gz: %s" % (root, binary)]
        code, out, err = run(["-v", "-g", "!*.md", self.root])
        self.assertEqual((code, out), (0, b"a@b.cd\n"))
        self.assertEqual(err.decode().splitlines(),
                         named + ["emailextract: 2 files passed over: a NUL in the first 64 KiB (binary?)"])
        code, out, err = run(["--files", "-v", "-g", "!*.md", self.root])
        self.assertEqual((code, out, err.decode().splitlines()), (0, (root + "/a.txt\n").encode(), named))

    def test_default_takes_mail_folders(self):
        # Maildir, mbox, .eml: found without naming their types; a binary
        # file is passed over.
        self.write(b"Maildir/cur/1700000000.M1P2.host:2,S", b"From: ann@mail.org\n\nHi bob@mail.org\n")
        self.write(b"Maildir/new/1700000001.M2P3.host", b"To: carl@mail.org\n")
        self.write(b"mbox", b"From dora@mail.org Mon Jan 1\nFrom: dora@mail.org\n")
        self.write(b"saved.eml", b"Reply-To: eve@mail.org\n")
        self.write(b"picture.png", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR fake@binary.org")
        code, out, err = run([self.root])
        self.assertEqual((code, err), (0, BINARY_NOTE))
        self.assertEqual(out.split(), [b"ann@mail.org", b"bob@mail.org", b"carl@mail.org", b"dora@mail.org",
                                       b"dora@mail.org", b"eve@mail.org"])
        code, out, err = run(["-v", self.root])
        self.assertIn(b"picture.png: passed over: a NUL in its first 64 KiB", err)

    def test_a_run_that_finds_nothing_says_what_it_passed_over(self):
        self.write(b"blob.bin", b"\0\1\2 x@y.org")
        self.write(b".hidden/a.txt", b"h@hidden.org")
        self.write(b"notes.md", b"m@notes.org")
        os.symlink(b"notes.md", os.path.join(self.root, b"link.md"))
        code, out, err = run([self.root])
        self.assertEqual((code, out), (0, b"m@notes.org\n"))
        self.assertEqual(err, BINARY_NOTE)
        code, out, err = run(["--type", "txt", self.root])
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err, b"emailextract: no address found; passed over: 2 files have a name --type/--glob "
                              b"leave out, 1 hidden entry (--hidden), 1 symbolic link (--follow)\n")
        os.unlink(os.path.join(self.root, b"notes.md"))
        code, out, err = run([self.root])
        self.assertEqual(code, 1)
        self.assertIn(b"passed over: 1 file looks binary (a NUL in the first 64 KiB)", err)

    def test_text_that_is_not_scanned_is_counted(self):
        # A NUL before the end, bytes that are not UTF-8, UTF-16 without a
        # byte-order mark (a NUL in its second byte): counted in one line,
        # named with --verbose; the addresses before stay found.
        nul = self.write(b"nul.txt", b"a@b.cd\n\0after@nul.org\n")
        latin = self.write(b"latin.txt", b"caf\xe9 c@d.ef\n")
        wide = self.write(b"wide.txt", "w@wide.org\n".encode("utf-16-le"))
        padded = self.write(b"padded.txt", b"p@pad.org\n\0\0\0")  # NULs at the end lose nothing
        code, out, err = run([nul, latin, wide, padded])
        self.assertEqual((code, out), (0, b"a@b.cd\nc@d.ef\np@pad.org\n"))
        self.assertEqual(err, b"emailextract: 2 files read only up to a NUL before the end; 1 file not valid "
                              b"UTF-8 (--verbose names them)\n")
        code, out, err = run(["--verbose", nul, latin, wide, padded])
        self.assertEqual(err.decode().splitlines(), [
            "emailextract: %s: the text ends at the NUL at byte 7; the rest was not scanned" % nul.decode(),
            "emailextract: %s: not valid UTF-8 from byte 3 (such bytes hold no address)" % latin.decode(),
            "emailextract: %s: the text ends at the NUL at byte 1; the rest was not scanned" % wide.decode(),
            "emailextract: 2 files read only up to a NUL before the end; 1 file not valid UTF-8"])

    def test_write_errors_end_the_run_at_once(self):
        self.write(b"a.txt", b"a@b.cd\n")
        for args in [["--files", self.root], ["--help"], ["-V"], [self.root], ["-f", "csv", "-s", self.root]]:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    r = subprocess.run([BINARY] + args, stdout=full, stderr=subprocess.PIPE, env=ENV, timeout=60)
                self.assertEqual((r.returncode, r.stderr),
                                 (2, b"emailextract: standard output: No space left on device\n"))
        # Input that never ends: the run stops at the first failed write.
        with open("/dev/full", "wb") as full:
            p = subprocess.Popen([BINARY], stdin=subprocess.PIPE, stdout=full, stderr=subprocess.PIPE, env=ENV)
        try:
            for _ in range(200):
                p.stdin.write(b"x@y.org " * 8192 + b"\n")
            p.stdin.flush()
        except BrokenPipeError:
            pass
        self.assertEqual(p.wait(timeout=30), 2)
        try:
            p.stdin.close()
        except BrokenPipeError:
            pass
        self.assertIn(b"No space left on device", p.stderr.read())
        p.stderr.close()

    def test_a_full_disk_leaves_whole_records(self):
        # A file size limit stands for a full disk: the write that fails has
        # put part of a block in the file, which is cut back to the last
        # whole record (also after what the file held when appended to).
        self.write(b"a.txt", b"".join(b"row %d user%d@host%d.example.org\n" % (n, n, n % 7) for n in range(20000)))

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (100003, 100003))

        output = os.path.join(self.root, b"out")
        for args in [["-H"], ["-f", "csv"], ["-f", "jsonl", "--crlf"], ["-s", "-u", "-f", "jsonl"]]:
            for before in [b"", b"old line\n"]:
                with self.subTest(args=args, appended=bool(before)):
                    full = run(args + [self.root])[1]
                    with open(output, "wb") as f:
                        f.write(before)
                    with open(output, "ab") as f:
                        r = subprocess.run([BINARY] + args + [self.root], stdout=f, stderr=subprocess.PIPE, env=ENV,
                                           preexec_fn=limited, timeout=60)
                    with open(output, "rb") as f:
                        got = f.read()
                    self.assertEqual((r.returncode, r.stderr), (2, b"emailextract: standard output: File too large\n"))
                    self.assertTrue(got.startswith(before))
                    got = got[len(before):]
                    self.assertGreater(len(got), 50000)
                    self.assertEqual(got, full[:len(got)])
                    self.assertEqual(full[len(got) - 1:len(got)], b"\n")
                    if "jsonl" in args:
                        json.loads(got.splitlines()[-1])

    def test_thread_count_is_capped(self):
        self.write(b"a.txt", b"a@b.cd\n")
        code, out, err = run(["-j1024", self.root])
        self.assertEqual((code, out), (0, b"a@b.cd\n"))
        self.assertRegex(err.decode(), r"^emailextract: -j 1024: using \d+ threads \(four per core at most\)\n$")


class ScaleTest(unittest.TestCase):
    """Many files: the same output whatever the number of threads."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="emailextract_scale_").encode()
        import random
        rnd = random.Random(5)
        for i in range(400):
            folder = os.path.join(cls.root, b"d%d/e%d" % (i % 7, i % 3))
            os.makedirs(folder, exist_ok=True)
            lines = []
            for _ in range(rnd.randrange(0, 60)):
                words = [rnd.choice(["word", "x", "@", "a.b", "-", "é"]) for _ in range(rnd.randrange(1, 8))]
                if rnd.random() < 0.4:
                    words.append("u%d@h%d.example.org" % (rnd.randrange(50), rnd.randrange(9)))
                lines.append(" ".join(words))
            data = "\n".join(lines).encode()
            if i % 5 == 0:  # a big file now and then, so that workers overtake each other
                data *= 200
            with open(os.path.join(folder, b"f%03d.txt" % i), "wb") as f:
                f.write(data)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def test_threads_do_not_change_the_output(self):
        for args in [["-H"], ["-f", "jsonl"], ["-u"], ["-c"], ["-s", "-H"]]:
            with self.subTest(args=args):
                one = run(args + ["-j1", self.root])
                eight = run(args + ["-j8", self.root])
                self.assertEqual(one[0], 0)
                self.assertEqual(one, eight)
        code, rows, _ = jsonl([self.root])
        expected = []  # files sit in leaf folders only: sorted folders are the walk's order
        for dirpath, _, filenames in sorted(os.walk(self.root)):
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                with open(path, "rb") as f:
                    expected += [(path, o, a) for o, a in oracle(f.read())]
        self.assertEqual(rows, expected)

    def test_dense_files_wait_in_temporary_files(self):
        # Files of more addresses than a file may hold in memory while the
        # writer is busy with earlier ones: later files move theirs to a
        # temporary file, and the output stays the one of a single thread.
        root = tempfile.mkdtemp(prefix="emailextract_dense_").encode()
        try:
            for i in range(4):
                with open(os.path.join(root, b"f%d.txt" % i), "wb") as f:
                    f.write(b"".join(b"row %d u%d@f%d.org\n" % (n, n, i) for n in range(150000)))
            for args in [["-H"], ["-f", "csv", "-u"]]:
                with self.subTest(args=args):
                    one = run(args + ["-j1", root])
                    four = run(args + ["-j4", root])
                    self.assertEqual(one[0], 0)
                    self.assertEqual(one, four)
            self.assertEqual(len(run(["-j4", root])[1].splitlines()), 600000)
        finally:
            shutil.rmtree(root)


class SortInBoundedMemoryTest(unittest.TestCase):
    """--sort and --unique hold a bounded amount in memory and spill sorted
    runs to $TMPDIR; a small run size (a knob for tests) makes a small tree
    spill, and the output stays the one sorted in memory."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="emailextract_sort_").encode()
        import random
        rnd = random.Random(7)
        for i in range(40):
            with open(os.path.join(self.root, b"f%02d.txt" % i), "wb") as f:
                f.write(b"".join(b"x u%d@h%d.org y\n" % (rnd.randrange(3000), rnd.randrange(4))
                                 for _ in range(rnd.randrange(0, 400))))

    def tearDown(self):
        shutil.rmtree(self.root)

    def run_with(self, args, **env):
        r = subprocess.run([BINARY] + args + [self.root], capture_output=True, env=dict(ENV, **env), timeout=120)
        return r.returncode, r.stdout, r.stderr

    def test_merged_runs_equal_the_sort_in_memory(self):
        # 4 KiB runs: several hundred, merged in more than one pass.
        for args in [["-s"], ["-s", "-u"], ["-u"], ["-s", "-H", "-f", "csv"], ["-s", "-u", "-f", "jsonl", "--crlf"],
                     ["-u", "-f", "jsonl"], ["-c", "-u"]]:
            with self.subTest(args=args):
                in_memory = self.run_with(args + ["-j1"])
                self.assertEqual(in_memory[0], 0)
                self.assertEqual(self.run_with(args + ["-j2"], EMAILEXTRACT_SORT_RUN_BYTES="4096"), in_memory)
        lines = self.run_with(["-s", "-H"])[1].splitlines()
        self.assertEqual(lines, sorted(lines, key=lambda line: line.split(b":")[1]))

    def test_temporary_folder_that_takes_no_runs_ends_the_run(self):
        tmp = tempfile.mkdtemp(prefix="emailextract_tmp_")
        try:
            self.assertEqual(self.run_with(["-s"], EMAILEXTRACT_SORT_RUN_BYTES="4096", TMPDIR=tmp),
                             self.run_with(["-s"]))
            # Missing, or full (a file size limit stands for a full disk).
            for folder, limit, reason in [(tmp + "/missing", None, "No such file or directory"),
                                          (tmp, 2000, "File too large")]:
                with self.subTest(reason=reason):
                    def limited():
                        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                        if limit:
                            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                    for args in [["-s"], ["-u"]]:
                        r = subprocess.run([BINARY] + args + [self.root], capture_output=True, preexec_fn=limited,
                                           env=dict(ENV, EMAILEXTRACT_SORT_RUN_BYTES="4096", TMPDIR=folder),
                                           timeout=120)
                        self.assertEqual((r.returncode, r.stderr.decode()),
                                         (2, "emailextract: temporary folder %s: %s\n" % (folder, reason)))
            self.assertEqual(os.listdir(tmp), [])
        finally:
            shutil.rmtree(tmp)


class InterruptTest(unittest.TestCase):
    def test_ctrl_c_stops_with_valid_output(self):
        # Standard input that never ends: the run stops only on the signal.
        p = subprocess.Popen([BINARY, "-f", "jsonl"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=ENV)
        p.stdin.write(b"one a@b.cd\nand two c@d.ef\n" * 500)  # output less than a pipe holds
        p.stdin.flush()
        first = p.stdout.readline()  # output flows while the input is open
        self.assertEqual(json.loads(first)["address"], "a@b.cd")
        p.send_signal(signal.SIGINT)
        p.wait(timeout=30)
        rest, err = p.stdout.read(), p.stderr.read()
        p.stdin.close()
        p.stdout.close()
        p.stderr.close()
        self.assertEqual(p.returncode, 130)
        self.assertEqual(err, b"emailextract: interrupted\n")
        rows = [json.loads(line) for line in rest.splitlines()]  # every line whole
        self.assertEqual([r["address"] for r in rows], (["c@d.ef", "a@b.cd"] * len(rows))[:len(rows)])


if __name__ == "__main__":
    unittest.main()
