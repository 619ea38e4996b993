#!/usr/bin/env bash
# Runs the quick variants of the benchmarks one after the other and puts
# their charts and tables under docs/bench/ for the README:
#   scripts/bench.sh --small                 -> docs/bench/extract.svg, .txt
#   scripts/bench.sh --patterns --small      -> docs/bench/patterns.svg, .txt
#   scripts/bench.sh --tool                  -> docs/bench/tool.svg, .txt
#   scripts/bench.sh --cli --runs 1 --big 1  -> docs/bench/cli.svg, .txt
# and the machine they ran on in docs/bench/machine.txt. A few minutes on two
# cores; the inputs are built once under ~/.cache/email-bench.
set -euo pipefail
cd "$(dirname "$0")/.."

OUT=docs/bench
mkdir -p "$OUT"
run() {  # NAME TABLE BENCH-OPTIONS...
  local name=$1 table=$2
  shift 2
  echo "== scripts/bench.sh $*"
  scripts/bench.sh "$@" >"build-bench/$name.log" 2>&1 || { tail -n 20 "build-bench/$name.log" >&2; exit 1; }
  cp "build-bench/$table.txt" "$OUT/$name.txt"
  cp "build-bench/$table.svg" "$OUT/$name.svg"
}
mkdir -p build-bench
run extract bench-result --small
run patterns bench-patterns --patterns --small
run tool bench-tool --tool
run cli bench-cli --cli --runs 1 --big 1

{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
  echo "cores: $(nproc)"
  echo "memory: $(awk '/MemTotal/ { printf "%.0f GB\n", $2 / 1024 / 1024 }' /proc/meminfo)"
  echo "system: $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)"
  echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
} >"$OUT/machine.txt"
cat "$OUT/machine.txt"
echo "charts and tables in $OUT/"
