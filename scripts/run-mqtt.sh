#!/usr/bin/env bash
# Builds the MQTT bridge Kontavo_Mqtt and starts it in run/ with run/mqtt.ini (or the file
# given as the first argument). The README's section "MQTT and Home Assistant" shows the file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
config="$(realpath -m "${1:-$root/run/mqtt.ini}")"
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target Kontavo_Mqtt

if [ ! -e "$config" ]; then
  echo "No configuration at $config: write one as the README's section \"MQTT and Home Assistant\" shows." >&2
  exit 1
fi
mkdir -p "$root/run"
cd "$root/run"
exec "$root/build/default/bridge/Kontavo_Mqtt" --config "$config"
