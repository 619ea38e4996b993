#!/usr/bin/python3
"""Runs emailextract over a tree on a Dask cluster and prints what one run
on one machine would print.

The tree must be readable at the same path on every worker (for example
over NFS), and emailextract must be installed on every worker. The driver

  1. makes the paths absolute (in the caller's folder), and lists the files
     once, on a worker, with `emailextract --files -0` (the selection
     options apply there), in the walk's order; the driver's own standard
     output, when it is a file among them, is left out;
  2. cuts that list into shards of consecutive files;
  3. runs `emailextract -0 --files-from -` for each shard on the workers,
     the shard's names on standard input;
  4. prints the shards' outputs in the order of the shards as they come,
     one shard held at a time (compressed). With --unique or --sort the
     shards give JSON lines, whose records a line break cannot split, and
     the driver writes them in the format asked for: --unique keeps an
     address in the first shard that has it, --sort merges the sorted
     shards (kept in temporary files) stably, so the result equals a single
     run's.

Usage:
  dask_extract.py --scheduler tls://HOST:8786 --tls-ca-file ca.pem \\
      --tls-cert client.pem --tls-key client.key [options] PATH...
  dask_extract.py --local 4 [options] PATH...      # a cluster on this machine

Options for emailextract that are passed on: --no-recursive, --hidden,
--follow, --type, --glob, --with-filename, --unique, --sort, --count,
--format, --crlf, --threads. Exit status as emailextract's: 0 addresses
found, 1 none, 2 an error (named on standard error in one line).
"""

import argparse
import heapq
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import zlib

PROGRAM = "dask_extract.py"
CHUNK = 1 << 20


class DriverError(Exception):
    """A failure of the run itself, told in one line."""


def run_emailextract(binary, args, stdin=b""):
    """Runs emailextract on a worker; returns (status, compressed stdout,
    stderr). A command that cannot be started gives status 127."""
    try:
        r = subprocess.run([binary] + args, input=stdin, capture_output=True)
    except OSError as e:
        import socket
        return 127, zlib.compress(b""), ("%s: %s on %s" % (binary, e.strerror, socket.gethostname())).encode()
    return r.returncode, zlib.compress(r.stdout, 1), r.stderr


def chunks(compressed):
    """The decompressed bytes of a shard's output, pieces of at most CHUNK
    bytes (output of one address over and over compresses a thousandfold)."""
    d = zlib.decompressobj()
    view = memoryview(compressed)
    for i in range(0, len(view), 1 << 16):
        data = view[i:i + (1 << 16)]
        while data:
            piece = d.decompress(data, CHUNK)
            data = d.unconsumed_tail
            if piece:
                yield piece
    rest = d.flush()
    if rest:
        yield rest


def lines_of(pieces):
    """The lines of a stream of pieces, each without its line end (JSON
    lines hold no raw line break)."""
    tail = b""
    for piece in pieces:
        parts = (tail + piece).split(b"\n")
        tail = parts.pop()
        for line in parts:
            yield line.rstrip(b"\r")
    if tail:
        yield tail.rstrip(b"\r")


def csv_field(field):
    """A CSV field as emailextract writes it."""
    if any(c in field for c in (b",", b'"', b"\r", b"\n")):
        return b'"' + field.replace(b'"', b'""') + b'"'
    return field


class Render:
    """Writes JSON line records of emailextract in the format asked for."""

    def __init__(self, fmt, with_filename, eol):
        self.fmt, self.with_filename, self.eol = fmt, with_filename, eol

    def __call__(self, line, record):
        if self.fmt == "jsonl":
            return line + self.eol
        name = record["file"].encode("utf-8", "surrogateescape")  # the bytes, under every locale
        address = record["address"].encode()
        if self.fmt == "csv":
            return csv_field(name) + b"," + str(record["offset"]).encode() + b"," + address + self.eol
        return (name + b":" + address if self.with_filename else address) + self.eol


def records(pieces):
    for line in lines_of(pieces):
        if line:
            yield json.loads(line), line


def shards_of(files, count):
    """`count` shards of consecutive files, as even as possible."""
    count = max(1, min(count, len(files)))
    size, extra = divmod(len(files), count)
    out, start = [], 0
    for i in range(count):
        end = start + size + (1 if i < extra else 0)
        out.append(files[start:end])
        start = end
    return out


def merge(shard_outputs, a, write):
    """Writes what one run over all the shards prints, given the shards'
    outputs in order (each an iterable of byte pieces; JSON lines with
    --unique or --sort, else the format asked for)."""
    eol = b"\r\n" if a.crlf else b"\n"
    header = b"file,count" if a.count else b"file,offset,address"
    if a.format == "csv":
        write(header + eol)
    if a.count or not (a.unique or a.sort):
        # Records as they come: only each shard's own CSV header goes.
        for pieces in shard_outputs:
            skip = header + eol if a.format == "csv" else b""
            for piece in pieces:
                if skip:
                    cut = min(len(skip), len(piece))
                    piece, skip = piece[cut:], skip[cut:]
                write(piece)
        return
    render = Render(a.format, a.with_filename, eol)
    if not a.sort:
        seen = set()
        for pieces in shard_outputs:
            for record, line in records(pieces):
                if record["address"] not in seen:
                    seen.add(record["address"])
                    write(render(line, record))
        return
    # Each shard is sorted (and unique) on its own: a stable merge of the
    # shards, ties in shard order, gives the single run's order; with
    # --unique the first of equal addresses is the one found first.
    folder = tempfile.mkdtemp(prefix="dask_extract_")
    try:
        names = []
        for i, pieces in enumerate(shard_outputs):
            names.append(os.path.join(folder, "%d.jsonl" % i))
            with open(names[-1], "wb") as f:
                for piece in pieces:
                    f.write(piece)
        files = [open(n, "rb") for n in names]
        try:
            last = None
            streams = [records(iter(lambda f=f: f.read(CHUNK), b"")) for f in files]
            for record, line in heapq.merge(*streams, key=lambda r: r[0]["address"].encode()):
                if a.unique and record["address"] == last:
                    continue
                last = record["address"]
                write(render(line, record))
        finally:
            for f in files:
                f.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def parse_args(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of the Dask scheduler, e.g. tls://host:8786")
    where.add_argument("--local", type=int, metavar="N", help="start a cluster of N worker processes here")
    p.add_argument("--tls-ca-file", help="CA certificate (PEM) that signed the scheduler's and workers' certificates")
    p.add_argument("--tls-cert", help="this client's certificate (PEM)")
    p.add_argument("--tls-key", help="this client's private key (PEM)")
    p.add_argument("--timeout", type=float, default=30,
                   help="seconds to reach the scheduler, and to wait while no worker is left (default 30)")
    p.add_argument("--emailextract", default="emailextract", help="the command on the workers (a path or a name)")
    p.add_argument("--shards", type=int, default=0, help="number of shards (default: 4 per worker thread)")
    p.add_argument("--no-recursive", action="store_true")
    p.add_argument("--hidden", action="store_true")
    p.add_argument("--follow", "-L", action="store_true")
    p.add_argument("--type", "-t")
    p.add_argument("--glob", "-g", action="append", default=[])
    p.add_argument("--with-filename", "-H", action="store_true")
    p.add_argument("--unique", "-u", action="store_true")
    p.add_argument("--sort", "-s", action="store_true")
    p.add_argument("--count", "-c", action="store_true")
    p.add_argument("--format", "-f", choices=["text", "csv", "jsonl"], default="text")
    p.add_argument("--crlf", action="store_true")
    p.add_argument("--threads", "-j", type=int, help="threads of each emailextract run")
    p.add_argument("paths", nargs="+", type=os.fsencode)
    a = p.parse_args(argv)
    if a.count and a.unique:
        p.error("--count with --unique needs the whole run in one place")
    if b"-" in a.paths:
        p.error("standard input cannot be read on a cluster")
    if any((a.tls_ca_file, a.tls_cert, a.tls_key)) and not all((a.tls_ca_file, a.tls_cert, a.tls_key)):
        p.error("--tls-ca-file, --tls-cert and --tls-key go together")
    # Workers run in folders of their own: a relative path means the caller's.
    a.paths = [os.path.abspath(path) for path in a.paths]
    if a.emailextract != os.path.basename(a.emailextract):
        a.emailextract = os.path.abspath(a.emailextract)
    return a


def result_of(client, future, timeout):
    """The result of `future`; a DriverError when no worker is left for
    `timeout` seconds, or the task fails for good."""
    from distributed import TimeoutError as DaskTimeout
    alone_since = None
    while True:
        try:
            return future.result(timeout=1)
        except (DaskTimeout, TimeoutError):
            pass
        except Exception as e:  # a task that failed on every worker it was given
            raise DriverError("a task failed on the cluster: %s: %s" % (type(e).__name__, e)) from None
        if client.status != "running":
            raise DriverError("the connection to the scheduler was lost")
        try:
            workers = client.scheduler_info().get("workers", {})
        except Exception:  # noqa: BLE001 - the scheduler went away
            workers = {}
        if workers:
            alone_since = None
        elif alone_since is None:
            alone_since = time.monotonic()
        elif time.monotonic() - alone_since > timeout:
            raise DriverError("no worker left for %g seconds; giving up" % timeout)


def checked(client, future, timeout, errors):
    """A shard's (status, compressed output); a binary that cannot be
    started ends the run."""
    status, out, err = result_of(client, future, timeout)
    if status == 127:
        raise DriverError(err.decode(errors="replace").strip() + " (see --emailextract)")
    errors(err)
    return status, out


def output_file():
    """(device, inode, base name) of standard output when it is a regular
    file, else None."""
    try:
        st = os.fstat(sys.stdout.fileno())
        if not stat.S_ISREG(st.st_mode):
            return None
        return st.st_dev, st.st_ino, os.path.basename(os.readlink(b"/proc/self/fd/%d" % sys.stdout.fileno()))
    except (OSError, ValueError, io.UnsupportedOperation):
        return None


def extract(client, a, write, errors, timeout=None, own_output=None):
    """Runs the job on the cluster of `client`, writing the output with
    `write` and the commands' messages with `errors`; returns the status.
    `own_output`, from output_file(), is left out of the files: a run never
    reads what it writes."""
    timeout = a.timeout if timeout is None else timeout

    def is_output(path):
        if own_output is None or os.path.basename(path) != own_output[2]:
            return False
        try:
            st = os.stat(path)
        except OSError:
            return False
        return (st.st_dev, st.st_ino) == own_output[:2]

    select = []
    if a.no_recursive:
        select.append("--no-recursive")
    if a.hidden:
        select.append("--hidden")
    if a.follow:
        select.append("--follow")
    if a.type:
        select += ["--type", a.type]
    for g in a.glob:
        select += ["--glob", g]
    # Each shard is unique (and sorted) on its own; the merge finishes it.
    as_records = (a.unique or a.sort) and not a.count
    output = ["--format", "jsonl" if as_records else a.format]
    for flag, on in [("--with-filename", a.with_filename and not as_records), ("--unique", a.unique),
                     ("--sort", a.sort and not a.count), ("--count", a.count),
                     ("--crlf", a.crlf and not as_records)]:
        if on:
            output.append(flag)
    if a.threads:
        output += ["--threads", str(a.threads)]

    listing_future = client.submit(run_emailextract, a.emailextract, ["--files", "-0"] + select + ["--"] + a.paths,
                                   pure=False)
    status, listing = checked(client, listing_future, timeout, errors)
    del listing_future
    files = [f for f in zlib.decompress(listing).split(b"\0") if f and not is_output(f)]
    del listing
    worst = 2 if status == 2 else 0
    found = False
    futures = []
    if files:
        threads = sum(client.nthreads().values()) or 1
        shards = shards_of(files, a.shards or 4 * threads)
        futures = [client.submit(run_emailextract, a.emailextract, ["-0", "--files-from", "-"] + output,
                                 b"".join(f + b"\0" for f in shard), pure=False) for shard in shards]
        del files, shards

    def outputs():
        nonlocal worst, found
        while futures:
            code, out = checked(client, futures.pop(0), timeout, errors)  # in the order of the shards
            found = found or code == 0
            if code == 2:
                worst = 2
            yield chunks(out)
            del out

    merge(outputs(), a, write)
    return worst or (0 if found else 1)


def connect(a):
    """The client (and the local cluster, if any); a DriverError when the
    scheduler cannot be reached."""
    from distributed import Client, LocalCluster
    from distributed.security import Security

    security = None
    if a.tls_ca_file:
        security = Security(tls_ca_file=a.tls_ca_file, tls_client_cert=a.tls_cert, tls_client_key=a.tls_key,
                            require_encryption=True)
    if a.local:
        cluster = LocalCluster(n_workers=a.local, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        return Client(cluster), cluster
    if not a.scheduler:
        raise DriverError("give --scheduler ADDRESS or --local N")
    if security is None and not a.scheduler.startswith(("tcp://127.", "tcp://localhost", "inproc://")) and \
            a.scheduler.startswith("tcp://"):
        print("%s: warning: %s is not encrypted; anyone who reaches it runs code on the workers "
              "(see --tls-ca-file)" % (PROGRAM, a.scheduler), file=sys.stderr)
    try:
        client = Client(a.scheduler, security=security, timeout=a.timeout)
    except (OSError, ValueError, TypeError) as e:
        text = str(e).splitlines()[0] if str(e) else type(e).__name__
        raise DriverError("cannot reach the scheduler %s: %s" % (a.scheduler, text)) from None
    return client, None


def main(argv=None):
    a = parse_args(argv)
    stdout = sys.stdout.buffer
    try:
        client, cluster = connect(a)
    except DriverError as e:
        print("%s: %s" % (PROGRAM, e), file=sys.stderr)
        return 2
    try:
        status = extract(client, a, stdout.write, sys.stderr.buffer.write, own_output=output_file())
        stdout.flush()
    except DriverError as e:
        print("%s: %s" % (PROGRAM, e), file=sys.stderr)
        status = 2
    except BrokenPipeError:
        status = 2
    except OSError as e:
        print("%s: standard output: %s" % (PROGRAM, e.strerror), file=sys.stderr)
        status = 2
    finally:
        try:
            client.close(timeout=5)
            if cluster is not None:
                cluster.close(timeout=5)
        except Exception:  # noqa: BLE001 - nothing more to tell at the end
            pass
    return status


if __name__ == "__main__":
    sys.exit(main())
