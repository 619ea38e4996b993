#!/usr/bin/python3
"""The Dask driver at scale, on a cluster of separate processes on
127.0.0.1 (one scheduler, two workers of one thread each, as `dask
scheduler` and `dask worker` run them), against one local emailextract -j2:

1. one file of 1 GB, one address a line, -f csv;
2. -H -s over a tree of 2,000 small files plus that file;
3. Ctrl-C of the driver in the middle of case 1.

For each: the time, whether the output equals the local run's (SHA-1 of the
whole output), and the peak resident memory of the scheduler, of each
worker process, of the emailextract commands the workers start, and of the
driver (with its emailextract --merge). Memory of the long-lived processes
is sampled every 0.1 s while the case runs; the driver's is its own peak.
The big file and the tree live under the cache folder; the big file is
deleted at the end.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import run_hashed  # noqa: E402

DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cli", "dask_extract.py")
PYTHON = "/usr/bin/python3"


def make_big(path, size):
    if os.path.exists(path) and os.path.getsize(path) >= size:
        return
    line = b"%09d user%d@mail%d.example.org\n"
    block = b"".join(line % (n, n % 99991, n % 7) for n in range(100000))
    with open(path + ".part", "wb") as f:
        written = 0
        while written < size:
            f.write(block)
            written += len(block)
    os.replace(path + ".part", path)


def make_tree(root, files):
    if os.path.isdir(root) and sum(len(f) for _, _, f in os.walk(root)) == files:
        return
    shutil.rmtree(root, ignore_errors=True)
    for i in range(files):
        folder = os.path.join(root, "d%02d" % (i % 50))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%04d.txt" % i), "w") as f:
            for k in range(40):
                f.write("note %d from person%d@site%d.example.net about item %d\n" % (k, (i * 7 + k) % 5000, k % 9, i))


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    """The child processes of `pid`, whichever of its threads started them."""
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return found


class Sampler:
    """Peak RSS of the scheduler, each worker and the workers' commands,
    sampled while a case runs."""

    def __init__(self, scheduler, workers):
        self.scheduler, self.workers = scheduler, workers
        self.peaks = {}
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.done.wait(0.1):
            self.note("scheduler", rss_kb(self.scheduler))
            for i, w in enumerate(self.workers):
                self.note("worker %d" % (i + 1), rss_kb(w))
                self.note("worker commands", sum(rss_kb(c) for c in children(w)))

    def note(self, key, kb):
        self.peaks[key] = max(self.peaks.get(key, 0), kb)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_cluster():
    port = free_port()
    address = "tcp://127.0.0.1:%d" % port
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    scheduler = subprocess.Popen([PYTHON, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port",
                                  str(port), "--no-dashboard"], **quiet)
    workers = [subprocess.Popen([PYTHON, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
                                 "--no-nanny", "--no-dashboard", "--host", "127.0.0.1", "--memory-limit", "0"],
                                **quiet) for _ in range(2)]
    from distributed import Client

    with Client(address, timeout=60) as client:
        client.wait_for_workers(2, timeout=60)
    return address, scheduler, workers


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", required=True)
    ap.add_argument("--cache", default=os.path.join(os.environ.get("XDG_CACHE_HOME") or
                                                    os.path.expanduser("~/.cache"), "email-bench", "cli-dask"))
    ap.add_argument("--mb", type=int, default=1000, help="size of the big file in MB (default 1000)")
    ap.add_argument("--files", type=int, default=2000, help="small files in the tree (default 2000)")
    ap.add_argument("--cases", default="csv,sort,local-sort,interrupt",
                    help="which to run (default csv,sort,local-sort,interrupt)")
    ap.add_argument("--keep", action="store_true", help="keep the big file")
    ap.add_argument("--driver", default=DRIVER, help="the driver to measure (default: this tree's)")
    args = ap.parse_args()
    os.makedirs(args.cache, exist_ok=True)
    big = os.path.join(args.cache, "big.txt")
    tree = os.path.join(args.cache, "tree")
    make_big(big, args.mb * 1000 * 1000)
    make_tree(tree, args.files)
    env = dict(os.environ, LC_ALL="C.UTF-8")
    address, scheduler, workers = start_cluster()
    driver = [PYTHON, args.driver, "--scheduler", address, "--emailextract", args.binary]
    rows = []
    try:
        print("Dask driver on one scheduler and two workers of one thread (separate processes on 127.0.0.1) "
              "against one local emailextract -j2", flush=True)
        cases = args.cases.split(",")
        spool = os.path.join(args.cache, "spool")
        os.makedirs(spool, exist_ok=True)
        runs = [("%d MB file, -f csv" % args.mb, ["-f", "csv"], [big])] * ("csv" in cases)
        runs += [("the same, --spool", ["--spool", spool, "-f", "csv"], [big])] * ("csv" in cases)
        runs += [("%d files + it, -H -s" % args.files, ["-H", "-s"], [tree, big])] * ("sort" in cases)
        for label, options, paths in runs:
            local = run_hashed([args.binary, "-j2"] + [o for o in options if o != "--spool" and o != spool] + paths, env)
            with Sampler(scheduler.pid, [w.pid for w in workers]) as sampler:
                remote = run_hashed(driver + options + paths, env)
            if remote[3] != 0:
                sys.exit("%s: the driver failed (status %d): %s" % (label, remote[3], remote[4][-300:]))
            rows.append((label, local, remote, sampler.peaks))
            same = "yes" if local[2] == remote[2] else "NO"
            p = sampler.peaks
            print("%-26s local -j2 %6.1f s %5.0f MB | driver %6.1f s (%.2fx), same output: %s, %.0f MB out | "
                  "peak MB: scheduler %.0f, workers %.0f/%.0f, their commands %.0f, driver+merge %.0f"
                  % (label, local[0], local[1] / 1024, remote[0], remote[0] / local[0], same, remote[2][1] / 1e6,
                     p.get("scheduler", 0) / 1024, p.get("worker 1", 0) / 1024, p.get("worker 2", 0) / 1024,
                     p.get("worker commands", 0) / 1024, remote[1] / 1024), flush=True)
        if "local-sort" in cases:
            local_sort = run_hashed([args.binary, "-s", big], env)
            print("local emailextract -s over the %d MB file: %.1f s, peak %.0f MB"
                  % (args.mb, local_sort[0], local_sort[1] / 1024), flush=True)
        if "interrupt" in cases:
            interrupt(driver, big, env)
    finally:
        for w in workers + [scheduler]:
            w.kill()
            w.wait()
        if not args.keep:
            os.remove(big)


def interrupt(driver, big, env):
    """Ctrl-C in the middle of a run."""
    p = subprocess.Popen(driver + ["-f", "csv", big], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    time.sleep(5)
    p.send_signal(signal.SIGINT)
    start = time.perf_counter()
    err = p.communicate(timeout=60)[1]
    print("Ctrl-C after 5 s: ended in %.1f s, status %d, standard error %r"
          % (time.perf_counter() - start, p.returncode, err.decode(errors="replace")), flush=True)


if __name__ == "__main__":
    main()
