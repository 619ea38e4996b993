#!/usr/bin/python3
"""Runs emailextract over files and folders on a Dask cluster and prints
what one run on one machine would print.

The files must be readable at the same path on every worker (for example
over NFS), and emailextract must be installed on every worker and here. The
driver

  1. lists the files once, on a worker (`emailextract --files`, the
     selection options apply there), with their sizes, in the walk's order;
  2. cuts the list into parts: runs of consecutive small files, and every
     file larger than a piece (--piece, 64 MiB) into byte ranges
     (`emailextract --range`), each part a task for any worker;
  3. lets each task write its output to a file on its worker (or in the
     shared folder --spool), in emailextract's machine form (--frame);
  4. takes the parts in order, pulls each file straight from its worker in
     pieces of 512 KiB and deletes it, and hands them to `emailextract
     --merge` here, which renders the output as one run would (with --sort:
     a merge of the sorted parts, kept here in temporary files until the
     last has come).

At most a few tasks per worker thread are given out ahead of the part being
printed, so the scheduler, the workers and this driver each hold a bounded
amount, whatever the size of the input and the output.

Usage:
  dask_extract.py --scheduler tls://HOST:8786 --tls-ca-file ca.pem \\
      --tls-cert client.pem --tls-key client.key [options] PATH...
  dask_extract.py --local 4 [options] PATH...      # a cluster on this machine

Options for emailextract that are passed on: --no-recursive, --hidden,
--follow, --type, --glob, --with-filename, --unique, --sort, --count,
--format, --crlf, --verbose, --threads. Exit status as emailextract's: 0
addresses found, 1 none, 2 an error (named on standard error in one line),
130 stopped with Ctrl-C.
"""

import argparse
import asyncio
import functools
import ipaddress
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import uuid

PROGRAM = os.path.basename(sys.argv[0]) or "dask_extract.py"
PIECE = 64 << 20  # a file larger than this is cut into ranges of this size
# Bytes of a part's output pulled at once, and how many pieces are asked
# for at once. Measured on 127.0.0.1: pieces of 512-768 KiB cost the two
# ends about 2 CPU s a GB, from 1 MiB up they cost 6-8 and come at
# 40-100 MB/s; 8 in flight hide each piece's round trip.
CHUNK = 512 << 10
PULLS = 8
READ_OP = "emailextract_read"  # the operations a worker answers for the driver
REMOVE_OP = "emailextract_remove"
SHARD_FILES = 500  # small files in one part, at most
AHEAD = 3  # parts given out per worker thread ahead of the one printed


class DriverError(Exception):
    """A failure of the run itself, told in one line."""


# ---------------------------------------------------------------------------
# On the workers.


def _processes():
    """The commands this worker runs, by run: kept on the worker object, so
    that every task and stop_run of a run see the same."""
    from distributed import get_worker

    worker = get_worker()
    running = getattr(worker, "_emailextract_running", None)
    if running is None:
        running = {}
        worker._emailextract_running = running
    return running


def _parts(worker):
    """The part files this worker wrote, kept on the worker object: the only
    files the driver's operations may read or remove on it."""
    parts = getattr(worker, "_emailextract_parts", None)
    if parts is None:
        parts = worker._emailextract_parts = set()
    return parts


def run_part(binary, args, names, cwd, spool, run_id):
    """Runs emailextract on this worker with its output in a file of its
    own; `names` (NUL-separated) go to its standard input. Returns where the
    output is, its size, the status and the messages; status 127 when the
    command cannot be started."""
    from distributed import get_worker

    folder = spool or os.path.join(tempfile.gettempdir(), "emailextract-dask")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    fd, path = tempfile.mkstemp(prefix=run_id + "-", dir=folder)
    running = _processes().setdefault(run_id, set())
    try:
        with os.fdopen(fd, "wb") as out, tempfile.TemporaryFile() as err:
            try:
                p = subprocess.Popen([binary] + args, stdin=subprocess.PIPE if names is not None else subprocess.DEVNULL,
                                     stdout=out, stderr=err, cwd=cwd if os.path.isdir(cwd) else None)
            except OSError as e:
                os.unlink(path)
                return {"status": 127, "stderr": ("%s: %s on %s" % (binary, e.strerror, socket.gethostname())).encode()}
            running.add(p)
            try:
                if names is not None:
                    try:
                        p.stdin.write(names)
                        p.stdin.close()
                    except OSError:
                        pass
                status = p.wait()
            finally:
                running.discard(p)
            err.seek(0)
            messages = err.read(1 << 20)
    except BaseException:
        try:
            os.unlink(path)
        except OSError:
            pass
        raise
    worker = get_worker()
    _parts(worker).add(path)
    return {"status": status, "path": path, "size": os.path.getsize(path), "stderr": messages,
            "worker": worker.address}


def list_part(binary, args, cwd, spool, run_id):
    """Lists the files (emailextract --files -0 --frame: each entry a
    letter and a name or a message) and writes the entries with the files'
    sizes, "SIZE ENTRY\\0" each, to the output file."""
    r = run_part(binary, args, None, cwd, spool, run_id)
    if "path" not in r:
        return r
    base = cwd if os.path.isdir(cwd) else None
    listed = r["path"] + ".sizes"
    with open(r["path"], "rb") as names, open(listed, "wb") as out:
        rest = b""
        for block in iter(lambda: names.read(1 << 20), b""):
            entries = (rest + block).split(b"\0")
            rest = entries.pop()
            for entry in entries:
                size = 0
                if entry[:1] in (b"F", b"N"):
                    try:
                        size = os.stat(os.path.join(base.encode() if base else b"", entry[1:])).st_size
                    except OSError:
                        pass
                out.write(b"%d %s\0" % (size, entry))
    os.replace(listed, r["path"])
    r["size"] = os.path.getsize(r["path"])
    return r


def read_chunk(path, offset, size):
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read(size)


def remove(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def read_piece(path, offset, size, dask_worker=None):
    """The operation READ_OP: a piece of a part's output, or its error (a
    failure told back, not logged on the worker as a fault). Only a file
    this worker wrote for a part is read, whoever asks."""
    if path not in _parts(dask_worker):
        return {"error": "not a part's output"}
    try:
        return {"data": read_chunk(path, offset, size)}
    except OSError as e:
        return {"error": e.strerror or type(e).__name__}


def remove_part(path, dask_worker=None):
    """The operation REMOVE_OP: deletes a part's output (only a file this
    worker wrote for a part)."""
    parts = _parts(dask_worker)
    if path in parts:
        parts.discard(path)
        remove(path)
    return {}


def serve_parts(dask_worker):
    """Lets the driver pull the parts' outputs from this worker straight,
    not through the scheduler, and without a log line for every piece."""
    dask_worker.handlers[READ_OP] = functools.partial(read_piece, dask_worker=dask_worker)
    dask_worker.handlers[REMOVE_OP] = functools.partial(remove_part, dask_worker=dask_worker)


def stop_run(run_id, spool):
    """Ends the run's commands on this worker and deletes its files."""
    for p in list(_processes().pop(run_id, ())):
        try:
            p.kill()
        except OSError:
            pass
    folder = spool or os.path.join(tempfile.gettempdir(), "emailextract-dask")
    try:
        for name in os.listdir(folder):
            if name.startswith(run_id + "-"):
                remove(os.path.join(folder, name))
    except OSError:
        pass


# ---------------------------------------------------------------------------
# The driver.


def is_private(address):
    """Whether the scheduler at `address` is reached encrypted or on this
    machine only, as Dask reads the address (no scheme: tcp)."""
    from distributed.comm.addressing import parse_address, parse_host_port

    scheme, location = parse_address(address)
    if scheme in ("tls", "wss", "inproc"):
        return True
    try:
        host = parse_host_port(location)[0]
    except ValueError:
        return False
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


class Parser(argparse.ArgumentParser):
    def error(self, message):
        print("%s: %s (see --help)" % (PROGRAM, message), file=sys.stderr)
        sys.exit(2)


def parse_args(argv=None):
    p = Parser(prog=PROGRAM, description=__doc__.split("\n\n")[0])
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of the Dask scheduler, e.g. tls://host:8786")
    where.add_argument("--local", type=int, metavar="N", help="start a cluster of N worker processes here")
    p.add_argument("--tls-ca-file", help="CA certificate (PEM) that signed the scheduler's and workers' certificates")
    p.add_argument("--tls-cert", help="this client's certificate (PEM)")
    p.add_argument("--tls-key", help="this client's private key (PEM)")
    p.add_argument("--timeout", type=float, default=30,
                   help="seconds to reach the scheduler, and to wait while no worker is left (default 30)")
    p.add_argument("--emailextract", default="emailextract",
                   help="the command on the workers and here (a path or a name)")
    p.add_argument("--spool", help="a folder every worker and this machine share, for the parts' outputs "
                                   "(default: each worker's temporary folder, pulled from there)")
    p.add_argument("--piece", type=int, default=PIECE, help=argparse.SUPPRESS)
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
    p.add_argument("--verbose", "-v", action="store_true")
    p.add_argument("--threads", "-j", type=int, help="threads of each emailextract run (default 1)")
    p.add_argument("paths", nargs="+", type=os.fsencode)
    a = p.parse_args(argv)
    if b"-" in a.paths:
        p.error("standard input cannot be read on a cluster")
    if any((a.tls_ca_file, a.tls_cert, a.tls_key)) and not all((a.tls_ca_file, a.tls_cert, a.tls_key)):
        p.error("--tls-ca-file, --tls-cert and --tls-key go together")
    if a.piece < 1:
        p.error("--piece needs a positive number")
    return a


def local_binary(a):
    """emailextract here, for --merge."""
    found = a.emailextract if os.sep in a.emailextract else shutil.which(a.emailextract)
    if not found or not os.access(found, os.X_OK):
        raise DriverError("%s is not installed here: the driver joins the parts' outputs with it "
                          "(see --emailextract)" % a.emailextract)
    return found


def output_file(out):
    """(device, inode) of `out` when it is a regular file, else None."""
    try:
        st = os.fstat(out.fileno())
    except (OSError, ValueError, AttributeError):
        return None
    return (st.st_dev, st.st_ino) if stat.S_ISREG(st.st_mode) else None


class Run:
    """One run on the cluster of `client`."""

    def __init__(self, client, a, out, err, timeout=None):
        self.client, self.a, self.out, self.err = client, a, out, err
        self.timeout = a.timeout if timeout is None else timeout
        self.run_id = "ee" + uuid.uuid4().hex[:16]
        self.cwd = os.getcwd()
        self.futures = []  # every future made, retrieved or released at the end
        self.merge = None
        self.folder = None
        self.routes = {}  # worker: a future of whether it is reached straight
        self.shared = []  # parts' files in --spool that the merge reads at the end
        self.removals = []

    # -- waiting, without time-outs inside Dask
    def result(self, future, pinned=None):
        """The result of `future`; a DriverError when the scheduler is lost,
        no worker is left for the time-out (or the worker `pinned` is gone),
        or the task failed."""
        done = threading.Event()
        future.add_done_callback(lambda f: done.set())
        alone_since = None
        while not done.wait(0.5):
            if self.client.status not in ("running", "connecting"):
                raise DriverError("lost the connection to the scheduler")
            workers = self.client.scheduler_info().get("workers", {})
            if pinned is not None and workers and pinned not in workers:
                raise DriverError("the worker %s that held a part's output went away" % pinned)
            if workers:
                alone_since = None
            elif alone_since is None:
                alone_since = time.monotonic()
            elif time.monotonic() - alone_since > self.timeout:
                raise DriverError("no worker left for %g seconds; giving up" % self.timeout)
        if future.status == "cancelled" or self.client.status != "running":
            raise DriverError("lost the connection to the scheduler")
        try:
            return future.result()
        except Exception as e:  # a task that failed for good
            raise DriverError("a task failed on the cluster: %s: %s" % (type(e).__name__, e)) from None

    def submit(self, *args, **kwargs):
        f = self.client.submit(*args, pure=False, **kwargs)
        self.futures.append(f)
        return f

    def part_result(self, future):
        r = self.result(future)
        if r["status"] == 127:
            raise DriverError(r["stderr"].decode(errors="replace").strip() + " (see --emailextract)")
        return r

    def on_worker(self, op, worker, **args):
        """Asks `worker` for the operation `op` (READ_OP or REMOVE_OP)
        beside its tasks (not after the scan its thread may be busy with);
        a concurrent future of the answer. The first call to a worker lets
        it serve them; a worker this machine cannot reach straight is asked
        through the scheduler."""
        loop = self.client.loop.asyncio_loop

        async def call():
            route = self.routes.get(worker)
            if route is None:
                route = self.routes[worker] = asyncio.ensure_future(self.route(worker))
            try:
                if await route:
                    answer = await getattr(self.client.rpc(worker), op)(**args)
                else:
                    function = read_piece if op == READ_OP else remove_part
                    answer = (await self.client._run(function, *args.values(), workers=[worker]))[worker]
            except Exception as e:  # noqa: BLE001 - any failure: the worker is not there
                raise DriverError("the worker %s that held a part's output went away (%s)"
                                  % (worker, type(e).__name__)) from None
            if "error" in answer:
                raise DriverError("a part's output on %s: %s" % (worker, answer["error"]))
            return answer

        return asyncio.run_coroutine_threadsafe(call(), loop)

    async def route(self, worker):
        """Whether `worker` answers this machine straight (after it learnt
        the operations)."""
        await self.client._run(serve_parts, workers=[worker])
        try:
            await asyncio.wait_for(getattr(self.client.rpc(worker), REMOVE_OP)(path=""), self.timeout)
            return True
        except Exception:  # noqa: BLE001 - not reachable from here: through the scheduler
            return False

    def chunks(self, r):
        """The bytes of a part's output, CHUNK at a time, the next ones asked
        for while the last is written; the file is deleted after."""
        if self.a.spool:
            with open(r["path"], "rb") as f:
                yield from iter(lambda: f.read(CHUNK), b"")
            remove(r["path"])
            return
        pending = []
        offset = 0
        while offset < r["size"] or pending:
            while offset < r["size"] and len(pending) < PULLS:
                pending.append(self.on_worker(READ_OP, r["worker"], path=r["path"], offset=offset, size=CHUNK))
                offset += CHUNK
            data = pending.pop(0).result()["data"]
            yield data
            del data
        self.discard(r)

    def discard(self, r):
        """Deletes a part's output."""
        if self.a.spool:
            remove(r["path"])
        else:
            self.removals.append(self.on_worker(REMOVE_OP, r["worker"], path=r["path"]))

    # -- the merge process here
    def send(self, data):
        try:
            self.merge.stdin.write(data)
        except BrokenPipeError:
            self.merge_gone()

    def merge_gone(self):
        """The merge ended early: by SIGPIPE (the reader went away) or a
        write error, which it named."""
        code = self.merge.wait()
        raise MergeEnded(code)

    def message(self, data):
        if data:
            self.send(b"M%d\0%s" % (len(data), data))

    def execute(self):
        a = self.a
        binary = local_binary(a)
        select = []
        for flag, on in [("--no-recursive", a.no_recursive), ("--hidden", a.hidden), ("--follow", a.follow)]:
            if on:
                select.append(flag)
        if a.type:
            select += ["--type", a.type]
        for g in a.glob:
            select += ["--glob", g]
        output = ["--format", a.format]
        for flag, on in [("--with-filename", a.with_filename), ("--unique", a.unique), ("--sort", a.sort),
                         ("--count", a.count), ("--crlf", a.crlf), ("--verbose", a.verbose)]:
            if on:
                output.append(flag)
        scan = ["--frame", "-j", str(a.threads or 1)] + output
        by_files = a.sort and not a.count  # sorted parts are merged at the end
        if by_files:
            self.folder = tempfile.mkdtemp(prefix="emailextract-dask-")
        self.merge = subprocess.Popen([binary, "--merge"] + output, stdin=subprocess.PIPE, stdout=self.out,
                                      stderr=self.err, start_new_session=True)

        if a.verbose:
            select.append("--verbose")  # the listing names what it passes over, in its place
        listing = self.part_result(self.submit(list_part, a.emailextract, ["--files", "-0", "--frame"] + select +
                                               ["--"] + a.paths, self.cwd, a.spool, self.run_id))
        messages, walk = listing["stderr"], b""
        cut = messages.rfind(b"\x1ewalk ")
        if cut >= 0:
            messages, walk = messages[:cut], messages[cut + 6:].strip()
        self.message(messages)
        worst = 2 if listing["status"] == 2 else 0
        found = False
        own = output_file(self.out)
        outputs = 0
        passed = []  # files passed over as binary, counted only

        def entries():
            """(size, name) of the listed files, read in chunks."""
            nonlocal outputs
            rest = b""
            for data in self.chunks(listing):
                items = (rest + data).split(b"\0")
                rest = items.pop()
                for item in items:
                    size, entry = item.split(b" ", 1)
                    kind, name = entry[:1], entry[1:]
                    if kind not in (b"F", b"N"):
                        yield 0, kind, name
                        continue
                    if own is not None and is_same(name, own):
                        # Reading what this run writes would feed it its own output.
                        if kind == b"N":
                            self.message(b"emailextract: %s: input file is also the output\n" % name)
                            nonlocal worst
                            worst = 2
                        else:
                            outputs += 1
                        continue
                    yield int(size), kind, name

        def parts():
            """(arguments, names or None, file) of each part, in order; or
            (None, frames, None) for what the listing tells in its place."""
            shard, shard_bytes = [], 0
            for size, kind, name in entries():
                if kind not in (b"F", b"N"):
                    # An error line, or a file passed over as binary.
                    if kind == b"P" and not a.verbose:
                        passed.append(1)
                        continue
                    if shard:
                        yield ["-0", "--files-from", "-"], b"".join(n + b"\0" for n in shard), None
                        shard, shard_bytes = [], 0
                    frame = b"T%s\0walked=1 passed=1\n" % name if kind == b"P" else b"M%d\0%s\n" % (len(name) + 1, name)
                    yield None, frame, None
                    continue
                if size > a.piece:
                    if shard:
                        yield ["-0", "--files-from", "-"], b"".join(n + b"\0" for n in shard), None
                        shard, shard_bytes = [], 0
                    for begin in range(0, size, a.piece):
                        end = b"" if begin + a.piece >= size else b"%d" % (begin + a.piece)
                        yield ["--range", b"%d:%s" % (begin, end), "--", name], None, name
                    continue
                shard.append(name)
                shard_bytes += size
                if shard_bytes >= a.piece or len(shard) >= SHARD_FILES:
                    yield ["-0", "--files-from", "-"], b"".join(n + b"\0" for n in shard), None
                    shard, shard_bytes = [], 0
            if shard:
                yield ["-0", "--files-from", "-"], b"".join(n + b"\0" for n in shard), None

        threads = sum(w.get("nthreads", 1) for w in self.client.scheduler_info().get("workers", {}).values())
        window = AHEAD * max(1, threads)
        queue = []  # (future, file) in order
        source = parts()
        ended = None  # the file whose text ended in a range: its later ranges give nothing
        number = 0
        while True:
            while len(queue) < window:
                part = next(source, None)
                if part is None:
                    break
                args, names, name = part
                if args is None:
                    queue.append((None, names, None))
                    continue
                queue.append((self.submit(run_part, a.emailextract, scan + args, names, self.cwd, a.spool,
                                          self.run_id), None, name))
            if not queue:
                break
            future, frames, name = queue.pop(0)
            if future is None:
                self.send(frames)
                continue
            r = self.part_result(future)
            self.futures.remove(future)
            future.release()
            if r["status"] == 2:
                worst = 2
            elif r["status"] == 0:
                found = True
            messages = r["stderr"]
            text_ended = messages.endswith(b"\x1eended\n")
            if text_ended:
                messages = messages[:-len(b"\x1eended\n")]
            if name is not None and name == ended:
                self.discard(r)
                continue
            ended = name if text_ended else None
            self.message(messages)
            if a.spool:
                # The merge reads the shared folder itself.
                if by_files:
                    self.shared.append(r["path"])
                self.send(b"%s%s\0" % (b"F" if by_files else b"I", os.fsencode(r["path"])))
            elif by_files:
                number += 1
                path = os.path.join(self.folder, "%d" % number)
                with open(path, "wb") as f:
                    for data in self.chunks(r):
                        f.write(data)
                self.send(b"F%s\0" % path.encode())
            else:
                for data in self.chunks(r):
                    self.send(data)
        self.send(b"W%s output=%d binary=%d found=%d\n" % (walk, outputs, len(passed), found))
        try:
            self.merge.stdin.close()
        except BrokenPipeError:
            pass
        code = self.merge.wait()
        if code < 0:
            raise MergeEnded(code)
        return 2 if worst == 2 or code == 2 else code

    def close(self, stopping=False):
        """Releases every future (a task's failure is not left unread) and
        deletes what the run left; with `stopping`, ends the commands too."""
        if stopping:
            try:
                self.client.run(stop_run, self.run_id, self.a.spool)
            except Exception:  # noqa: BLE001 - workers that are gone hold nothing
                pass
        for f in self.futures:
            f.release()
        self.futures = []
        if not stopping:
            for f in self.removals:
                try:
                    f.result()
                except DriverError:
                    pass
        if self.merge is not None and self.merge.poll() is None:
            # Stopped or failed before the end: what it printed stays whole.
            self.merge.terminate()
            self.merge.wait()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
        for path in self.shared:
            remove(path)


class MergeEnded(Exception):
    """The merge process here ended before the end: `code` its status."""

    def __init__(self, code):
        super().__init__(code)
        self.code = code


def is_same(name, own):
    """Whether the file `name` is (device, inode) `own`."""
    try:
        st = os.stat(name)
    except OSError:
        return False
    return (st.st_dev, st.st_ino) == own


def extract(client, a, out, err, timeout=None):
    """Runs the job on the cluster of `client`; the output goes to the
    binary file `out`, messages to `err`. Returns the exit status; a
    DriverError for a failure of the run itself."""
    run = Run(client, a, out, err, timeout)
    try:
        return run.execute()
    except KeyboardInterrupt:
        # Ends within a few seconds whatever the cluster does.
        watchdog = threading.Timer(8, interrupted)
        watchdog.daemon = True
        watchdog.start()
        run.close(stopping=True)
        raise
    except MergeEnded as e:
        if e.code == -signal.SIGPIPE:
            raise
        return 2
    finally:
        run.close()


def quiet():
    """No log lines and warnings of Dask: failures are told in one line."""
    import logging
    import warnings

    warnings.filterwarnings("ignore")
    for name in ("distributed", "tornado", "asyncio", "bokeh"):
        logging.getLogger(name).setLevel(logging.CRITICAL + 10)


def connect(a):
    """The client (and the local cluster, if any); a DriverError when the
    scheduler cannot be reached."""
    from distributed import Client, LocalCluster
    from distributed.comm.addressing import parse_address
    from distributed.security import Security

    quiet()
    security = None
    if a.tls_ca_file and a.scheduler:
        try:
            scheme = parse_address(a.scheduler)[0]
        except (ValueError, TypeError):
            scheme = None
        if scheme not in ("tls", "wss"):
            raise DriverError("the --tls-* options need a tls:// or wss:// scheduler address, not %s" % a.scheduler)
    if a.tls_ca_file:
        for path in (a.tls_ca_file, a.tls_cert, a.tls_key):
            try:
                with open(path, "rb"):
                    pass
            except OSError as e:
                raise DriverError("%s: %s" % (path, e.strerror)) from None
        security = Security(tls_ca_file=a.tls_ca_file, tls_client_cert=a.tls_cert, tls_client_key=a.tls_key,
                            require_encryption=True)
    if a.local:
        import logging

        cluster = LocalCluster(n_workers=a.local, threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address=None, silence_logs=logging.CRITICAL)
        return Client(cluster), cluster
    if not a.scheduler:
        raise DriverError("give --scheduler ADDRESS or --local N")
    try:
        private = is_private(a.scheduler)
    except (ValueError, TypeError) as e:
        raise DriverError("cannot reach the scheduler %s: %s" % (a.scheduler, e)) from None
    if not private and security is None:
        print("%s: warning: %s is not encrypted; anyone who reaches it runs code on the workers "
              "(see --tls-ca-file)" % (PROGRAM, a.scheduler), file=sys.stderr)
    started = time.monotonic()
    try:
        client = Client(a.scheduler, security=security, timeout=a.timeout)
    except (OSError, ValueError, TypeError) as e:
        text = str(e).splitlines()[0] if str(e) else type(e).__name__
        if security is not None and "handshake" in text.lower() and time.monotonic() - started < a.timeout:
            # The scheduler closed the connection during the handshake.
            text = "the TLS handshake failed: the scheduler did not take this client's certificate " \
                   "(is it signed by the cluster's --tls-ca-file?)"
        raise DriverError("cannot reach the scheduler %s: %s" % (a.scheduler, text)) from None
    return client, None


def interrupted():
    print("%s: interrupted" % PROGRAM, file=sys.stderr)
    sys.stderr.flush()
    os._exit(130)


def main(argv=None):
    a = parse_args(argv)
    try:
        import distributed  # noqa: F401
    except ImportError:
        print("%s: needs the Python package distributed (Debian: python3-distributed)" % PROGRAM, file=sys.stderr)
        return 2
    stdout = sys.stdout.buffer
    stdout.flush()
    client = cluster = None
    status = 2
    try:
        client, cluster = connect(a)
        status = extract(client, a, stdout, sys.stderr.buffer)
    except DriverError as e:
        print("%s: %s" % (PROGRAM, e), file=sys.stderr)
        status = 2
    except KeyboardInterrupt:
        interrupted()
    except MergeEnded:
        # The reader of the output went away: end as the command does.
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGPIPE)
    if cluster is not None:
        try:
            client.close()
            cluster.close()
        except Exception:  # noqa: BLE001 - nothing more to tell at the end
            pass
    sys.stderr.flush()
    # Dask's clean-up at exit has nothing to tell.
    os._exit(status)


if __name__ == "__main__":
    sys.exit(main())
