#!/usr/bin/env bash
# Renders the three windows under Xvfb into docs/: the controller with a few modes set
# (docs/controller.png), the simulated board (docs/board.png) and the remote client logged in
# (docs/remote.png). Run it again when a window changes. Usage: scripts/screenshots.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/default}")"
port=26535
"$root/scripts/install-deps.sh"

tools=(xvfb x11-apps imagemagick xdotool)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

if [ "$build" = "$root/build/default" ]; then
  (cd "$root" && cmake --preset default >/dev/null)
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target Kontavo_i2c Kontavo_Remote Kontavo_Board

if ss -ltn "sport = :$port" | grep -q LISTEN; then
  echo "Port $port is in use; stop the program listening there first." >&2
  exit 1
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  # The programs first, the X server last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 10 s for a window with this exact title and prints its id.
window() {
  for _ in $(seq 100); do
    if id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$id" ]; then
      echo "$id"
      return
    fi
    sleep 0.1
  done
  echo "No window \"$1\" appeared." >&2
  return 1
}
capture() { import -window "$1" "$work/$2"; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The board with K1 closed, so that the input and the relay following it show.
mkdir -p "$work/board" "$work/controller" "$work/remote"
(cd "$work/board" && exec "$build/simulator/Kontavo_Board" --k1-closed kontavo-board.sock) &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/board/kontavo-board.sock" ] && break; sleep 0.1; done

# The controller: names, password "demo" (hashed when read) and the remote server on, and a
# configuration with a few modes. The file has one value per line; times are fractions of a day.
cd "$work/controller"
ln -s ../board/kontavo-board.sock com1
printf '%s\r\n' screenshot.dat demo "$port" Licht Heizen Pumpe Tor Alarm Uhr Tuer Regen 1 >konf.ini
config=()
for line in $(seq 314); do config[line]=0; done
config[1]=1                                           # COM 1
config[2]=32                                          # PCF8574
config[3]=1                                           # relay 1 Licht: Timer
config[75]=8; config[147]=0.2708333333333333; config[183]=0.3229166666666667   # program 1 Mo-Fr 06:30-07:45
config[76]=9; config[148]=0.3333333333333333; config[184]=0.375                # program 2 Sa-So 08:00-09:00
config[9]=9                                           # relay 2 Heizen: Random
config[282]=0.7083333333333334; config[300]=0.9375; config[264]=30            # window 1 17:00-22:30, 30 min
config[15]=2                                          # relay 3 Pumpe: IF  K1
config[27]=8                                          # relay 5 Alarm: Sec. - Timer
config[235]=1; config[236]=5; config[237]=10          # repeat, on after 5 s, off after 10 s
config[33]=10                                         # relay 6 Uhr: Uhr - Steuerung
for line in $(seq 314); do printf '%s\r\n' "${config[line]}"; done >screenshot.dat
"$build/controller/Kontavo_i2c" 2>"$work/controller.log" &
pids+=($!)
# Without a window manager every window opens in the middle of the screen: side by side instead.
controller=$(window "Kontavoadapter V4.1b")
xdotool windowmove "$controller" 0 0
board=$(window "Kontavo relay board")
xdotool windowmove "$board" 0 460

# The client logs in through its window and its password dialog, then switches relay 4 on.
cd "$work/remote"
printf '127.0.0.1\r\n' >remote.ini
"$build/client/Kontavo_Remote" 2>"$work/remote.log" &
pids+=($!)
remote=$(window "Kontavo Remote 1.1")
xdotool windowmove "$remote" 720 0
sleep 1
click "$remote" 60 48                                  # the address field
xdotool key ctrl+a && xdotool type --delay 20 127.0.0.1
click "$remote" 51 79                                  # connect
password=$(window "Kontavo Remote")
click "$password" 94 48                                # the password field
xdotool type --delay 20 demo && xdotool key Return
sleep 2
click "$remote" 163 248                                # T of relay 4
sleep 3

capture "$controller" controller.png
capture "$board" board.png
capture "$remote" remote.png
# A busy machine can make the simulated board miss its answer time; then the pictures show a
# lost adapter, so say so rather than keep them quietly.
if grep -E "lost|not answering" "$work/controller.log" >&2; then
  echo "The controller lost the board while rendering: run the script again on a quieter machine." >&2
  exit 1
fi
for picture in controller.png board.png remote.png; do
  cp "$work/$picture" "$root/docs/$picture"
  echo "docs/$picture"
done
