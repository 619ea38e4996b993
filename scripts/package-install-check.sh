#!/usr/bin/env bash
# Installs the Debian package the way a user does, checks that the programs
# work, removes it again and checks that nothing of it is left behind.
#
#   scripts/package-install-check.sh [PACKAGE.deb]   default: the one that
#                                                   scripts/package.sh made
#
# Needs root and apt-get (re-runs itself through sudo when not root). It
# refuses to run when emailextractor is already installed, so as not to
# remove someone's installation.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then exec sudo "$0" "$@"; fi
  echo "installing a package needs root: run this as root, or install sudo" >&2
  exit 1
fi

DEB=${1:-$(ls build-pkg/emailextractor_*.deb 2>/dev/null | head -n 1)}
if [ -z "$DEB" ] || [ ! -f "$DEB" ]; then
  echo "no package: make one with scripts/package.sh, or name it" >&2
  exit 2
fi
DEB=$(cd "$(dirname "$DEB")" && pwd)/$(basename "$DEB")
PKG=$(dpkg-deb -f "$DEB" Package)
VERSION=$(dpkg-deb -f "$DEB" Version)

status_of() { dpkg-query -W -f='${db:Status-Status}' "$PKG" 2>/dev/null || echo not-installed; }
if [ "$(status_of)" != not-installed ]; then
  echo "$PKG is already on this system ($(status_of)); remove it first" >&2
  exit 2
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
WORK=$(mktemp -d)
removed=0
cleanup() {
  rm -rf "$WORK"
  if [ "$removed" -eq 0 ] && [ "$(status_of)" != not-installed ]; then
    env DEBIAN_FRONTEND=noninteractive apt-get remove -y "$PKG" >/dev/null || true
  fi
}
trap cleanup EXIT

# The files the package holds (directories apart).
dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' >"$WORK/files"

echo "== apt-get install $DEB"
env DEBIAN_FRONTEND=noninteractive apt-get install -y "$DEB"
[ "$(status_of)" = installed ] || fail "$PKG is not installed after apt-get install"
while read -r f; do [ -e "$f" ] || fail "$f is missing after the installation"; done <"$WORK/files"

echo "== the installed programs"
version=$(/usr/bin/emailextract --version)
case "$version" in *"$VERSION"*) ;; *) fail "emailextract --version says '$version', the package is $VERSION" ;; esac
found=$(printf 'Mail ana@example.org, or bo.li@mail.example.cn.\n' | /usr/bin/emailextract)
[ "$found" = $'ana@example.org\nbo.li@mail.example.cn' ] || fail "emailextract found [$found]"
man -w emailextract >/dev/null || fail "man finds no page for emailextract"
man -w emailextractor >/dev/null || fail "man finds no page for emailextractor"
man -w emailextract-dask >/dev/null || fail "man finds no page for emailextract-dask"
/usr/bin/emailextract-dask --help >/dev/null || fail "emailextract-dask --help fails"
if /usr/bin/python3 -c 'import distributed' 2>/dev/null; then
  printf 'Mail ana@example.org, or bo.li@mail.example.cn.\n' >"$WORK/mail.txt"
  found=$(/usr/bin/emailextract-dask --local 1 "$WORK/mail.txt" 2>/dev/null) || true
  [ "$found" = $'ana@example.org\nbo.li@mail.example.cn' ] || fail "emailextract-dask found [$found]"
fi
# The window, started offscreen in a folder of samples: still running after
# a few seconds means it started (it has no command line of its own).
mkdir "$WORK/home"
set +e
(cd docs/samples && HOME="$WORK/home" QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/emailextractor) \
  >"$WORK/window.log" 2>&1
window=$?
set -e
[ "$window" -eq 124 ] || { fail "the window ended with status $window before it was stopped"; cat "$WORK/window.log" >&2; }
# bash finds the completion where bash-completion loads it on demand.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  bash -c 'source /usr/share/bash-completion/bash_completion; __load_completion emailextract && complete -p emailextract' \
    >/dev/null 2>&1 || fail "bash loads no completion for emailextract"
fi
desktop-file-validate /usr/share/applications/emailextractor.desktop || fail "the installed desktop entry is not valid"
appstreamcli validate --no-net /usr/share/metainfo/*emailextractor*.metainfo.xml >/dev/null ||
  fail "the installed metainfo is not valid"

echo "== apt-get remove $PKG"
env DEBIAN_FRONTEND=noninteractive apt-get remove -y "$PKG"
removed=1
[ "$(status_of)" = not-installed ] || fail "$PKG is '$(status_of)' after apt-get remove, not gone"
while read -r f; do [ ! -e "$f" ] || fail "$f is left after the removal"; done <"$WORK/files"
for d in /usr/share/doc/"$PKG"; do [ ! -e "$d" ] || fail "$d is left after the removal"; done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install, run and remove: ok ($PKG $VERSION)"
