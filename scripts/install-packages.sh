#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing,
# through apt-get: directly as root, through sudo otherwise. Idempotent: when
# every package is present nothing is fetched, not even the package lists.
set -euo pipefail

missing=()
for p in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

AS_ROOT=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "missing packages: ${missing[*]}" >&2
    echo "run this as root, or install sudo, to install them" >&2
    exit 1
  fi
  AS_ROOT=(sudo)
fi
# env passes the setting through sudo, which drops the caller's environment.
"${AS_ROOT[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${AS_ROOT[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
