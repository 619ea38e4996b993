#!/usr/bin/env bash
# Builds the engine's libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each target in turn for
# the given time. Not part of the test run.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   SECONDS per target (default 60),
#                                           all targets by default
#   scripts/fuzz.sh --build-only
#
# Targets: compile_fuzzer, match_fuzzer, pcre2_diff_fuzzer (fuzz/*.cpp).
# Each run starts from the seeds in fuzz/corpus/TARGET plus what earlier runs
# kept in the work folder (FUZZ_WORK, default build-fuzz/work): corpus/TARGET,
# the crash and time-out inputs in artifacts/TARGET, the log in logs/.
# One fuzzing process at a time; a crash or time-out is kept and the run goes
# on. FUZZ_ARGS adds libFuzzer flags. Exits non-zero when a run left new
# crash or time-out files.
#
# Reproduce a finding: build-fuzz/TARGET FILE
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

BUILD_ONLY=0
SECONDS_PER_TARGET=60
TARGETS=()
for arg in "$@"; do
  case "$arg" in
    --build-only) BUILD_ONLY=1 ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *[!0-9]*) TARGETS+=("$arg") ;;
    *) SECONDS_PER_TARGET=$arg ;;
  esac
done
if [ "${#TARGETS[@]}" -eq 0 ]; then
  TARGETS=(compile_fuzzer match_fuzzer pcre2_diff_fuzzer)
fi

# --- Packages (apt-get, only when something is missing).
PACKAGES=(clang libclang-rt-14-dev cmake ninja-build pkg-config libpcre2-dev)
scripts/install-packages.sh "${PACKAGES[@]}"

# --- Build.
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
cmake -S fuzz -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "${FUZZ_BUILD_JOBS:-2}"
if [ "$BUILD_ONLY" -eq 1 ]; then exit 0; fi

# --- Runs, one target after the other, one process each.
WORK=${FUZZ_WORK:-$BUILD/work}

# CPU_SECONDS := CPU seconds (user + system) used so far by the processes
# this shell waited for, fuzzing children included. `times` must run in this
# shell itself, not in a command substitution (a subshell starts from zero).
TIMES_FILE=$(mktemp)
trap 'rm -f "$TIMES_FILE"' EXIT
children_cpu() {
  times >"$TIMES_FILE"
  CPU_SECONDS=$(awk 'NR == 2 {
    n = 0
    for (i = 1; i <= 2; ++i) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] }
    printf "%d\n", n
  }' "$TIMES_FILE")
}
status=0
for t in "${TARGETS[@]}"; do
  if [ ! -x "$BUILD/$t" ]; then
    echo "no such target: $t" >&2
    exit 2
  fi
  mkdir -p "$WORK/corpus/$t" "$WORK/artifacts/$t" "$WORK/logs"
  dict=()
  if [ "$t" != pcre2_diff_fuzzer ]; then dict=(-dict="$ROOT/fuzz/regexpr.dict"); fi
  before=$(ls "$WORK/artifacts/$t" | wc -l)
  log="$WORK/logs/$t.log"
  echo "== $t: ${SECONDS_PER_TARGET} s (log $log)"
  start=$(date +%s)
  children_cpu
  cpu_start=$CPU_SECONDS
  # Fork mode with one worker: a crash or time-out is written to the
  # artifacts and the fuzzing goes on.
  (cd "$WORK/artifacts/$t" &&
    "$BUILD/$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$SECONDS_PER_TARGET" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$WORK/artifacts/$t/" "${dict[@]}" ${FUZZ_ARGS:-} \
      "$WORK/corpus/$t" "$ROOT/fuzz/corpus/$t") >"$log" 2>&1 || true
  end=$(date +%s)
  children_cpu
  cpu=$((CPU_SECONDS - cpu_start))
  after=$(ls "$WORK/artifacts/$t" | wc -l)
  echo "   $((end - start)) s, CPU $cpu s, $(grep -Eo 'cov: [0-9]+' "$log" | tail -1), corpus $(ls "$WORK/corpus/$t" | wc -l), new findings $((after - before))"
  if [ "$after" -gt "$before" ]; then
    status=1
    ls -t "$WORK/artifacts/$t" | head -n $((after - before)) | sed "s|^|   $WORK/artifacts/$t/|"
  fi
done
exit $status
