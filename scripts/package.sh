#!/usr/bin/env bash
# Makes the Debian package with CPack and checks it with lintian.
#
#   scripts/package.sh [BUILD_DIR]   default build-pkg (a Release build); an
#                                    existing build folder is used as it is
#                                    configured
#
# Prints the package's path on the last line. lintian's errors fail the run;
# its warnings and notes are shown. scripts/package-install-check.sh then
# installs and removes the package.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build-pkg}
scripts/install-deps.sh

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j "${PACKAGE_JOBS:-2}" --target emailextractor emailextract emailextractor_package_files

rm -f "$BUILD"/emailextractor_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
DEB=$(ls "$BUILD"/emailextractor_*.deb)

echo "== lintian $DEB"
status=0
lintian --fail-on error --display-info "$DEB" >"$BUILD/lintian.txt" 2>&1 || status=$?
# Its note that it runs as root is no finding about the package.
grep -v 'running with root privileges' "$BUILD/lintian.txt" || true
if [ "$status" -ne 0 ]; then
  echo "lintian found errors in $DEB" >&2
  exit 1
fi
echo "lintian: no errors"
echo "$(cd "$(dirname "$DEB")" && pwd)/$(basename "$DEB")"
