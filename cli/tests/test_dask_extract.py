#!/usr/bin/python3
"""The Dask driver on a LocalCluster of two worker processes over TCP: its
output equals a single emailextract run over the same tree."""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = os.environ.get("EMAILEXTRACT", "emailextract")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import dask_extract  # noqa: E402


class DaskDriverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from distributed import Client, LocalCluster

        cls.root = tempfile.mkdtemp(prefix="dask_extract_test_")
        rnd = random.Random(11)
        for i in range(60):
            folder = os.path.join(cls.root, "d%d" % (i % 4), "e%d" % (i % 3))
            os.makedirs(folder, exist_ok=True)
            words = []
            for _ in range(rnd.randrange(0, 40)):
                words.append(rnd.choice(["text", "u%d@h%d.example.org" % (rnd.randrange(30), rnd.randrange(4)),
                                         "\n", "x@y", "Ünïcode"]))
            name = "f%02d.%s" % (i, rnd.choice(["txt", "html", "htm", "md"]))
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(" ".join(words))
        os.makedirs(os.path.join(cls.root, "broken"))
        os.symlink("nowhere.txt", os.path.join(cls.root, "broken", "dangling.txt"))
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, protocol="tcp",
                                   dashboard_address=None)
        assert cls.cluster.scheduler_address.startswith("tcp://")
        cls.client = Client(cls.cluster)  # keeps the cluster's workers up between the tests

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        shutil.rmtree(cls.root)

    def driver(self, args):
        return dask_extract.extract(self.client, dask_extract.parse_args(["--emailextract", BINARY] + args))

    def single(self, args):
        r = subprocess.run([BINARY] + args, capture_output=True, timeout=120)
        return r.returncode, r.stdout, r.stderr

    def test_equals_a_single_run(self):
        for args in [[], ["-H"], ["-f", "jsonl"], ["-f", "csv", "--crlf"], ["-u", "-H"], ["-u", "-s"],
                     ["-s", "-f", "csv"], ["-c"], ["--type", "md"], ["--no-recursive"]]:
            for shards in ["1", "3", "7"]:
                with self.subTest(args=args, shards=shards):
                    expected = self.single(args + [self.root])
                    self.assertEqual(expected[0], 0 if args != ["--no-recursive"] else 1)
                    self.assertEqual(self.driver(["--shards", shards] + args + [self.root]), expected)

    def test_errors_pass_through(self):
        code, out, err = self.driver(["--follow", self.root])
        self.assertEqual(code, 2)
        self.assertIn(b"dangling.txt: No such file or directory", err)
        self.assertEqual(out, self.single([self.root])[1])
        self.assertEqual(self.driver([os.path.join(self.root, "none")])[0], 2)

    def test_command_line(self):
        # The script itself, as a user starts it, against the running scheduler.
        r = subprocess.run([sys.executable, dask_extract.__file__, "--scheduler", self.cluster.scheduler_address,
                            "--emailextract", BINARY, "-u", "-H", self.root], capture_output=True, timeout=240)
        expected = self.single(["-u", "-H", self.root])
        self.assertEqual((r.returncode, r.stdout), expected[:2])

    def test_merge_keeps_first_shard_and_stable_sort(self):
        shards = [b"a:z@z.zz\nb:m@m.mm\n", b"c:m@m.mm\nd:a@a.aa\n"]
        self.assertEqual(dask_extract.merge(shards, "text", True, False), b"a:z@z.zz\nb:m@m.mm\nd:a@a.aa\n")
        self.assertEqual(dask_extract.merge(shards, "text", False, True),
                         b"d:a@a.aa\nb:m@m.mm\nc:m@m.mm\na:z@z.zz\n")
        self.assertEqual([len(s) for s in dask_extract.shards_of(list(range(10)), 4)], [3, 3, 2, 2])


if __name__ == "__main__":
    unittest.main()
