#!/usr/bin/python3
"""Draws the table of a benchmark run as a chart (SVG, with gnuplot).

    charts.py KIND TABLE OUT.svg

KIND names the table, as scripts/bench.sh writes it in build-bench/:
  compare   bench-result.txt    the extraction against its peers, MB/s
  tool      bench-tool.txt      the window from "Run" to the notice beside
                                grep and rg, seconds
  cli       bench-cli.txt       emailextract beside rg and grep, MB/s
  patterns  bench-patterns.txt  the engine per pattern kind against PCRE2-JIT,
                                PCRE2, RE2 and Boost.Regex, MB/s

Every chart is a set of horizontal bars on a logarithmic axis (the figures
span several orders of magnitude); ours is drawn in orange, the peers in
blues and greys.
"""

import re
import subprocess
import sys

OURS = "#d9822b"
PEERS = ["#2b4a6f", "#5b84b1", "#8fb3d9", "#9a9a9a", "#c9c9c9", "#4f7f4f"]


def numbers(text):
    return [float(x) for x in re.findall(r"\d+(?:\.\d+)?", text)]


def columns_by_header(header, line):
    """The cells of a table row whose columns are right-aligned under the
    header's names, and the row's label (left-aligned, before them)."""
    ends = [m.end() for m in re.finditer(r"\S+", header)]
    names = header.split()
    # The label column's name has two words ("pattern kind").
    first = 2
    cells = {}
    for k in range(first + 1, len(names)):
        cells[names[k]] = line[ends[k - 1]:ends[k]].strip()
    label, _, value = line[:ends[first]].rstrip().rpartition(" ")
    cells[names[first]] = value
    return label.strip(), cells


def parse_compare(text):
    """MB/s of the in-process scans and of the whole processes."""
    groups = []
    section = None
    for line in text.splitlines():
        if line.startswith("scan only, in-process"):
            section = "scan"
            continue
        if line.startswith("whole process over the folder"):
            section = "process"
            continue
        if not line.strip() or line.startswith("physical limits"):
            section = None
            continue
        if section:
            label, rest = re.split(r"\s{2,}", line.strip(), maxsplit=1)
            mbs = numbers(rest)[0]
            name = label.replace("ours: ", "ours, ")
            if section == "process":
                name = name + " (whole process)"
            groups.append((name, [mbs], label.startswith("ours")))
    m = re.search(r"Realistic folder: (\d+) files, ([\d.]+) MB", text)
    subtitle = f"{m.group(1)} real files, {m.group(2)} MB" if m else ""
    return groups, subtitle


def draw_compare(text):
    groups, subtitle = parse_compare(text)
    rows = [(name, v, [OURS if ours else PEERS[0]]) for name, v, ours in groups]
    return bars_chart(
        title=f"Extracting the addresses: ours against its peers ({subtitle})",
        xlabel="MB/s (log scale; more is faster)",
        rows=rows, series=None)


def draw_tool(text):
    """Seconds from "Run" to the notice, beside grep and rg over the same files."""
    precise = {}
    current = None
    for line in text.splitlines():
        if line.startswith("== "):
            current = line[3:].strip()
        m = re.match(r"\s+Run to notice\s+([\d.]+) ms", line)
        if m and current:
            precise[current] = float(m.group(1)) / 1000
    rows = []
    for line in text.splitlines():
        if not line.startswith("| "):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        name, files, mb = cells[0], cells[1], cells[2]
        # A few small files beside a result pane of 3 million lines: that
        # scenario measures the pane, not the scan; its times round to 0.
        if name == "pane3m":
            continue
        window = precise.get(name, numbers(cells[3])[0])
        grep = numbers(cells[7])[0]
        rg = numbers(cells[8])[0]
        rows.append((f"{name}: {files} file{'s' if files != '1' else ''}, {mb} MB", [window, grep, rg], None))
    return bars_chart(
        title="The window from \"Run\" to the notice, beside grep and rg over the same files",
        xlabel="seconds (log scale; less is faster)",
        rows=rows,
        series=[("the window (offscreen)", OURS), ("LC_ALL=C grep -aoE", PEERS[0]), ("rg -o -j1", PEERS[2])])


def draw_cli(text):
    rows = []
    tree = re.search(r"Tree: (\d+) files, ([\d.]+) MB", text)
    in_tree = False
    for line in text.splitlines():
        if line.startswith("command") and "MB/s" in line:
            in_tree = True
            continue
        if in_tree:
            if not line.strip() or line.startswith("emailextract -j") and " vs " in line:
                in_tree = False
                continue
            label, rest = re.split(r"\s{2,}", line.strip(), maxsplit=1)
            mbs = numbers(rest)[1]
            rows.append((f"{label}, {tree.group(1)} files", [mbs], [OURS if label.startswith("emailextract") else PEERS[0]]))
    for m in re.finditer(r"^(\d+) GB\s+([\d.]+)\s+([\d.]+)", text, re.M):
        rows.append((f"emailextract -c, one {m.group(1)} GB file", [float(m.group(3))], [OURS]))
    for m in re.finditer(r"LC_ALL=C grep -oE on the same (\d+) GB: ([\d.]+) s", text):
        gb, seconds = int(m.group(1)), float(m.group(2))
        rows.append((f"LC_ALL=C grep -oE, one {gb} GB file", [gb * 1000 / seconds], [PEERS[0]]))
    size = f" ({tree.group(1)} files, {tree.group(2)} MB)" if tree else ""
    return bars_chart(
        title=f"emailextract beside rg and grep: a tree{size} and one big file",
        xlabel="MB/s (log scale; more is faster)",
        rows=rows, series=None)


def draw_patterns(text):
    lines = text.splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("Whole haystack, warm"))
    header = lines[start + 1]
    engines = ["ours", "PCRE2-JIT", "PCRE2", "RE2", "Boost"]
    rows = []
    for line in lines[start + 2:]:
        if not line.strip() or line.startswith("(ratios"):
            break
        label, cells = columns_by_header(header, line)
        values = []
        for e in engines:
            v = cells.get(e, "")
            values.append(float(v) if re.fullmatch(r"[\d.]+", v) else None)
        rows.append((label, values, None))
    m = re.search(r"([\d.]+) MB of ASCII technical text", text)
    size = f"{m.group(1)} MB" if m else "the haystack"
    return bars_chart(
        title=f"The engine per kind of pattern, every match over {size} of technical text "
              "(RE2 has no back-references)",
        xlabel="MB/s, warm (log scale; more is faster)",
        rows=rows,
        series=[("ours", OURS), ("PCRE2-JIT", PEERS[0]), ("PCRE2", PEERS[1]), ("RE2", PEERS[2]),
                ("Boost.Regex", PEERS[3])],
        columns=True)


def quote(s):
    """A gnuplot string taken as it is (single quotes know no escapes)."""
    return "'" + s.replace("'", "''") + "'"


def bars_chart(title, xlabel, rows, series, columns=False):
    """Bars in groups, one group per row of the table, in the rows' order:
    horizontal bars labelled with their figures, or (columns) vertical bars
    side by side, for tables with many rows.
    rows: (label, [values], [colours] or None); series: [(name, colour)]
    for a legend, or None when each row has one bar of its own colour."""
    if not rows:
        sys.exit("charts.py: no rows found in the table")
    per_group = len(series) if series else 1
    bar = 0.8 / per_group
    values = [v for _, vs, _ in rows for v in vs if v]
    lo, hi = min(values) / 3, max(values) * 4
    data, tics = [], []
    for g, (label, vals, colours) in enumerate(rows):
        # Top to bottom, or left to right.
        centre = g if columns else len(rows) - 1 - g
        tics.append(f"{quote(label)} {centre}")
        for k, v in enumerate(vals):
            if v is None:
                continue
            colour = colours[k] if colours else series[k][1]
            offset = bar * (k + 0.5) - 0.4
            position = centre + offset if columns else centre - offset
            shown = f"{v:.3g}" if v < 1000 else f"{v:.0f}"
            data.append(f'{v} {position} {bar * 0.45} 0x{colour[1:]} "{shown}"')
    bars = len(data)
    if columns:
        width, height = max(900, 80 + 9 * bars + 8 * len(rows)), 560
        axes = [f"set ylabel {quote(xlabel)}", "set logscale y", f"set yrange [{lo}:{hi}]",
                f"set xrange [-0.6:{len(rows) - 0.4}]",
                "set xtics (" + ", ".join(tics) + ") nomirror scale 0 rotate by 35 right",
                "set ytics nomirror", "set grid ytics mytics lc rgb '#dddddd'",
                "set bmargin 10"]
        # Each bar rises from the axis' lower end.
        plot = [f"$data using 2:(sqrt({lo}*$1)):($2-$3):($2+$3):({lo}):1:4 "
                "with boxxyerror lc rgb variable notitle"]
    else:
        width, height = 900, max(240, 70 + 15 * bars + 10 * len(rows))
        axes = [f"set xlabel {quote(xlabel)}", "set logscale x", f"set xrange [{lo}:{hi}]",
                f"set yrange [-0.6:{len(rows) - 0.4}]",
                "set ytics (" + ", ".join(tics) + ") nomirror scale 0",
                "set xtics nomirror", "set grid xtics mxtics lc rgb '#dddddd'"]
        # Each bar starts at the axis' left end and carries its figure.
        plot = [f"$data using (sqrt({lo}*$1)):2:({lo}):1:($2-$3):($2+$3):4 "
                "with boxxyerror lc rgb variable notitle",
                "$data using 1:2:5 with labels left offset 0.4,0 font ',9' notitle"]
    if series:
        plot += [f"NaN with boxes lc rgb {quote(c)} title {quote(n)}" for n, c in series]
    script = [
        f"set terminal svg size {width},{height} dynamic noenhanced font 'sans,11' background '#ffffff'",
        "set output '/dev/stdout'",
        f"set title {quote(title)}",
        *axes,
        "set border 3",
        "set key outside bottom center horizontal",
        "set style fill solid 1.0 noborder",
        "$data << EOD",
        *data,
        "EOD",
        "plot " + ", \\\n     ".join(plot),
    ]
    out = subprocess.run(["gnuplot"], input="\n".join(script) + "\n", capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit("gnuplot failed:\n" + out.stderr)
    return out.stdout


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("compare", "tool", "cli", "patterns"):
        sys.exit(__doc__)
    kind, table, target = sys.argv[1:]
    text = open(table, encoding="utf-8", errors="replace").read()
    svg = globals()["draw_" + kind](text)
    with open(target, "w", encoding="utf-8") as f:
        f.write(svg)
    print(f"chart: {target}")


if __name__ == "__main__":
    main()
