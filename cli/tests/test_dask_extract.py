#!/usr/bin/python3
"""The Dask driver on clusters of real processes: its output and messages
equal one emailextract run over the same tree, with files cut into ranges
and parts merged; every failure is one line with the right status; and it
runs against a cluster that speaks TLS only."""

import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = os.path.abspath(os.environ.get("EMAILEXTRACT", "emailextract"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import dask_extract  # noqa: E402

SCRIPT = ["/usr/bin/python3", dask_extract.__file__]
ENV = dict(os.environ, LC_ALL="C.UTF-8")
PIECE = "20000"  # the big files of the tree are cut into ranges of this size


def single(args, cwd=None):
    r = subprocess.run([BINARY] + args, capture_output=True, timeout=120, cwd=cwd, env=ENV)
    return r.returncode, r.stdout, r.stderr


def one_line(test, r, pattern, status=2):
    lines = r.stderr.decode(errors="replace").splitlines()
    test.assertEqual((r.returncode, len(lines)), (status, 1), r.stderr)
    test.assertRegex(lines[0], pattern)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_tree(root):
    rnd = random.Random(11)
    for i in range(40):
        folder = os.path.join(root, "d%d" % (i % 4), "e%d" % (i % 3))
        os.makedirs(folder, exist_ok=True)
        words = [rnd.choice(["text", "u%d@h%d.example.org" % (rnd.randrange(30), rnd.randrange(4)), "\n", "x@y",
                             "Ünïcode"]) for _ in range(rnd.randrange(0, 40))]
        name = "f%02d.%s" % (i, rnd.choice(["txt", "html", "md"]))
        if i % 7 == 3:  # names a line-based merge would tear apart
            name = rnd.choice(["a\nb", "c\r\nd", "e,\"f\"\n"]) + name
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(" ".join(words))
    with open(os.path.join(root, "caf\xe9.txt").encode("latin-1"), "wb") as f:
        f.write(b"name@not-utf8.org u1@h1.example.org caf\xe9")
    with open(os.path.join(root, "binary.dat"), "wb") as f:
        f.write(b"\x89PNG\0 p@q.rr")
    # Big files, cut into ranges: addresses across every cut, text that is
    # not UTF-8 in a later range, a NUL that ends the text in the middle.
    lines = ["line %d user%d@host%d.example.com caf\u00e9 %s" % (i, rnd.randrange(500), i % 13, "x" * rnd.randrange(30))
             for i in range(2500)]
    with open(os.path.join(root, "d1", "big.txt"), "wb") as f:
        f.write("\n".join(lines).encode() + b"\xff tail@bad.org\n")
    with open(os.path.join(root, "d2", "nul.txt"), "wb") as f:
        f.write("\n".join(lines[:1500]).encode() + b"\0" + "\n".join(lines[1500:]).encode())
    os.makedirs(os.path.join(root, "broken"))
    os.symlink("nowhere.txt", os.path.join(root, "broken", "dangling.txt"))


class DaskDriverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from distributed import Client, LocalCluster

        cls.root = tempfile.mkdtemp(prefix="dask_extract_test_")
        make_tree(cls.root)
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, protocol="tcp",
                                   host="127.0.0.1", dashboard_address=None)
        cls.client = Client(cls.cluster)  # keeps the cluster's workers up between the tests

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        shutil.rmtree(cls.root)

    def driver(self, args):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            a = dask_extract.parse_args(["--emailextract", BINARY, "--piece", PIECE] + args)
            old = os.getcwd()
            os.chdir(self.root)
            try:
                code = dask_extract.extract(self.client, a, out, err)
            finally:
                os.chdir(old)
            out.seek(0)
            err.seek(0)
            return code, out.read(), err.read()

    def test_equals_a_single_run(self):
        # Names as given, relative to the caller's folder; every format, the
        # merges, the notes of ranges joined into their file's.
        for args in [[], ["-H", "-f", "csv"], ["-f", "jsonl", "--crlf"], ["-u", "-H"], ["-s", "-H", "-f", "csv"],
                     ["-u", "-s", "-f", "jsonl"], ["-c"], ["-c", "-u", "-f", "csv"], ["-v", "--type", "txt,dat"],
                     ["-v", "-s", "--follow"]]:
            with self.subTest(args=args):
                expected = single(args + ["."], cwd=self.root)
                self.assertEqual(self.driver(args + ["."]), expected)
        # Outputs in a folder the workers share with the driver.
        spool = tempfile.mkdtemp(prefix="dask_extract_spool_")
        try:
            for args in [["-H", "-f", "csv"], ["-s", "-c"], ["-s", "-u", "-H"]]:
                with self.subTest(args=args, spool=True):
                    self.assertEqual(self.driver(["--spool", spool] + args + ["."]), single(args + ["."], cwd=self.root))
            self.assertEqual(os.listdir(spool), [])
        finally:
            shutil.rmtree(spool)
        # Workers this machine cannot reach straight: pulled through the scheduler.
        async def unreachable(run, worker):
            return False

        straight = dask_extract.Run.route
        dask_extract.Run.route = unreachable
        try:
            args = ["-H", "-f", "csv", "."]
            self.assertEqual(self.driver(args), single(args, cwd=self.root))
        finally:
            dask_extract.Run.route = straight
        # Nothing found: what was passed over.
        args = ["--type", "dat", "--glob", "nul.txt", "--no-recursive", "."]
        self.assertEqual(self.driver(args), single(args, cwd=self.root))
        self.assertEqual(self.driver(["binary.dat", "d1"]), single(["binary.dat", "d1"], cwd=self.root))

    def test_command_line(self):
        address = self.cluster.scheduler_address
        run = SCRIPT + ["--scheduler", address, "--emailextract", BINARY, "--piece", PIECE]
        # Its output written inside the tree is not read back; named, it is an error.
        output = os.path.join(self.root, "d1", "found.txt")
        try:
            for args, named in [(["-H", "d1"], False), (["-H", "d1", "d1/found.txt"], True)]:
                with open(output, "wb") as f:
                    r = subprocess.run(run + args, stdout=f, stderr=subprocess.PIPE, timeout=120, cwd=self.root, env=ENV)
                with open(output, "wb") as f:
                    expected = subprocess.run([BINARY] + args, stdout=f, stderr=subprocess.PIPE, cwd=self.root, env=ENV)
                self.assertEqual((r.returncode, r.stderr), (expected.returncode, expected.stderr))
                self.assertEqual(r.returncode, 2 if named else 0)
        finally:
            os.unlink(output)
        # A reader that goes away ends the run as it ends the command: by SIGPIPE, quietly.
        p = subprocess.Popen(run + ["-H", "."], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.root)
        p.stdout.readline()
        p.stdout.close()
        self.assertEqual(p.wait(timeout=60), -signal.SIGPIPE)
        self.assertEqual(p.stderr.read(), b"")
        p.stderr.close()

    def test_failures_are_one_line_and_status_2(self):
        address = self.cluster.scheduler_address
        cases = [
            (["--scheduler", address, "--emailextract", "/nonexistent/emailextract"],
             r"^dask_extract\.py: /nonexistent/emailextract is not installed here"),
            (["--scheduler", "tcp://127.0.0.1:%d" % free_port(), "--timeout", "1"],
             r"^dask_extract\.py: cannot reach the scheduler tcp://127\.0\.0\.1:\d+: "),
            (["--scheduler", address, "--tls-ca-file", "x", "--tls-cert", "y", "--tls-key", "z"],
             r"^dask_extract\.py: the --tls-\* options need a tls:// or wss:// scheduler address, not tcp://"),
            (["--scheduler", "tls://127.0.0.1:1", "--tls-ca-file", "/nonexistent/ca.pem", "--tls-cert", "y",
              "--tls-key", "z"], r"^dask_extract\.py: /nonexistent/ca\.pem: No such file or directory$"),
            (["--bogus"], r"^dask_extract\.py: unrecognized arguments: --bogus \(see --help\)$"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = subprocess.run(SCRIPT + args + [self.root], capture_output=True, timeout=120)
                one_line(self, r, message)
        # A Python without the distributed package.
        r = subprocess.run(["/usr/bin/python3", "-S", dask_extract.__file__, "--local", "1", self.root],
                           capture_output=True, timeout=60)
        one_line(self, r, r"^dask_extract\.py: needs the Python package distributed")

    def test_workers_lost_for_good(self):
        # A run whose every worker goes away ends after the timeout.
        from distributed import Client, LocalCluster

        slow = os.path.join(self.root, "slow.sh")
        with open(slow, "w") as f:
            f.write("#!/bin/sh\nsleep 60\n")
        os.chmod(slow, 0o755)
        try:
            with LocalCluster(n_workers=1, threads_per_worker=1, processes=True, host="127.0.0.1",
                              dashboard_address=None) as cluster, Client(cluster) as client:
                a = dask_extract.parse_args(["--emailextract", slow, self.root])
                cluster.scale(0)
                with tempfile.TemporaryFile() as out:
                    with self.assertRaisesRegex(dask_extract.DriverError, "^no worker left for 2 seconds"):
                        dask_extract.extract(client, a, out, out, timeout=2)
        finally:
            os.unlink(slow)

    def test_scheduler_address_is_judged_as_dask_reads_it(self):
        for address, private in [("10.1.2.3:8786", False), ("ws://127.0.0.1:8786", True),
                                 ("ws://10.0.0.1:8786", False), ("tcp://localhost.example.net:8786", False),
                                 ("tcp://127.0.0.1.example.net:8786", False), ("tcp://[::1]:8786", True),
                                 ("[::1]:8786", True), ("127.3.4.5:8786", True), ("localhost:8786", True),
                                 ("tls://10.1.2.3:8786", True), ("wss://example.org:443", True),
                                 ("tcp://[::2]:8786", False)]:
            with self.subTest(address=address):
                self.assertEqual(dask_extract.is_private(address), private)

    def test_worker_operations_touch_only_part_outputs(self):
        # Any peer of a worker can send it the driver's operations: they
        # read and remove the files the worker wrote for parts, nothing else.
        worker = type("Worker", (), {})()
        fd, other = tempfile.mkstemp()
        os.write(fd, b"not yours")
        os.close(fd)
        try:
            self.assertEqual(dask_extract.read_piece(other, 0, 9, dask_worker=worker), {"error": "not a part's output"})
            dask_extract.remove_part(other, dask_worker=worker)
            self.assertTrue(os.path.exists(other))
            dask_extract._parts(worker).add(other)
            self.assertEqual(dask_extract.read_piece(other, 4, 5, dask_worker=worker), {"data": b"yours"})
            dask_extract.remove_part(other, dask_worker=worker)
            self.assertFalse(os.path.exists(other))
        finally:
            if os.path.exists(other):
                os.unlink(other)


class SeparateProcessesTest(unittest.TestCase):
    """A scheduler and a worker of their own, as `dask scheduler` and `dask
    worker` run them: Ctrl-C of the driver, and the scheduler killed."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dask_extract_procs_")
        with open(os.path.join(self.folder, "a.txt"), "w") as f:
            f.write("one a@b.cd\n")
        self.slow = os.path.join(self.folder, "slow.sh")
        with open(self.slow, "w") as f:  # lists the file, then scans for a long time
            f.write('#!/bin/sh\ncase "$*" in *"--files -0"*|*--merge*) exec %s "$@";; esac\nsleep 60\n' % BINARY)
        os.chmod(self.slow, 0o755)
        port = free_port()
        self.address = "tcp://127.0.0.1:%d" % port
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.scheduler = subprocess.Popen(["/usr/bin/python3", "-m", "distributed.cli.dask_scheduler", "--host",
                                           "127.0.0.1", "--port", str(port), "--no-dashboard"], **quiet)
        self.worker = subprocess.Popen(["/usr/bin/python3", "-m", "distributed.cli.dask_worker", self.address,
                                        "--nthreads", "1", "--no-dashboard", "--host", "127.0.0.1"], **quiet)

    def tearDown(self):
        for p in (self.worker, self.scheduler):
            p.kill()
            p.wait()
        shutil.rmtree(self.folder)

    def start(self):
        p = subprocess.Popen(SCRIPT + ["--scheduler", self.address, "--emailextract", self.slow, self.folder],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Until the scan runs on the worker.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not self.scanning():
            time.sleep(0.2)
        return p

    def scanning(self):
        # The scan's command, not the driver's own command line that names it.
        return (self.slow + " --frame").encode() in subprocess.run(["ps", "-eo", "args="], capture_output=True).stdout

    def finish(self, p):
        out, err = p.communicate(timeout=30)
        return p.returncode, out, err.decode(errors="replace").splitlines()

    def test_ctrl_c_and_lost_scheduler(self):
        p = self.start()
        p.send_signal(signal.SIGINT)
        stopped = time.monotonic()
        code, out, lines = self.finish(p)
        self.assertLess(time.monotonic() - stopped, 10)
        self.assertEqual((code, out, lines), (130, b"", ["dask_extract.py: interrupted"]))
        # The scan it started was ended too.
        time.sleep(1)
        self.assertFalse(self.scanning())

        p = self.start()
        self.scheduler.kill()
        code, out, lines = self.finish(p)
        self.assertEqual((code, len(lines)), (2, 1), lines)
        self.assertRegex(lines[0], r"^dask_extract\.py: lost the connection to the scheduler")


class TlsClusterTest(unittest.TestCase):
    """A cluster that takes TLS connections only, with certificates made by
    openssl: the driver runs with the certificate options, is refused
    without them, and says so when its certificate is from another
    authority."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dask_extract_tls_")
        self.tree = os.path.join(self.folder, "tree")
        os.makedirs(self.tree)
        with open(os.path.join(self.tree, "a.txt"), "w") as f:
            f.write("one a@b.cd two c@d.ef\n")

        def ssl(*args):
            subprocess.run(["openssl"] + list(args), cwd=self.folder, check=True, capture_output=True)

        for ca in ["ca", "other-ca"]:
            ssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=test-" + ca,
                "-keyout", ca + ".key", "-out", ca + ".pem")
        for name, ca in [("cluster", "ca"), ("client", "ca"), ("stranger", "other-ca")]:
            ssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout", name + ".key",
                "-out", name + ".csr")
            ssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key", "-CAcreateserial",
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

            def tls(name):
                return ["--tls-ca-file", self.path("ca.pem"), "--tls-cert", self.path(name + ".pem"),
                        "--tls-key", self.path(name + ".key")]

            r = subprocess.run(SCRIPT + ["--scheduler", address, "--emailextract", BINARY, "-f", "csv", "-s"] +
                               tls("client") + [self.tree], capture_output=True, timeout=120)
            self.assertEqual((r.returncode, r.stdout, r.stderr), single(["-f", "csv", "-s", self.tree]))
            # Without the certificates the scheduler is not reached.
            r = subprocess.run(SCRIPT + ["--scheduler", address.replace("tls://", "tcp://"), "--timeout", "3",
                                         self.tree], capture_output=True, timeout=120)
            self.assertEqual(r.returncode, 2)
            self.assertRegex(r.stderr.decode().splitlines()[-1], r"^dask_extract\.py: cannot reach the scheduler")
            # A certificate the cluster's authority did not sign.
            r = subprocess.run(SCRIPT + ["--scheduler", address, "--timeout", "5"] + tls("stranger") + [self.tree],
                               capture_output=True, timeout=120)
            one_line(self, r, r"^dask_extract\.py: cannot reach the scheduler tls://\S+: the TLS handshake failed: "
                              r"the scheduler did not take this client's certificate")


if __name__ == "__main__":
    unittest.main()
