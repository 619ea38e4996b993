#!/usr/bin/python3
"""emailextract as a whole process, side by side with its peers.

1. A realistic tree of about 10,000 files (Debian's copyright files,
   changelogs and HTML documentation from /usr/share/doc, cut into pieces of
   at most 32 KB at line breaks, in one folder per package): emailextract on
   all cores against `rg -o` on all cores, and emailextract -j1 against
   `LC_ALL=C grep -roE` (single-threaded). Every run's output is checked
   against the others (sorted "file:address" lines; rg's order depends on
   its threads).
2. One big file of 1, 2 and 4 GB (the tree's text repeated, built under the
   cache folder and deleted afterwards): time and peak memory, to show that
   the time grows linearly and the memory stays bounded.
3. Several large dense files (4 x 400 MB, an address on every line):
   emailextract -H with 1, 2 and all threads, to show that threads help when
   every file holds far more addresses than wait in memory.
4. The Dask driver on a LocalCluster of two worker processes over the tree
   and over the dense files, against one emailextract run: time and the
   driver's peak memory.

Prints a table; times are the median of --runs runs, memory is the peak
resident size of the process.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchtime  # noqa: E402
import make_corpus  # noqa: E402

PATTERN = r"[_a-zA-Z0-9.-]+(\+[_a-zA-Z0-9.-]+)*@[_a-zA-Z0-9-]+(\.[_a-zA-Z0-9-]+)+"
PIECE = 32 * 1024
GB = 1000 ** 3


def build_tree(out, files):
    """The realistic tree; rebuilt only when its parameters change."""
    stamp = out + ".stamp"
    want = f"files={files} piece={PIECE} v1\n"
    if os.path.exists(stamp) and open(stamp).read() == want:
        return
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    docs = list(make_corpus.candidate_files(make_corpus.DOC_ROOT))
    if not docs:
        sys.exit("no documents under /usr/share/doc")
    count = total = 0
    while count < files:
        for path, kind in docs:
            data = make_corpus.read_document(path, kind)
            if data is None:
                continue
            rel = os.path.relpath(path, make_corpus.DOC_ROOT)
            package = make_corpus.safe_name(rel.split(os.sep)[0])
            name = make_corpus.safe_name(os.path.basename(rel).replace(".gz", "")).rsplit(".", 1)[0]
            ext = ".html" if kind == "html" else ".txt"
            folder = os.path.join(out, package[:1], package)
            os.makedirs(folder, exist_ok=True)
            part = 0
            while data and count < files:
                cut = len(data) if len(data) <= PIECE else data.rfind(b"\n", 0, PIECE) + 1 or PIECE
                target = os.path.join(folder, f"{name}-{part}-{count}{ext}")
                with open(target, "wb") as f:
                    f.write(data[:cut])
                total += cut
                data = data[cut:]
                part += 1
                count += 1
            if count >= files:
                break
    with open(stamp, "w") as f:
        f.write(want)
    print(f"tree: {count} files, {total / 1e6:.1f} MB in {out}", flush=True)


def run_measured(command, env=None, to_null=False):
    """Runs `command`; returns
    (seconds, peak KB, output, status, standard error)."""
    chunks = []
    seconds, peak, code, err = benchtime.run_measured(command, env, consume=None if to_null else chunks.append)
    return seconds, peak, b"".join(chunks), code, err


def digest_sorted(output):
    lines = output.splitlines()
    lines.sort()
    return hashlib.sha1(b"\n".join(lines)).hexdigest(), len(lines)


def tree_bench(binary, tree, runs, cores):
    c_env = dict(os.environ, LC_ALL="C")
    utf8_env = dict(os.environ, LC_ALL="C.UTF-8")
    commands = [
        (f"emailextract -j{cores}", [binary, f"-j{cores}", "-H", tree], utf8_env),
        (f"rg -o (all cores)", ["rg", "-o", "-H", "--no-heading", "--no-line-number", "-uuu", "-a",
                                "--no-config", PATTERN, tree], utf8_env),
        ("emailextract -j1", [binary, "-j1", "-H", tree], utf8_env),
        ("LC_ALL=C grep -roE", ["grep", "-roE", PATTERN, tree], c_env),
    ]
    for root, _, names in os.walk(tree):  # every run reads from the page cache
        for n in names:
            with open(os.path.join(root, n), "rb") as f:
                f.read()
    results = {}
    reference = None
    for _ in range(runs):
        for label, command, env in commands:
            seconds, peak, out, code, err = run_measured(command, env)
            if code not in (0,):
                sys.exit(f"{label}: status {code}: {err.decode(errors='replace')[:300]}")
            d = digest_sorted(out)
            if reference is None:
                reference = d
            elif d != reference:
                sys.exit(f"{label}: output differs ({d[1]} lines against {reference[1]})")
            results.setdefault(label, []).append((seconds, peak))
    size = sum(os.path.getsize(os.path.join(r, n)) for r, _, ns in os.walk(tree) for n in ns)
    files = sum(len(ns) for _, _, ns in os.walk(tree))
    print(f"\nTree: {files} files, {size / 1e6:.1f} MB, {reference[1]} addresses; median of {runs} runs; "
          f"outputs checked equal (sorted)")
    print(f"{'command':<24}{'seconds':>9}{'MB/s':>9}{'peak MB':>9}")
    medians = {}
    for label, rows in results.items():
        s = statistics.median(r[0] for r in rows)
        medians[label] = s
        print(f"{label:<24}{s:>9.2f}{size / 1e6 / s:>9.0f}{max(r[1] for r in rows) / 1024:>9.1f}")
    print(f"emailextract -j{cores} vs rg -o: {medians['rg -o (all cores)'] / medians[f'emailextract -j{cores}']:.2f}x; "
          f"emailextract -j1 vs grep -oE: {medians['LC_ALL=C grep -roE'] / medians['emailextract -j1']:.2f}x "
          f"(higher is faster)")


def huge_bench(binary, tree, cache, sizes_gb, runs, with_grep):
    os.makedirs(cache, exist_ok=True)
    free = shutil.disk_usage(cache).free
    if free < (max(sizes_gb) + 2) * GB:
        print(f"\nBig file: skipped, only {free / GB:.1f} GB free under {cache}")
        return
    # The text of the tree, repeated: realistic lines, many addresses.
    sample = bytearray()
    for root, _, names in sorted(os.walk(tree)):
        for n in sorted(names):
            with open(os.path.join(root, n), "rb") as f:
                sample += f.read()
            if len(sample) > 64 * 1024 * 1024:
                break
        if len(sample) > 64 * 1024 * 1024:
            break
    sample = bytes(sample)
    env = dict(os.environ, LC_ALL="C.UTF-8")
    print(f"\nOne big file (the tree's text repeated), emailextract -c, median of {runs} runs")
    print(f"{'size':<8}{'seconds':>9}{'MB/s':>9}{'peak MB':>9}{'addresses':>12}")
    previous = None
    try:
        for gb in sizes_gb:
            path = os.path.join(cache, f"big-{gb}gb.txt")
            with open(path, "wb") as f:
                written = 0
                while written < gb * GB:
                    piece = sample[:gb * GB - written]
                    f.write(piece)
                    written += len(piece)
            rows = []
            for _ in range(runs):
                seconds, peak, out, code, err = run_measured([binary, "-c", path], env)
                if code != 0:
                    sys.exit(f"big file: status {code}: {err.decode(errors='replace')[:300]}")
                rows.append((seconds, peak, out))
            s = statistics.median(r[0] for r in rows)
            count = int(rows[0][2].strip().rsplit(b":", 1)[-1])
            growth = f"  x{s / previous:.2f} per doubling" if previous else ""
            print(f"{gb} GB{'':<4}{s:>9.2f}{gb * GB / 1e6 / s:>9.0f}{max(r[1] for r in rows) / 1024:>9.1f}"
                  f"{count:>12}{growth}", flush=True)
            previous = s
            if with_grep and gb == sizes_gb[0]:
                seconds, peak, out, code, _ = run_measured(["grep", "-oE", PATTERN, path],
                                                           dict(os.environ, LC_ALL="C"))
                lines = out.count(b"\n")
                same = "same count" if lines == count else f"{lines} addresses: DIFFERENT"
                print(f"  (LC_ALL=C grep -oE on the same {gb} GB: {seconds:.2f} s, peak {peak / 1024:.1f} MB, "
                      f"{same})", flush=True)
            os.remove(path)
    finally:
        for gb in sizes_gb:
            path = os.path.join(cache, f"big-{gb}gb.txt")
            if os.path.exists(path):
                os.remove(path)


def run_hashed(command, env):
    """Runs `command` and hashes its output as it comes; returns
    (seconds, peak KB, (sha1, bytes), status, standard error)."""
    h, size = hashlib.sha1(), [0]

    def consume(block):
        h.update(block)
        size[0] += len(block)

    seconds, peak, code, err = benchtime.run_measured(command, env, consume=consume)
    return seconds, peak, (h.hexdigest(), size[0]), code, err


def make_dense(cache, megabytes, count):
    """`count` files of `megabytes` MB with an address on every line (kept
    under the cache folder until the caller removes them); [] when there is
    no room."""
    os.makedirs(cache, exist_ok=True)
    if shutil.disk_usage(cache).free < (count * megabytes + 1024) * 1e6:
        return []
    line = b"%08d seen at user%d@mail%d.example.org today\n"
    paths = []
    for i in range(count):
        path = os.path.join(cache, f"dense-{megabytes}mb-{i}.txt")
        paths.append(path)
        if os.path.exists(path) and os.path.getsize(path) >= megabytes * 1e6:
            continue
        with open(path, "wb") as f:
            block = b"".join(line % (n, n % 9973, i) for n in range(100000))
            written = 0
            while written < megabytes * 1e6:
                f.write(block)
                written += len(block)
    for p in paths:  # from the page cache
        with open(p, "rb") as f:
            while f.read(1 << 24):
                pass
    return paths


def dense_bench(binary, cache, megabytes, count, runs, cores, baseline=None):
    paths = make_dense(cache, megabytes, count)
    if not paths:
        print(f"\nDense files: skipped, too little room under {cache}")
        return []
    env = dict(os.environ, LC_ALL="C.UTF-8")
    print(f"\nDense files: {count} x {megabytes} MB, an address on every line; emailextract -H > /dev/null, "
          f"median of {runs} runs")
    print(f"{'binary':<10}{'threads':<10}{'seconds':>9}{'user s':>9}{'MB/s':>9}{'peak MB':>9}{'vs -j1':>9}")
    binaries = [("this", binary)] + ([("baseline", baseline)] if baseline else [])
    first = {}
    for threads in sorted({1, 2, cores}):
        for name, command in binaries:  # side by side, one after the other
            rows = []
            for _ in range(runs):
                start = os.times()
                seconds, peak, _, code, err = run_measured([command, f"-j{threads}", "-H"] + paths, env, to_null=True)
                user = os.times().children_user - start.children_user
                if code != 0:
                    sys.exit(f"dense files: status {code}: {err.decode(errors='replace')[:300]}")
                rows.append((seconds, peak, user))
            s = statistics.median(r[0] for r in rows)
            first.setdefault(name, s)
            print(f"{name:<10}-j{threads:<8}{s:>9.2f}{statistics.median(r[2] for r in rows):>9.2f}"
                  f"{count * megabytes / s:>9.0f}{max(r[1] for r in rows) / 1024:>9.1f}{first[name] / s:>8.2f}x",
                  flush=True)
    return paths


def dask_bench(binary, targets, runs):
    try:
        from distributed import LocalCluster
    except ImportError:
        print("\nDask driver: skipped (no python3-distributed)")
        return
    driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cli", "dask_extract.py")
    env = dict(os.environ, LC_ALL="C.UTF-8")
    print(f"\nDask driver on a LocalCluster of 2 worker processes (started beforehand), -H, median of {runs} runs; "
          f"peak memory of the driver")
    print(f"{'input':<22}{'one run s':>10}{'driver s':>10}{'ratio':>8}{'driver MB':>11}{'output MB':>11}")
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster:
        for label, paths, args in targets:
            one, many = [], []
            for _ in range(runs):
                seconds, _, (digest, size), code, err = run_hashed([binary, "-H"] + args + paths, env)
                if code != 0:
                    sys.exit(f"{label}: status {code}: {err.decode(errors='replace')[:300]}")
                one.append(seconds)
                seconds, peak, (other, _), code, err = run_hashed(
                    ["/usr/bin/python3", driver, "--scheduler", cluster.scheduler_address, "--emailextract", binary,
                     "-H"] + args + paths, env)
                if code != 0 or other != digest:
                    sys.exit(f"{label}: the driver differs from one run (status {code}): "
                             f"{err.decode(errors='replace')[:300]}")
                many.append((seconds, peak))
            o = statistics.median(one)
            d = statistics.median(r[0] for r in many)
            print(f"{label:<22}{o:>10.2f}{d:>10.2f}{d / o:>7.2f}x{max(r[1] for r in many) / 1024:>11.1f}"
                  f"{size / 1e6:>11.1f}", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", required=True, help="the emailextract to measure")
    ap.add_argument("--cache", default=os.path.join(os.environ.get("XDG_CACHE_HOME") or
                                                    os.path.expanduser("~/.cache"), "email-bench"))
    ap.add_argument("--files", type=int, default=10000, help="files in the tree (default 10000)")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--big", default="1,2,4", help="sizes of the big file in GB (default 1,2,4; 0: skip)")
    ap.add_argument("--no-tree", action="store_true", help="only the big file")
    ap.add_argument("--dense", type=int, default=400, help="MB of each of the 4 dense files (default 400; 0: skip)")
    ap.add_argument("--no-dask", action="store_true", help="skip the Dask driver")
    ap.add_argument("--baseline", help="another emailextract to time beside it on the dense files")
    ap.add_argument("--dask-dense", type=int, default=100,
                    help="MB of each of the 4 dense files for the Dask driver (default 100; 0: none)")
    args = ap.parse_args()
    cores = os.cpu_count() or 1
    tree = os.path.join(args.cache, "cli-tree")
    build_tree(tree, args.files)
    if not args.no_tree:
        tree_bench(args.binary, tree, args.runs, cores)
    sizes = [int(s) for s in args.big.split(",") if s.strip() and int(s) > 0]
    if sizes:
        huge_bench(args.binary, tree, os.path.join(args.cache, "cli-big"), sizes, args.runs, True)
    dense = []
    if args.dense > 0:
        dense = dense_bench(args.binary, os.path.join(args.cache, "cli-dense"), args.dense, 4, args.runs, cores,
                            args.baseline)
    for p in dense:
        os.remove(p)
    if not args.no_dask:
        targets = [("tree", [tree], [])]
        small = make_dense(os.path.join(args.cache, "cli-dense"), args.dask_dense, 4) if args.dask_dense > 0 else []
        if small:
            targets.append((f"4 x {args.dask_dense} MB dense", small, []))
            targets.append((f"4 x {args.dask_dense} MB, -u -s", small, ["-u", "-s"]))
        try:
            dask_bench(args.binary, targets, args.runs)
        finally:
            for p in small:
                os.remove(p)


if __name__ == "__main__":
    main()
