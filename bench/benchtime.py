"""Whole processes timed for the benchmarks: wall time, the peak memory of
the program alone, its exit status and standard error, its output read as
it comes."""

import os
import subprocess
import tempfile
import time


def run_measured(command, env=None, stdout=None, consume=None):
    """Runs `command` under GNU time, a small process between this one and
    the program, so that the peak is the program's alone (a child of a big
    Python process would count the parent's pages as well).

    The output goes to the file object `stdout`, or block by block to
    `consume`, or else nowhere. Returns (seconds, peak KB, status, standard
    error)."""
    fd, report = tempfile.mkstemp(prefix="benchtime.")
    os.close(fd)
    try:
        start = time.perf_counter()
        sink = stdout if stdout is not None else subprocess.PIPE if consume else subprocess.DEVNULL
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report] + list(command), stdout=sink,
                             stderr=subprocess.PIPE, env=env)
        if consume:
            while True:
                block = p.stdout.read(1 << 20)
                if not block:
                    break
                consume(block)
        err = p.stderr.read()
        p.wait()
        seconds = time.perf_counter() - start
        with open(report) as f:
            # The last line; earlier ones report a non-zero exit (grep's 1).
            peak = int(f.read().split()[-1])
    finally:
        os.remove(report)
    return seconds, peak, p.returncode, err
