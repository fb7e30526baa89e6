#!/usr/bin/env bash
# Takes docs/options-dialog.png from the real program under Xvfb: the Options dialog opened with
# Ctrl+O, on its first page, showing a database folder. Needs a built melvaro (BUILD, default
# build/release) and the packages xvfb, xdotool and x11-apps (xwd).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build/release}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/config"
cp "$build/src/melvaro" "$work/bin/"
# The folder is only shown; it is tested when local mode is switched on.
printf '[Local]\r\nPath=/srv/freedb\r\nIndexInMemory=1\r\n[Style]\r\nPositionCenter=0\r\nLeft=0\r\nTop=0\r\n' \
  >"$work/bin/melvaro.ini"

export DISPLAY=:99 XDG_CONFIG_HOME="$work/config"
Xvfb :99 -screen 0 780x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 2
LC_ALL=C.UTF-8 "$work/bin/melvaro" >/dev/null 2>&1 &
app=$!
sleep 4
window=$(xdotool search --name "Melvaro 1.2.0.0" | head -1)
xdotool windowfocus "$window"
sleep 0.5
xdotool key ctrl+o
sleep 2
dialog=$(xdotool search --name "^Options$" | head -1)
xwd -id "$dialog" -silent -display :99 >"$work/dialog.xwd"
xdotool key Escape || true
sleep 0.5
xdotool windowfocus "$window" key alt+F4 || true
sleep 1
kill "$app" 2>/dev/null || true
kill "$xvfb"
python3 docs/xwd2png.py "$work/dialog.xwd" docs/options-dialog.png
