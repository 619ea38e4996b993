#!/usr/bin/env bash
# Measures the address extraction against its peers in one command:
# installs what the benchmark needs, builds it in build-bench, builds the
# corpus outside the repository and runs the comparison.
#
#   scripts/bench.sh            full corpus (180 MB of real files, adversarial
#                               files at 1x/2x/4x of their full size)
#   scripts/bench.sh --small    a few MB, for a quick look
#   scripts/bench.sh [--small] [--corpus DIR] [email_compare options...]
#   scripts/bench.sh --tool     the desktop tool from "Run" to the notice
#                               (offscreen) in five scenarios: ~12k realistic
#                               files, a 400 MB file of 3.3 M addresses, an 11
#                               and a 20 MB single-line page, a job beside a
#                               result pane of 3 M lines; per scenario the
#                               time, peak RSS, the user-interface thread's
#                               worst stall and the phases, beside
#                               `LC_ALL=C grep -aoE` and `rg -o -j1` over the
#                               same files; a summary table at the end
#   scripts/bench.sh --tool --scenario NAME   one of folder, big, line11,
#                               line20, pane3m
#   scripts/bench.sh --window   the tool as a user sees it, over the --tool
#                               folder: a separate process on Xvfb with
#                               openbox, a click on "Run" to the notice's
#                               window (best of 3), peak memory, the worst
#                               stall (the window manager's ping), the saved
#                               result checked against rg -o -j1 and
#                               LC_ALL=C grep -aoE, timed beside it
#   scripts/bench.sh --engine   the engine's own benchmarks (Google Benchmark):
#                               the extraction loop, hostile inputs at 1x/2x/4x,
#                               searches that the failure memo keeps linear
#   scripts/bench.sh --patterns [--small] [email_patterns options...]
#                               18 kinds of pattern over 24 MB of technical text
#                               (--small: 4 MB), whole and line by line, against
#                               PCRE2 (JIT and not), RE2 and Boost.Regex
#   scripts/bench.sh --cli      the emailextract command as a whole process over
#                               a tree of 10,000 files against rg -o and grep -oE,
#                               and one file of 1/2/4 GB (time, peak memory),
#                               4 x 400 MB dense files with -j1/-j2/all cores,
#                               the Dask driver on a LocalCluster of two
#                               processes; options after it go to
#                               bench/cli/cli_bench.py (e.g. --runs 1 --big 1)
#   scripts/bench.sh --dask     the Dask driver on a scheduler and two workers
#                               (separate processes on 127.0.0.1): a 1 GB file
#                               (-f csv), 2,000 files plus it (-H -s), Ctrl-C;
#                               time against emailextract -j2, same output,
#                               peak memory of every process
#
# The table is printed and also kept in build-bench/bench-result.txt
# (--tool: bench-tool.txt, --engine: bench-engine.txt, --patterns:
# bench-patterns.txt, --cli: bench-cli.txt), and drawn as a chart beside it
# (bench-result.svg, bench-tool.svg, bench-patterns.svg, bench-cli.svg;
# bench/charts.py, gnuplot). scripts/bench-charts.sh runs the quick variants
# and puts their charts and tables under docs/bench/.
# BENCH_JOBS sets the build's parallelism (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

SMALL=0
MODE=compare
SCENARIOS="folder big line11 line20 pane3m"
CORPUS=""
HARNESS_ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --small) SMALL=1 ;;
    --tool) MODE=tool ;;
    --window) MODE=window ;;
    --engine) MODE=engine ;;
    --patterns) MODE=patterns ;;
    --cli) MODE=cli ;;
    --dask) MODE=dask ;;
    --corpus) CORPUS="$2"; shift ;;
    --scenario) SCENARIOS="$2"; shift ;;
    -h|--help) sed -n '2,40p' "$0"; exit 0 ;;
    *) HARNESS_ARGS+=("$1") ;;
  esac
  shift
done

# --- Packages (apt-get, only when something is missing).
PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev   # the rest of the build tree
  libpcre2-dev libre2-dev libboost-regex-dev   # in-process peers
  ripgrep grep                                 # whole-process peers
  time                                         # peak memory of a process (--cli)
  gnuplot-nox                                  # the charts
)
if [ "$MODE" = tool ]; then PACKAGES+=(qt6-base-dev fonts-wqy-zenhei); fi
if [ "$MODE" = window ]; then PACKAGES+=(qt6-base-dev fonts-wqy-zenhei xvfb openbox libx11-6 libxtst6); fi
if [ "$MODE" = cli ] || [ "$MODE" = dask ]; then PACKAGES+=(python3-distributed); fi  # the Dask driver
scripts/install-packages.sh "${PACKAGES[@]}"

# chart KIND NAME: draws build-bench/NAME.txt as build-bench/NAME.svg.
chart() { /usr/bin/python3 bench/charts.py "$1" "build-bench/$2.txt" "build-bench/$2.svg"; }

# --- Build (optimised; the desktop tool only for --tool).
APP=OFF
TARGET=email_compare
case "$MODE" in
  tool) APP=ON; TARGET=email_tool_bench ;;
  window) APP=ON; TARGET=emailextractor ;;
  engine) TARGET=email_extract_bench ;;
  patterns) TARGET=email_patterns ;;
  cli|dask) TARGET=emailextract ;;
esac
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DEMAIL_BUILD_APP="$APP" -DEMAIL_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "${BENCH_JOBS:-2}" --target "$TARGET"

if [ "$MODE" = engine ]; then
  build-bench/bench/email_extract_bench "${HARNESS_ARGS[@]}" | tee build-bench/bench-engine.txt
  exit 0
fi

# --- The pattern benchmark: its haystack outside the repository (rebuilt
# only when its size changes), then the comparison.
CACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/email-bench"
if [ "$MODE" = patterns ]; then
  if [ "$SMALL" -eq 1 ]; then HAYSTACK_DIR="$CACHE_DIR/patterns-small"; MB=4; else HAYSTACK_DIR="$CACHE_DIR/patterns"; MB=24; fi
  python3 bench/patterns/make_haystack.py --out "$HAYSTACK_DIR" --mb "$MB"
  if [ "$SMALL" -eq 1 ]; then HARNESS_ARGS=(--runs 3 --budget 0.5 "${HARNESS_ARGS[@]}"); fi
  build-bench/bench/patterns/email_patterns "${HARNESS_ARGS[@]}" "$HAYSTACK_DIR/haystack.txt" |
    tee build-bench/bench-patterns.txt
  chart patterns bench-patterns
  exit 0
fi

if [ "$MODE" = dask ]; then
  /usr/bin/python3 bench/cli/dask_bench.py --binary build-bench/cli/emailextract "${HARNESS_ARGS[@]}" \
    | tee build-bench/bench-dask.txt
  exit 0
fi

if [ "$MODE" = cli ]; then
  # Builds its tree under the cache folder; the big files are deleted after use.
  /usr/bin/python3 bench/cli/cli_bench.py --binary build-bench/cli/emailextract "${HARNESS_ARGS[@]}" \
    | tee build-bench/bench-cli.txt
  chart cli bench-cli
  exit 0
fi

# --- Corpus, outside the repository; rebuilt only when its parameters or
# the corpus script change.
if [ -z "$CORPUS" ]; then
  if [ "$SMALL" -eq 1 ]; then CORPUS="$CACHE_DIR/corpus-small"; else CORPUS="$CACHE_DIR/corpus"; fi
fi
CORPUS_ARGS=(--out "$CORPUS")
if [ "$SMALL" -eq 1 ]; then CORPUS_ARGS+=(--small); fi
mkdir -p "$(dirname "$CORPUS")"
python3 bench/corpus/make_corpus.py "${CORPUS_ARGS[@]}"

if [ "$MODE" = window ]; then
  python3 bench/tool/make_inputs.py --corpus "$CORPUS" --out "$CACHE_DIR/tool"
  /usr/bin/python3 bench/tool/window_bench.py --binary build-bench/app/emailextractor "${HARNESS_ARGS[@]}" \
    "$CACHE_DIR/tool/folder" | tee build-bench/bench-window.txt
  exit 0
fi

if [ "$MODE" = tool ]; then
  INPUTS="$CACHE_DIR/tool"
  python3 bench/tool/make_inputs.py --corpus "$CORPUS" --out "$INPUTS"
  OUT=build-bench/bench-tool.txt
  : > "$OUT"
  for s in $SCENARIOS; do
    ARGS=(--name "$s" --refs)
    case "$s" in
      folder) ARGS+=("$INPUTS/folder") ;;
      big) ARGS+=("$INPUTS/big") ;;
      line11) ARGS+=("$INPUTS/line11") ;;
      line20) ARGS+=("$INPUTS/line20") ;;
      pane3m) ARGS+=(--prefill-lines 3000000 "$INPUTS/small") ;;
      *) echo "unknown scenario: $s" >&2; exit 2 ;;
    esac
    echo "== $s" | tee -a "$OUT"
    # One process per scenario: its peak RSS is the scenario's own.
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" build-bench/bench/tool/email_tool_bench \
      "${HARNESS_ARGS[@]}" "${ARGS[@]}" | tee -a "$OUT"
  done
  echo
  echo "| scenario | files | MB | Run to notice | peak RSS | worst UI stall | result lines | grep -aoE (time, RSS, lines) | rg -o -j1 (time, RSS, lines) |"
  echo "|---|---|---|---|---|---|---|---|---|"
  grep '^| ' "$OUT"
  chart tool bench-tool
  exit 0
fi

# --- The comparison.
if [ "$SMALL" -eq 1 ]; then HARNESS_ARGS=(--runs 3 --budget 5 --timeout 5 "${HARNESS_ARGS[@]}"); fi
build-bench/bench/compare/email_compare "${HARNESS_ARGS[@]}" "$CORPUS" | tee build-bench/bench-result.txt
chart compare bench-result
