#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build (engine, tool and benchmarks, which are built but not run), the
# Debian package made from it and checked with lintian, and the engine again
# under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

JOBS=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMAIL_BUILD_BENCH=ON
cmake --build build -j "$JOBS"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$JOBS" --timeout 300)

# The Debian package from the same build, checked with lintian (the desktop
# entry, metainfo and completion were checked by the tests above).
scripts/package.sh build

# -O1 keeps every sanitizer check and the assertions; the interpreter runs
# about four times as fast as without optimisation, which the generated
# comparisons need.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
  -DEMAIL_SANITIZE=ON -DEMAIL_BUILD_APP=OFF
cmake --build build-asan -j "$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$JOBS" --timeout 600)
