#!/usr/bin/env bash
# Builds Kontavo and starts the controller in the working folder run/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake --preset default -S "$root" >/dev/null
cmake --build --preset default -j "$(nproc)" --target Kontavo_i2c
mkdir -p "$root/run"
cd "$root/run"
exec "$root/build/default/controller/Kontavo_i2c"
