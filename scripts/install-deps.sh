#!/usr/bin/env bash
# Installs every Debian package the build, the tool and the tests need.
# Idempotent: packages already present are left alone and nothing is fetched.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # engine tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libpcre2-dev libre2-dev libboost-regex-dev
  # the window: Qt, its translations, Xlib for the legacy title property,
  # the fonts it names
  qt6-base-dev qt6-translations-l10n libx11-dev fonts-wqy-zenhei
  # Qt's platform interface, for the accessibility test
  qt6-base-private-dev
  # the locale tests make zh_CN.GBK and zh_CN.UTF-8
  locales
  # the command-line tool's tests: its Dask driver (and the certificates of
  # its TLS cluster), running it as another user
  python3-distributed openssl util-linux
  # the screenshot script and the tool bench's clipboard scenario (a window
  # manager, a program that reads the selections)
  xvfb xauth xdotool imagemagick openbox xclip x11-utils
  # the Debian package and the checks a packager runs on it
  dpkg-dev file lintian desktop-file-utils appstream bash-completion
)

exec "$(dirname "$0")/install-packages.sh" "${PACKAGES[@]}"
