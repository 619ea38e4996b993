#!/usr/bin/python3
"""The Dask driver on a LocalCluster of two worker processes over TCP: its
output equals a single emailextract run over the same tree, also for file
names with line breaks; its failures are one line and status 2; and it runs
against a cluster that speaks TLS only."""

import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

BINARY = os.path.abspath(os.environ.get("EMAILEXTRACT", "emailextract"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import dask_extract  # noqa: E402

SCRIPT = [sys.executable, dask_extract.__file__]


def single(args, cwd=None):
    r = subprocess.run([BINARY] + args, capture_output=True, timeout=120, cwd=cwd)
    return r.returncode, r.stdout, r.stderr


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
            if i % 7 == 3:  # names a line-based merge would tear apart
                name = rnd.choice(["a\nb", "c\r\nd", "e,\"f\"\n", "\ng"]) + name
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(" ".join(words))
        with open(os.path.join(cls.root, "caf\xe9.txt").encode("latin-1"), "wb") as f:
            f.write(b"name@not-utf8.org u1@h1.example.org")
        os.makedirs(os.path.join(cls.root, "broken"))
        os.symlink("nowhere.txt", os.path.join(cls.root, "broken", "dangling.txt"))
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, protocol="tcp",
                                   host="127.0.0.1", dashboard_address=None)
        assert cls.cluster.scheduler_address.startswith("tcp://")
        cls.client = Client(cls.cluster)  # keeps the cluster's workers up between the tests

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        shutil.rmtree(cls.root)

    def driver(self, args):
        out, err = io.BytesIO(), io.BytesIO()
        a = dask_extract.parse_args(["--emailextract", BINARY] + args)
        code = dask_extract.extract(self.client, a, out.write, err.write)
        return code, out.getvalue(), err.getvalue()

    def test_equals_a_single_run(self):
        for args in [[], ["-H"], ["-f", "jsonl"], ["-f", "csv", "--crlf"], ["-u", "-H"], ["-u", "-s"],
                     ["-s", "-f", "csv"], ["-u", "-f", "csv", "--crlf"], ["-u", "-s", "-f", "jsonl"],
                     ["-s", "-H", "--crlf"], ["-c"], ["-c", "-f", "csv"], ["--type", "md"], ["--no-recursive"]]:
            for shards in ["1", "3", "7"]:
                with self.subTest(args=args, shards=shards):
                    expected = single(args + [self.root])
                    self.assertEqual(expected[0], 0)
                    self.assertEqual(self.driver(["--shards", shards] + args + [self.root]), expected)

    def test_errors_pass_through(self):
        code, out, err = self.driver(["--follow", self.root])
        self.assertEqual(code, 2)
        self.assertIn(b"dangling.txt: No such file or directory", err)
        self.assertEqual(out, single([self.root])[1])
        self.assertEqual(self.driver([os.path.join(self.root, "none")])[0], 2)

    def test_command_line(self):
        # The script itself, as a user starts it, against the running
        # scheduler, with a path relative to the caller's folder.
        r = subprocess.run(SCRIPT + ["--scheduler", self.cluster.scheduler_address, "--emailextract", BINARY,
                                     "-u", "-H", "d1"], capture_output=True, timeout=240, cwd=self.root)
        expected = single(["-u", "-H", os.path.join(self.root, "d1")])
        self.assertEqual((r.returncode, r.stdout, r.stderr), expected)
        # Its output written inside the tree is not read back.
        output = os.path.join(self.root, "d1", "e0", "found.txt")
        plain = single(["-H", os.path.join(self.root, "d1")])
        try:
            with open(output, "wb") as f:
                r = subprocess.run(SCRIPT + ["--scheduler", self.cluster.scheduler_address, "--emailextract",
                                             BINARY, "-H", "d1"], stdout=f, stderr=subprocess.PIPE, timeout=240,
                                   cwd=self.root)
            with open(output, "rb") as f:
                self.assertEqual((r.returncode, f.read()), plain[:2])
        finally:
            os.unlink(output)

    def test_failures_are_one_line_and_status_2(self):
        cases = [
            (["--scheduler", self.cluster.scheduler_address, "--emailextract", "/nonexistent/emailextract"],
             r"^dask_extract\.py: /nonexistent/emailextract: No such file or directory on .* \(see --emailextract\)$"),
            (["--scheduler", "garbage"], r"^dask_extract\.py: cannot reach the scheduler garbage: "),
            (["--scheduler", "tcp://127.0.0.1:9", "--timeout", "2"],
             r"^dask_extract\.py: cannot reach the scheduler tcp://127\.0\.0\.1:9: "),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = subprocess.run(SCRIPT + args + [self.root], capture_output=True, timeout=120)
                lines = r.stderr.decode().splitlines()
                self.assertEqual((r.returncode, r.stdout, len(lines)), (2, b"", 1), r.stderr)
                self.assertRegex(lines[0], message)

    def test_workers_lost_for_good(self):
        # A run whose every worker goes away ends after the timeout.
        from distributed import Client, LocalCluster

        slow = os.path.join(self.root, "slow.sh")
        with open(slow, "w") as f:
            f.write("#!/bin/sh\nsleep 60\n")
        os.chmod(slow, 0o755)
        with LocalCluster(n_workers=1, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None) as cluster, Client(cluster) as client:
            a = dask_extract.parse_args(["--emailextract", slow, self.root])
            threading.Timer(2, lambda: cluster.scale(0)).start()
            with self.assertRaisesRegex(dask_extract.DriverError, "no worker left for 3 seconds"):
                dask_extract.extract(client, a, lambda b: None, lambda b: None, timeout=3)

    def test_merge_keeps_first_shard_and_stable_sort(self):
        # Shards as the driver runs them: JSON lines, each shard sorted with -s.
        def shard(*rows):
            return [b"".join(b'{"file":"%s","offset":0,"address":"%s"}\n' % r for r in rows)]

        shards = [shard((b"b", b"m@m.mm"), (b"a", b"z@z.zz")), shard((b"d", b"a@a.aa"), (b"c", b"m@m.mm"))]
        for options, expected in [(["-u"], b"b:m@m.mm\na:z@z.zz\nd:a@a.aa\n"),
                                  (["-s"], b"d:a@a.aa\nb:m@m.mm\nc:m@m.mm\na:z@z.zz\n"),
                                  (["-u", "-s"], b"d:a@a.aa\nb:m@m.mm\na:z@z.zz\n")]:
            out = io.BytesIO()
            dask_extract.merge(shards, dask_extract.parse_args(["-H"] + options + ["/x"]), out.write)
            self.assertEqual(out.getvalue(), expected, options)
        self.assertEqual([len(s) for s in dask_extract.shards_of(list(range(10)), 4)], [3, 3, 2, 2])


class TlsClusterTest(unittest.TestCase):
    """A cluster that takes TLS connections only, with certificates made by
    openssl: the driver runs with the certificate options and is refused
    without them."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dask_extract_tls_")
        self.tree = os.path.join(self.folder, "tree")
        os.makedirs(self.tree)
        with open(os.path.join(self.tree, "a.txt"), "w") as f:
            f.write("one a@b.cd two c@d.ef\n")

        def ssl(*args):
            subprocess.run(["openssl"] + list(args), cwd=self.folder, check=True, capture_output=True)

        ssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=test-ca",
            "-keyout", "ca.key", "-out", "ca.pem")
        for name in ["cluster", "client"]:
            ssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout", name + ".key",
                "-out", name + ".csr")
            ssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-days", "1", "-out", name + ".pem")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_driver_on_a_tls_only_cluster(self):
        from distributed import LocalCluster
        from distributed.security import Security

        security = Security(tls_ca_file=self.path("ca.pem"), tls_scheduler_cert=self.path("cluster.pem"),
                            tls_scheduler_key=self.path("cluster.key"), tls_worker_cert=self.path("cluster.pem"),
                            tls_worker_key=self.path("cluster.key"), tls_client_cert=self.path("client.pem"),
                            tls_client_key=self.path("client.key"), require_encryption=True)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, protocol="tls", host="127.0.0.1",
                          security=security, dashboard_address=None) as cluster:
            address = cluster.scheduler_address
            self.assertTrue(address.startswith("tls://"))
            tls = ["--tls-ca-file", self.path("ca.pem"), "--tls-cert", self.path("client.pem"),
                   "--tls-key", self.path("client.key")]
            r = subprocess.run(SCRIPT + ["--scheduler", address, "--emailextract", BINARY, "-f", "csv", "-s"] +
                               tls + [self.tree], capture_output=True, timeout=240)
            self.assertEqual((r.returncode, r.stdout, r.stderr), single(["-f", "csv", "-s", self.tree]))
            # Without the certificates the scheduler is not reached.
            r = subprocess.run(SCRIPT + ["--scheduler", address.replace("tls://", "tcp://"), "--timeout", "3",
                                         self.tree], capture_output=True, timeout=120)
            self.assertEqual(r.returncode, 2)
            self.assertRegex(r.stderr.decode().splitlines()[-1], r"^dask_extract\.py: cannot reach the scheduler")


if __name__ == "__main__":
    unittest.main()
