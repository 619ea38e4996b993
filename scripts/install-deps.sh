#!/usr/bin/env bash
# Installs every Debian package the build, the tool and the tests need.
# Idempotent: packages already present are left alone and nothing is fetched.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # engine tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libpcre2-dev libre2-dev libboost-regex-dev
  # the window
  qt6-base-dev fonts-wqy-zenhei
  # the command-line tool's tests: its Dask driver, running it as another user
  python3-distributed util-linux
  # the screenshot script
  xvfb xauth xdotool imagemagick
)

exec "$(dirname "$0")/install-packages.sh" "${PACKAGES[@]}"
