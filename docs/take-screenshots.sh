#!/usr/bin/env bash
# Takes the manual's pictures from the real program under Xvfb:
#   docs/screenshot.png      a local search on the sample database, the first disc found shown
#   docs/options-dialog.png  the Options dialog opened with Ctrl+O, on its first page
# `take-screenshots.sh window` or `take-screenshots.sh options` takes one of them. Needs a built
# melvaro and melvaro-cli (BUILD, default build/release) and the packages xvfb, xdotool and
# x11-apps (xwd).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build/release}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export DISPLAY=:99 XDG_CONFIG_HOME="$work/config"

# Starts a fresh copy of the program whose settings file holds $1 (CR LF lines) and a window
# placed at the top left, under a new X server; leaves its window in $window.
start() {
  rm -rf "$work/bin"
  mkdir -p "$work/bin" "$work/config"
  cp "$build/src/melvaro" "$work/bin/"
  printf '%s[Style]\r\nPositionCenter=0\r\nLeft=0\r\nTop=0\r\n' "$1" >"$work/bin/melvaro.ini"
  Xvfb :99 -screen 0 780x480x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 2
  LC_ALL=C.UTF-8 "$work/bin/melvaro" >/dev/null 2>&1 &
  app=$!
  sleep 4
  window=$(xdotool search --name "Melvaro 1.2.0.0" | head -1)
  xdotool windowfocus "$window"
  sleep 0.5
}

# Closes the program and the X server, then turns the capture $1 into the picture $2.
finish() {
  xdotool windowfocus "$window" key alt+F4 || true
  sleep 1
  kill "$app" 2>/dev/null || true
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  python3 docs/xwd2png.py "$1" "$2"
}

take_window() {
  mkdir -p "$work/sample"
  cp -R data/sample-freedb/. "$work/sample/"
  rm -f "$work/sample/README.md"
  "$build/cli/melvaro-cli" index "$work/sample" >/dev/null 2>&1
  start $'[Local]\r\nPath='"$work/sample"$'\r\nUseLocal=1\r\n'
  xdotool type --delay 80 "love"
  xdotool key Return
  sleep 3
  xdotool mousemove 120 158 click 1      # the first row of the result list
  sleep 0.3
  xdotool click --repeat 2 --delay 80 1  # double-click: show the disc
  sleep 3
  xwd -root -silent -display :99 >"$work/screen.xwd"
  finish "$work/screen.xwd" docs/screenshot.png
}

take_options() {
  # The folder is only shown; it is tested when local mode is switched on.
  start $'[Local]\r\nPath=/srv/freedb\r\nIndexInMemory=1\r\n'
  xdotool key ctrl+o
  sleep 2
  dialog=$(xdotool search --name "^Options$" | head -1)
  xwd -id "$dialog" -silent -display :99 >"$work/dialog.xwd"
  xdotool key Escape || true
  sleep 0.5
  finish "$work/dialog.xwd" docs/options-dialog.png
}

case "${1:-all}" in
  window) take_window ;;
  options) take_options ;;
  all) take_window && take_options ;;
  *) echo "usage: $0 [window|options]" >&2; exit 2 ;;
esac
