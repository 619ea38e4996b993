#!/usr/bin/env bash
# Starts the tool under Xvfb and a window manager (openbox) in the folder of
# sample files (docs/samples), presses "Run", and saves three screenshots: the
# screen with the job's notice (docs/screenshot-notice.png), once the notice
# is closed and the count label has ticked the window itself
# (docs/screenshot.png), and the window with its drive list open
# (docs/screenshot-drives.png).
# BUILD_DIR selects the build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-build}

if [ "${1:-}" != "--under-xvfb" ]; then
  scripts/install-deps.sh
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target emailextractor
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" --under-xvfb
fi

APP_BIN="$ROOT/$BUILD_DIR/app/emailextractor"
unset QT_QPA_PLATFORM
# Title bars and frames as a desktop draws them.
openbox >/dev/null 2>&1 &
WM=$!
# A window mapped while the window manager is still starting can be left
# unmapped and unmanaged (seen about once in 15 starts): wait until openbox
# has announced itself on the root window.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
# SCREENSHOT_LOCALE picks the locale the tool runs under (default C.UTF-8),
# e.g. zh_CN.GBK once made with localedef.
export LC_ALL=${SCREENSHOT_LOCALE:-C.UTF-8}

# The tool starts in its current directory: the sample folder.
(cd "$ROOT/docs/samples" && exec "$APP_BIN") &
APP=$!
trap 'kill "$APP" "$WM" 2>/dev/null || true' EXIT

find_window() {  # NAME-REGEX: the first visible window so named, waiting up to 60 s
  local id=""
  for _ in $(seq 1 120); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.5
  done
  echo "no window named $1" >&2
  return 1
}

WIN=$(find_window '^Email抽取工具$')
sleep 1
# "Run" sits at 8,470 (75 x 25) in the window's client area.
xdotool mousemove --window "$WIN" 45 482 click 1
NOTICE=$(find_window '^Email抽取$')
sleep 1
import -window root "$ROOT/docs/screenshot-notice.png"
xdotool windowfocus --sync "$NOTICE" key Return
# Let the count label tick (every 2.5 s) before the picture of the window.
sleep 3
import -window "$WIN" "$ROOT/docs/screenshot.png"
# The drive list sits at 8,8 (145 x 19); its popup opens below it, over the
# window, so the picture is of the screen, cut to the window's frame.
xdotool mousemove --window "$WIN" 80 17 click 1
sleep 1
eval "$(xdotool getwindowgeometry --shell "$WIN")"
import -window root -crop "$((WIDTH + 20))x$((HEIGHT + 70))+$((X - 10))+$((Y - 60))" +repage "$ROOT/docs/screenshot-drives.png"
xdotool key Escape
echo "saved docs/screenshot.png, docs/screenshot-notice.png and docs/screenshot-drives.png"
