#!/usr/bin/env bash
# Measures the address extraction against its peers in one command:
# installs what the benchmark needs, builds it in build-bench, builds the
# corpus outside the repository and runs the comparison.
#
#   scripts/bench.sh            full corpus (180 MB of real files, adversarial
#                               files at 1x/2x/4x of their full size)
#   scripts/bench.sh --small    a few MB, for a quick look
#   scripts/bench.sh [--small] [--corpus DIR] [email_compare options...]
#
# The table is printed and also kept in build-bench/bench-result.txt.
# BENCH_JOBS sets the build's parallelism (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

SMALL=0
CORPUS=""
HARNESS_ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --small) SMALL=1 ;;
    --corpus) CORPUS="$2"; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) HARNESS_ARGS+=("$1") ;;
  esac
  shift
done

# --- Packages (apt-get, only when something is missing).
PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev   # the rest of the build tree
  libpcre2-dev libre2-dev                      # in-process peers
  ripgrep grep                                 # whole-process peers
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# --- Build (optimised; the desktop tool is not needed here).
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DEMAIL_BUILD_APP=OFF -DEMAIL_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "${BENCH_JOBS:-2}" --target email_compare

# --- Corpus, outside the repository; rebuilt only when its parameters or
# the corpus script change.
CACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/email-bench"
if [ -z "$CORPUS" ]; then
  if [ "$SMALL" -eq 1 ]; then CORPUS="$CACHE_DIR/corpus-small"; else CORPUS="$CACHE_DIR/corpus"; fi
fi
CORPUS_ARGS=(--out "$CORPUS")
if [ "$SMALL" -eq 1 ]; then CORPUS_ARGS+=(--small); fi
mkdir -p "$(dirname "$CORPUS")"
python3 bench/corpus/make_corpus.py "${CORPUS_ARGS[@]}"

# --- The comparison.
if [ "$SMALL" -eq 1 ]; then HARNESS_ARGS=(--runs 3 --budget 5 --timeout 5 "${HARNESS_ARGS[@]}"); fi
build-bench/bench/compare/email_compare "${HARNESS_ARGS[@]}" "$CORPUS" | tee build-bench/bench-result.txt
