#!/usr/bin/env bash
# Measures the address extraction against its peers in one command:
# installs what the benchmark needs, builds it in build-bench, builds the
# corpus outside the repository and runs the comparison.
#
#   scripts/bench.sh            full corpus (180 MB of real files, adversarial
#                               files at 1x/2x/4x of their full size)
#   scripts/bench.sh --small    a few MB, for a quick look
#   scripts/bench.sh [--small] [--corpus DIR] [email_compare options...]
#   scripts/bench.sh --tool     the desktop tool from "Run" to the notice over
#                               the realistic folder (offscreen), split by phase
#   scripts/bench.sh --engine   the engine's own benchmarks (Google Benchmark):
#                               the extraction loop, hostile inputs at 1x/2x/4x,
#                               searches that the failure memo keeps linear
#   scripts/bench.sh --patterns [--small] [email_patterns options...]
#                               18 kinds of pattern over 24 MB of technical text
#                               (--small: 4 MB), whole and line by line, against
#                               PCRE2 (JIT and not), RE2 and Boost.Regex
#
# The table is printed and also kept in build-bench/bench-result.txt
# (--tool: bench-tool.txt, --engine: bench-engine.txt, --patterns:
# bench-patterns.txt).
# BENCH_JOBS sets the build's parallelism (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

SMALL=0
MODE=compare
CORPUS=""
HARNESS_ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --small) SMALL=1 ;;
    --tool) MODE=tool ;;
    --engine) MODE=engine ;;
    --patterns) MODE=patterns ;;
    --corpus) CORPUS="$2"; shift ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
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
)
if [ "$MODE" = tool ]; then PACKAGES+=(qt6-base-dev fonts-wqy-zenhei); fi
scripts/install-packages.sh "${PACKAGES[@]}"

# --- Build (optimised; the desktop tool only for --tool).
APP=OFF
TARGET=email_compare
case "$MODE" in
  tool) APP=ON; TARGET=email_tool_bench ;;
  engine) TARGET=email_extract_bench ;;
  patterns) TARGET=email_patterns ;;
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

if [ "$MODE" = tool ]; then
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" build-bench/bench/tool/email_tool_bench \
    "${HARNESS_ARGS[@]}" "$CORPUS/real" | tee build-bench/bench-tool.txt
  exit 0
fi

# --- The comparison.
if [ "$SMALL" -eq 1 ]; then HARNESS_ARGS=(--runs 3 --budget 5 --timeout 5 "${HARNESS_ARGS[@]}"); fi
build-bench/bench/compare/email_compare "${HARNESS_ARGS[@]}" "$CORPUS" | tee build-bench/bench-result.txt
