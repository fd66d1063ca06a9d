#!/usr/bin/env bash
# Builds Kontavo and starts the controller in the working folder run/. Unless run/com1 already
# points somewhere else (a real adapter), COM 1 is the simulated relay board, started first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake --preset default -S "$root" >/dev/null
cmake --build --preset default -j "$(nproc)" --target Kontavo_i2c Kontavo_Board

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running without visible windows (QT_QPA_PLATFORM=offscreen). Stop with Ctrl+C."
  export QT_QPA_PLATFORM=offscreen
fi

mkdir -p "$root/run"
cd "$root/run"
board_pid=""
if [ ! -e com1 ] && [ ! -L com1 ]; then
  ln -s kontavo-board.sock com1
fi
if [ "$(readlink com1)" = "kontavo-board.sock" ]; then
  rm -f kontavo-board.sock
  "$root/build/default/simulator/Kontavo_Board" kontavo-board.sock &
  board_pid=$!
  for _ in $(seq 50); do [ -S kontavo-board.sock ] && break; sleep 0.1; done
fi
status=0
"$root/build/default/controller/Kontavo_i2c" || status=$?
[ -n "$board_pid" ] && kill "$board_pid" 2>/dev/null
exit "$status"
