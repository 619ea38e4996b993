#!/usr/bin/python3
"""Runs emailextract over a tree on a Dask cluster and prints what one run
on one machine would print.

The tree must be readable at the same path on every worker (for example
over NFS), and emailextract must be installed on every worker. The driver

  1. lists the files once, on a worker, with `emailextract --files -0`
     (the selection options apply there), in the walk's order;
  2. cuts that list into shards of consecutive files;
  3. runs `emailextract -0 --files-from -` for each shard on the workers,
     the shard's names on standard input;
  4. joins the shards' outputs in the order of the shards: the result equals
     a single run's, also with --unique (an address is kept in the first
     shard that has it) and --sort (a stable sort of the joined rows).

Usage:
  dask_extract.py --scheduler tcp://HOST:8786 [options] PATH...
  dask_extract.py --local 4 [options] PATH...      # a cluster on this machine

Options for emailextract that are passed on: --no-recursive, --hidden,
--follow, --type, --glob, --with-filename, --unique, --sort, --count,
--format, --crlf, --threads. Exit status as emailextract's.
"""

import argparse
import json
import os
import subprocess
import sys


def run_emailextract(binary, args, stdin=b""):
    """Runs emailextract on a worker; returns (status, stdout, stderr)."""
    r = subprocess.run([binary] + args, input=stdin, capture_output=True)
    return r.returncode, r.stdout, r.stderr


def split_lines(data):
    """Lines with their line ends, so that --crlf output stays as it is."""
    return data.splitlines(keepends=True)


def address_of(line, fmt):
    """The address of an output row: it holds no ':', ',' or '"'."""
    body = line.rstrip(b"\r\n")
    if fmt == "jsonl":
        return json.loads(body)["address"].encode()
    return body.rsplit(b"," if fmt == "csv" else b":", 1)[-1]


def merge(outputs, fmt, unique, sort):
    """Joins the shards' outputs (each a run over consecutive files) into
    what one run over all of them prints."""
    header = []
    rows = []
    for out in outputs:
        lines = split_lines(out)
        if fmt == "csv" and lines:
            header = lines[:1]
            lines = lines[1:]
        rows += lines
    if unique:
        seen = set()
        kept = []
        for row in rows:
            a = address_of(row, fmt)
            if a not in seen:
                seen.add(a)
                kept.append(row)
        rows = kept
    if sort:
        rows.sort(key=lambda row: address_of(row, fmt))  # stable: ties keep their order
    return b"".join(header + rows)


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


def parse_args(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of the Dask scheduler, e.g. tcp://host:8786")
    where.add_argument("--local", type=int, metavar="N", help="start a cluster of N worker processes here")
    p.add_argument("--emailextract", default="emailextract", help="the command on the workers")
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
    return a


def extract(client, a):
    """Runs the job on the cluster of `client`; returns (status, output, errors)."""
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
    output = ["--format", a.format]
    for flag, on in [("--with-filename", a.with_filename), ("--unique", a.unique), ("--sort", a.sort),
                     ("--count", a.count), ("--crlf", a.crlf)]:
        if on:
            output.append(flag)
    if a.threads:
        output += ["--threads", str(a.threads)]

    status, listing, errors = client.submit(run_emailextract, a.emailextract,
                                            ["--files", "-0"] + select + ["--"] + a.paths, pure=False).result()
    files = [f for f in listing.split(b"\0") if f]
    worst = 2 if status == 2 else 0
    found = False
    outputs = []
    if files:
        threads = sum(client.nthreads().values()) or 1
        shards = shards_of(files, a.shards or 4 * threads)
        futures = [client.submit(run_emailextract, a.emailextract, ["-0", "--files-from", "-"] + output,
                                 b"".join(f + b"\0" for f in shard), pure=False) for shard in shards]
        for code, out, err in client.gather(futures):  # in the order of the shards
            errors += err
            outputs.append(out)
            found = found or code == 0
            if code == 2:
                worst = 2
    result = merge(outputs, a.format, a.unique, a.sort and not a.count)  # counts come per file
    if a.format == "csv" and not result:
        result = (b"file,count" if a.count else b"file,offset,address") + (b"\r\n" if a.crlf else b"\n")
    return (worst or (0 if found else 1)), result, errors


def main(argv=None):
    a = parse_args(argv)
    from distributed import Client, LocalCluster

    cluster = None
    if a.local:
        cluster = LocalCluster(n_workers=a.local, threads_per_worker=1, processes=True, protocol="tcp",
                               dashboard_address=None)
        client = Client(cluster)
    elif a.scheduler:
        client = Client(a.scheduler)
    else:
        sys.exit("dask_extract.py: give --scheduler ADDRESS or --local N")
    try:
        status, out, errors = extract(client, a)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    sys.stderr.buffer.write(errors)
    sys.stdout.buffer.write(out)
    sys.stdout.buffer.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
