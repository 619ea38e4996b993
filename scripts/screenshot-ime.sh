#!/usr/bin/env bash
# Types Chinese into the result pane through a real input method (fcitx5
# with pinyin and its Qt 6 front end) under Xvfb with a window manager, and
# saves what the screen shows: the composition "ni hao" at the cursor with
# the candidates under it (docs/screenshot-ime.png).
# SCREENSHOT_LOCALE picks the locale (default zh_CN.UTF-8); BUILD_DIR the
# build directory (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-build}
LOCALE=${SCREENSHOT_LOCALE:-zh_CN.UTF-8}

if [ "${1:-}" != "--under-xvfb" ]; then
  scripts/install-deps.sh
  scripts/install-packages.sh fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6 openbox dbus-x11
  app/tests/make_locales.sh
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target emailextractor
  exec xvfb-run -a -s "-screen 0 1024x720x24" dbus-run-session -- "$0" --under-xvfb
fi

unset QT_QPA_PLATFORM
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT

# An input-method profile of its own: US keyboard and pinyin, switched with
# Ctrl+Space.
export XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$XDG_CONFIG_HOME/fcitx5"
cat >"$XDG_CONFIG_HOME/fcitx5/profile" <<'EOF'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
EOF

openbox >/dev/null 2>&1 &
sleep 0.5
LC_ALL=$LOCALE fcitx5 -d --replace >"$WORK/fcitx5.log" 2>&1
sleep 2

mkdir -p "$WORK/folder"
(cd "$WORK/folder" && LC_ALL=$LOCALE QT_IM_MODULE=fcitx XMODIFIERS=@im=fcitx exec "$ROOT/$BUILD_DIR/app/emailextractor") &

WIN=""
for _ in $(seq 1 120); do
  WIN=$(xdotool search --onlyvisible --name '^Email抽取工具$' 2>/dev/null | head -n 1 || true)
  [ -n "$WIN" ] && break
  sleep 0.5
done
[ -n "$WIN" ] || { echo "no window" >&2; exit 1; }
xdotool windowactivate --sync "$WIN"
sleep 0.5
# The result pane lies at 16,264 in the window's client area.
xdotool mousemove --window "$WIN" 60 290 click 1
xdotool type --delay 50 "abc "
xdotool key ctrl+space
sleep 0.5
xdotool type --delay 120 "nihao"
sleep 1
# The window with its frame and the candidate list under the cursor.
eval "$(xdotool getwindowgeometry --shell "$WIN")"
import -window root -crop "$((WIDTH + 20))x$((HEIGHT + 50))+$((X - 10))+$((Y - 40))" +repage "$ROOT/docs/screenshot-ime.png"
echo "saved docs/screenshot-ime.png"
