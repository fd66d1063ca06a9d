#!/usr/bin/env bash
# Builds Kontavo and starts the controller in the working folder run/. Unless run/com1 already
# points somewhere else (a real adapter), COM 1 is the simulated relay board, started first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
# Presets are found in the repository folder, wherever the script is started from.
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target Kontavo_i2c Kontavo_Board

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running without visible windows (QT_QPA_PLATFORM=offscreen). Stop with Ctrl+C."
  export QT_QPA_PLATFORM=offscreen
fi

mkdir -p "$root/run"
cd "$root/run"
# A newcomer sees labelled indicators at once; the names are lines 4 to 11 of konf.ini, and
# line 12 "0" keeps the remote server off until "Remote" is ticked.
if [ ! -e konf.ini ]; then
  printf '%s\r\n' kontavo.dat "" 26535 Licht Heizen Pumpe Tor Alarm Uhr Tuer Regen 0 >konf.ini
fi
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
